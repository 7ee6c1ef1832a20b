#pragma once

#include "orchestration/ProgressWindowHost.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Ties the long-running auxiliary windows ("progress.local", "progress.lan",
// "collection.status", "watch.status") to the main window: minimising the
// main window hides those that are visible, restoring it shows them again —
// the status windows always, the progress windows only while their work
// runs (or when the user asked for them since the last restore). It also
// answers whether any window may pop up by itself: not while the main window
// is minimised. Process-wide, GUI thread only.
class AuxiliaryWindowCoordinator : public QObject, public ProgressWindowHost
{
    Q_OBJECT
public:
    static AuxiliaryWindowCoordinator *instance();

    static const QString kProgressLocal;
    static const QString kProgressLan;
    static const QString kCollectionStatus;
    static const QString kWatchStatus;

    void attachHost(QMainWindow *window);
    QMainWindow *host() const { return m_host; }

    bool isHostMinimized() const override;
    bool suppressAutoShow() const override;
    void registerWindow(const QString &key, QWidget *window) override;
    void unregisterWindow(const QString &key) override;
    void noteUserReveal(const QString &key) override;

    QWidget *windowFor(const QString &key) const;
    bool isProtectedDialog(const QWidget *window) const;
    bool stillBusyFor(const QString &key) const;
    bool runInBackgroundFor(const QString &key) const;
    void hideRegistered(const QString &key, bool *wasVisible);
    void restoreRegistered(const QString &key, bool wasHidden);
    void hideForHostMinimize();
    void restoreAfterHostRestore();
    void onHostWindowStateChanged();
    void revealProgressForUser();

    bool isHiddenForMinimize() const { return m_hiddenForMinimize; }
    bool hiddenFlag(const QString &key) const;
    bool userRevealed(const QString &key) const { return m_userReveals.value(key, false); }

    // Test seams: replace the busy answers of the work that cannot be started
    // in a test. Null restores the real answers.
    using BusyTest = std::function<bool(const QString &key)>;
    void setBusyTestForTesting(BusyTest test) { m_busyTest = std::move(test); }
    using CollectionState = std::function<bool(bool *runInBackground)>;
    void setCollectionStateForTesting(CollectionState state) { m_collectionState = std::move(state); }
    // Back to the state of a fresh start (flags, reveals, windows, host).
    void resetForTesting();

signals:
    void userRevealProgressRequested();

private:
    explicit AuxiliaryWindowCoordinator(QObject *parent);
    // Whether a collection job runs, and whether its profile runs in the
    // background. No collection service exists yet: nothing runs.
    bool collectionJobRunning(bool *runInBackground) const;
    bool *hiddenFlagFor(const QString &key);

    QPointer<QMainWindow> m_host;
    QHash<QString, QPointer<QWidget>> m_windows;
    QHash<QString, bool> m_userReveals;
    bool m_hiddenProgressLocal = false;
    bool m_hiddenCollectionStatus = false;
    bool m_hiddenProgressLan = false;
    bool m_hiddenWatchStatus = false;
    bool m_hiddenForMinimize = false;
    BusyTest m_busyTest;
    CollectionState m_collectionState;
};
