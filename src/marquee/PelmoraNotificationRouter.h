#pragma once

#include <QObject>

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
    // Whether the application's main window (the top-level widget named
    // "MainWindow") is minimised; false when there is none.
    static bool isMainWindowMinimized();

private:
    explicit PelmoraNotificationRouter(QObject *parent = nullptr);
};
