#pragma once

#include <QString>

// The one line the status bar's activity label shows: the most important
// thing the program is doing, by fixed priority — a local transfer, a LAN
// job, a search, queued reservations, the active panel's folder that is not
// listed yet, else "ready". Each input describes a
// service that may not exist; a missing service is simply not running.
// Headless; texts are translated under "MainWindow".
class ActivityStatus
{
public:
    struct Inputs
    {
        bool transferRunning = false;
        QString transferActivity;
        // Transfers that wait for a share or for the running one; empty when none does.
        QString waitingActivity;
        bool lanBusy = false;
        QString lanActivity;
        bool lanTransferBusy = false;
        bool searchRunning = false;
        int searchHits = 0;
        // Reservations plus planned tasks; 0 without a reservation store.
        int reservationCount = 0;
        // What keeps the active panel's folder from being listed (reading,
        // a share that does not answer or has gone); empty when listed.
        QString folderActivity;
    };

    struct Result
    {
        QString text;
        QString tooltip;
        // True for the rules whose click opens a progress window.
        bool revealsProgress = false;
    };

    static Result resolve(const Inputs &inputs);
};
