#pragma once

#include "update/PreparedPackage.h"
#include "update/UpdateCheckResult.h"
#include "update/UpdateReleaseInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;
class UpdateChecker;
class UpdateDownloader;
class UpdateProgressDialog;
class UpdateWorkLock;

// The process-wide controller of the updater: start-up and manual checks,
// what the user is told for every outcome, the skipped version, and the
// automatic update (download, digest check and unpacking on the global pool,
// staging, hand-off to the installed updater program, quit).
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    static UpdateManager *instance();
    ~UpdateManager() override;

    // Hooks of the host: the busy test that refuses an update, the exit
    // preparation just before the hand-off (false refuses; a text written
    // into the reason becomes the message) and the sink of every log line.
    using BusyChecker = std::function<bool()>;
    using PrepareExit = std::function<bool(QString *reason)>;
    using LogSink = std::function<void(const QString &line)>;
    void setBusyChecker(const BusyChecker &checker) { m_busyChecker = checker; }
    void setPrepareExit(const PrepareExit &prepare) { m_prepareExit = prepare; }
    void setLogSink(const LogSink &sink) { m_logSink = sink; }
    bool isBusy() const { return m_busyChecker && m_busyChecker(); }
    // Runs the exit preparation; true when there is none.
    bool prepareExit(QString *reason) const { return !m_prepareExit || m_prepareExit(reason); }

    // The single road of every update log line: the update log, and the
    // host's sink as "[UPDATE] <text>".
    void log(const QString &text) const;
    // The same with the line the user reads in the host's log in the UI
    // language; the update log keeps the diagnostic text.
    void log(const QString &text, const QString &userText) const;

    // At start, before the start-up check: finishes the backup move of an
    // updater that was stopped after the folder switch, and tells the user
    // why the updater that started this program refused or undid its
    // update (its outcome record, read once). A smoke test shows nothing
    // and leaves the record.
    void finishEarlierUpdate();
    // The text the user reads for an apply code the updater left (empty for
    // an update that was applied).
    static QString updaterOutcomeText(int code);

    void startStartupCheck();
    void checkNow(QWidget *parent);
    void openReleaseHistory();
    void startAutoUpdate(const UpdateReleaseInfo &release);

    bool isAutoUpdateRunning() const { return m_autoUpdateRunning; }
    int autoUpdateGeneration() const { return m_autoUpdateGeneration; }
    UpdateProgressDialog *progressDialog() const;
    UpdateChecker *checker() const { return m_checker; }
    UpdateDownloader *downloader() const { return m_downloader; }

    // The program folder the update replaces; empty means the folder of the
    // running program. Only code sets it (tests run from a folder of their
    // own); the program never does.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString programFolder() const;

    // How the updater is started and how the program ends after the
    // hand-off. The defaults are QProcess::startDetached with an argument
    // list and QCoreApplication::quit; tests replace them.
    using ProcessStarter =
        std::function<bool(const QString &program, const QStringList &arguments, const QString &workingDirectory)>;
    using QuitHook = std::function<void()>;
    void setProcessStarter(const ProcessStarter &starter) { m_startProcess = starter; }
    void setQuitHook(const QuitHook &quit) { m_quit = quit; }

    // After a hand-off the process ends with the update still running; a
    // test that stays alive ends it here (removing nothing).
    void abandonHandOffForTesting() { abandonAutoUpdate(QString()); }

    // The failure box: the text, "手動更新方法を見る" when a release is at
    // hand, "ログを開く" and "閉じる".
    static std::unique_ptr<QMessageBox> createFailureBox(const QString &text, bool withManualGuide, QWidget *parent);

    // The eighteen arguments of the updater program, in order.
    QStringList updaterArguments(const UpdateReleaseInfo &release, const QString &sourceDirectory) const;

signals:
    void statusMessage(const QString &text);
    void checkFinished();

private:
    UpdateManager();

    // A repository to ask (or a local releases document in its place).
    static bool hasRepositoryToAsk();
    void beginCheck(bool manual);
    void handleResult(const UpdateCheckResult &result);
    void showAvailable(const UpdateReleaseInfo &release, bool manual);
    void showManual(const UpdateReleaseInfo &release);
    void showFailure(const QString &text, const UpdateReleaseInfo *release);
    void showInformation(const QString &text);
    QWidget *dialogParent() const;

    void onDownloadFinished(int generation, const UpdateReleaseInfo &release, const QString &packageFile,
                            const QString &folder, int result);
    void onPrepared(int generation, const UpdateReleaseInfo &release, const PreparedPackage &prepared);
    // Ends a running automatic update that failed or was cancelled.
    void abandonAutoUpdate(const QString &unpackedFolder);
    void closeProgressDialog();

    UpdateChecker *m_checker = nullptr;
    UpdateDownloader *m_downloader = nullptr;
    BusyChecker m_busyChecker;
    PrepareExit m_prepareExit;
    LogSink m_logSink;
    ProcessStarter m_startProcess;
    QuitHook m_quit;
    QString m_programFolder;
    QPointer<QWidget> m_manualParent;
    QPointer<UpdateProgressDialog> m_progressDialog;
    std::unique_ptr<UpdateWorkLock> m_workLock;
    bool m_manualRequested = false;
    bool m_manualCheck = false;
    // A "not configured" answer waits for its turn; it counts as a check.
    bool m_notConfiguredPending = false;
    bool m_autoUpdateRunning = false;
    int m_autoUpdateGeneration = 0;
};
