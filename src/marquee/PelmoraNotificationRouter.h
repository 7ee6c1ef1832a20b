#pragma once

#include <QObject>
#include <QString>

// The single entry for user-visible notifications. The marquee board does not
// exist yet, so nothing is ever routed to it: every notification stays with
// its caller, and progress windows may pop up by themselves.
class PelmoraNotificationRouter : public QObject
{
    Q_OBJECT
public:
    static PelmoraNotificationRouter *instance();

    // True when the main window is minimised and the marquee board takes the
    // notifications; windows must then not show themselves. Always false
    // until the board exists.
    bool shouldSuppressProgressAutoShow() const;
    // Whether notices go to the marquee board. False until the board exists.
    bool shouldUseMarquee() const;
    // Offers a notice to the marquee board under a key that replaces an
    // older notice of the same key. True when the board took it; the caller
    // shows it itself otherwise. False until the board exists.
    bool notifyInfo(const QString &title, const QString &text, const QString &key, int durationMs);
    // Whether the application's main window (the top-level widget named
    // "MainWindow") is minimised; false when there is none.
    static bool isMainWindowMinimized();

private:
    explicit PelmoraNotificationRouter(QObject *parent = nullptr);
};
