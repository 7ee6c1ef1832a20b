#pragma once

#include <QObject>

class QWidget;

// Event filter for text inputs. The application-wide one is installed on the
// application object at start-up; others are installed on single widgets.
// It replaces the context menu of line edits, rich-text and plain-text edits
// by a Japanese one, keeps an input's focus while that menu opens, and claims
// the standard editing keys for a focused text input so that application
// shortcuts do not take them away. The last one constructed is instance().
class TextInputContextMenuFilter : public QObject
{
    Q_OBJECT
public:
    explicit TextInputContextMenuFilter(QObject *parent = nullptr);
    ~TextInputContextMenuFilter() override;
    static TextInputContextMenuFilter *instance();

    static constexpr int ContextMenuReleaseGraceMs = 200;

    bool isContextMenuActive() const { return m_contextMenuActive; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void textCopied(const QString &text);

private:
    void runContextMenu(QWidget *input, const QPoint &globalPos);

    bool m_contextMenuActive = false;
};
