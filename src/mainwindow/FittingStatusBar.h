#pragma once

#include <QStatusBar>
#include <QString>

class QFontMetrics;
class QPaintEvent;

// The main window's status bar: every message shown in it fits the room the
// bar leaves it beside its permanent widgets, at any window width. A message
// too long for that room has the paths in it shortened in their middle
// (ElideMiddle), so the sentence around them stays whole; only a sentence
// that does not fit even then is cut at its end. The message itself is kept
// whole: currentMessage() returns it, the bar's tooltip shows it, and the
// callers write it to the log as before. Messages go through
// QStatusBar::showMessage() as ever; the fitting happens where they are
// painted, so no caller can miss it and a resize fits them anew.
class FittingStatusBar : public QStatusBar
{
    Q_OBJECT
    // The message as painted now (empty when none is shown).
    Q_PROPERTY(QString shownMessage READ shownMessage)
public:
    explicit FittingStatusBar(QWidget *parent = nullptr);

    QString shownMessage() const;
    // Where the bar paints its message: from its left edge to the first
    // visible permanent widget, as QStatusBar lays it out.
    QRect messageArea() const;

    // `text` as it fits `width` pixels in `metrics`: itself when it fits;
    // else with its quoted parts (「…」, "…", “…”) and paths (from a "/"
    // that begins a word to the end of the text or a closing mark) shortened
    // in the middle, longest first, only as much as needed; else cut at its
    // end with "…".
    static QString fitted(const QString &text, const QFontMetrics &metrics, int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onMessageChanged(const QString &message);
};
