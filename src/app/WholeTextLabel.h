#pragma once

#include <QLabel>
#include <QString>

class QEvent;
class QResizeEvent;

// A label whose text the user can read whole at any width: it wraps onto
// as many lines as it needs, and only a path or quoted name that no line can
// hold (a long run without a place to break) is shortened in its middle to
// fit one, the whole text then in the tooltip.
// It asks its layout for little width, so a long text never widens its
// window past the screen nor keeps it from being made narrower.
class WholeTextLabel : public QLabel
{
    Q_OBJECT
    // The text as given, before any of it was shortened.
    Q_PROPERTY(QString wholeText READ wholeText)
public:
    explicit WholeTextLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setWholeText(const QString &text);
    QString wholeText() const { return m_whole; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Shows the whole text as it fits the label's width now.
    void refit();

    QString m_whole;
};
