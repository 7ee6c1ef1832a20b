#include "update/UpdateManager.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/JsonFileIO.h"
#include "update/AutoUpdateBlockReason.h"
#include "update/ManualUpdateDialog.h"
#include "update/UpdateApply.h"
#include "update/UpdateApplyCode.h"
#include "update/UpdateChecker.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDialog.h"
#include "update/UpdateDialogChoice.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateLog.h"
#include "update/UpdatePackagePreparation.h"
#include "update/UpdatePaths.h"
#include "update/UpdateProgressDialog.h"
#include "update/UpdateReleaseParser.h"
#include "update/UpdateRuntime.h"
#include "update/UpdateSettings.h"
#include "update/UpdateWorkLock.h"
#include "platform/NativePath.h"
#include "update/PortableZip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDesktopServices>
#include <QFile>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {
constexpr qint64 UpdateManagerMinimumNeed = Q_INT64_C(33554432); // 32 MiB

QString updateManagerBusyText()
{
    return QCoreApplication::translate("UpdateManager", "現在ファイル操作を実行中です。\n完了後に更新してください。");
}

QString updateManagerGeneralFailure()
{
    return QCoreApplication::translate("UpdateManager", "自動更新を完了できませんでした。\n現在のPelmoraは変更されていません。");
}

void updateManagerRemoveFolder(const QString &folder)
{
    if (!folder.isEmpty())
        PortableZip::removeTree(NativePath::encode(folder).toStdString());
}
// The updater outlives this process: it must not share its output. A pipe
// of ours that closes when we quit would end it with SIGPIPE at its first
// line of output, in the middle of the update.
bool updateManagerStartDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}
} // namespace

UpdateManager *UpdateManager::instance()
{
    static UpdateManager manager;
    return &manager;
}

UpdateManager::UpdateManager()
    : QObject(nullptr)
    , m_checker(new UpdateChecker(this))
    , m_downloader(new UpdateDownloader(this))
    , m_workLock(std::make_unique<UpdateWorkLock>())
{
    qRegisterMetaType<PreparedPackage>();
    UpdateLog::setFilePath(AppDataPaths::updateLogFilePath());
    connect(m_checker, &UpdateChecker::finished, this, &UpdateManager::handleResult);
}

UpdateManager::~UpdateManager()
{
    // Closed before the application object goes; a window still open at
    // process exit is not ours to delete any more.
    if (m_progressDialog && QCoreApplication::instance())
        delete m_progressDialog.data();
}

UpdateProgressDialog *UpdateManager::progressDialog() const
{
    return m_progressDialog.data();
}

QString UpdateManager::programFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : QDir::cleanPath(m_programFolder);
}

void UpdateManager::log(const QString &text) const
{
    log(text, text);
}

void UpdateManager::log(const QString &text, const QString &userText) const
{
    UpdateLog::write(text);
    if (m_logSink)
        m_logSink(QStringLiteral("[UPDATE] %1").arg(userText));
}

QWidget *UpdateManager::dialogParent() const
{
    if (m_manualParent)
        return m_manualParent.data();
    QWidget *active = QApplication::activeWindow();
    // The progress window is closed (and deleted) before every message of a
    // failed update: it must not become that message's parent.
    if (active && active == m_progressDialog.data())
        return active->parentWidget();
    return active;
}

// ---- checks -------------------------------------------------------------

QString UpdateManager::updaterOutcomeText(int code)
{
    switch (code) {
    case Applied:
        return QString();
    case ManifestRejected:
        return tr("更新ファイルの内容がリリース情報と一致しないため、更新を中止しました。\n現在のPelmoraは変更されていません。");
    case RollbackFailed:
        return tr("自動更新を完了できず、元の状態にも戻せませんでした。\n手動更新を利用してください。");
    default:
        return updateManagerGeneralFailure();
    }
}

void UpdateManager::finishEarlierUpdate()
{
    const QString folder = programFolder();
    const int moved = UpdateApply::finishInterruptedSwitch(folder, UpdatePaths::backupDirectory(folder));
    if (moved > 0)
        log(QStringLiteral("interrupted update finished"), tr("途中で止まった更新の切り替えを完了しました"));
    if (QCoreApplication::arguments().contains(QStringLiteral("--smoke-test")))
        return;
    const QString recordPath = UpdatePaths::outcomeFilePath();
    const JsonFileIO::LoadResult record = JsonFileIO::load(recordPath, JsonFileIO::Root::Object, 65536,
                                                           JsonFileIO::BrokenCopy::Skip);
    if (record.missing())
        return;
    const QJsonObject outcome = record.object();
    // Another installation's record is left for that one.
    if (record.ok() && QDir::cleanPath(outcome.value(QLatin1String("target")).toString()) != QDir::cleanPath(folder))
        return;
    QFile::remove(recordPath);
    if (!record.ok())
        return;
    const int code = outcome.value(QLatin1String("code")).toInt(int(Applied));
    const QString text = updaterOutcomeText(code);
    if (text.isEmpty())
        return;
    const QString message = outcome.value(QLatin1String("message")).toString();
    log(QStringLiteral("updater refused code=%1 message=%2").arg(code).arg(message),
        tr("更新プログラムが更新を取りやめました（コード %1）: %2").arg(code).arg(message));
    showFailure(text, nullptr);
}

void UpdateManager::startStartupCheck()
{
    if (QCoreApplication::arguments().contains(QStringLiteral("--smoke-test")))
        return;
    if (!UpdateSettings::checkOnStartup()) {
        log(QStringLiteral("startup check disabled"));
        return;
    }
    if (!UpdateSettings::isCheckDue(QDateTime::currentDateTimeUtc())) {
        log(QStringLiteral("startup check skipped by interval"));
        return;
    }
    // A build without a release owner has nobody to ask: the start-up check
    // says so in a plain line rather than logging a failure every start.
    if (!hasRepositoryToAsk()) {
        log(QStringLiteral("startup check skipped: no update repository configured"),
            tr("起動時の更新確認は行いません（更新先のリポジトリが設定されていません）"));
        return;
    }
    beginCheck(false);
}

void UpdateManager::checkNow(QWidget *parent)
{
    m_manualParent = parent;
    m_manualRequested = true;
    if (!m_checker->isChecking() && !m_notConfiguredPending) {
        beginCheck(true);
        return;
    }
    emit statusMessage(tr("確認中です"));
    log(QStringLiteral("check already running"));
}

bool UpdateManager::hasRepositoryToAsk()
{
    return UpdateConfig::isRepositoryConfigured() || !UpdateConfig::fixtureOverridePath().isEmpty();
}

void UpdateManager::beginCheck(bool manual)
{
    m_manualCheck = manual;
    // Without a repository nobody is asked, not even a placeholder address:
    // the answer is known here and arrives on the next turn, as the
    // checker's answers do.
    if (!hasRepositoryToAsk()) {
        m_notConfiguredPending = true;
        QTimer::singleShot(0, this, [this]() {
            m_notConfiguredPending = false;
            UpdateCheckResult result;
            result.status = UpdateCheckStatus::NotConfigured;
            result.currentVersion = UpdateConfig::applicationVersionNumber().toString();
            handleResult(result);
        });
        return;
    }
    emit statusMessage(tr("更新を確認しています..."));
    m_checker->check(UpdateSettings::includePrerelease(), UpdateConfig::applicationVersionNumber());
}

void UpdateManager::handleResult(const UpdateCheckResult &result)
{
    const bool manual = m_manualRequested || m_manualCheck;
    m_manualRequested = false;
    m_manualCheck = false;
    if (result.status == UpdateCheckStatus::UpdateAvailable || result.status == UpdateCheckStatus::UpToDate
        || result.status == UpdateCheckStatus::WindowsAssetMissing) {
        UpdateSettings::setLastCheckUtc(QDateTime::currentDateTimeUtc());
        AppSettingsStore::save();
    }
    // The settings page reads the stored time, so it follows only now.
    emit checkFinished();

    const QString title = tr("更新");
    switch (result.status) {
    case UpdateCheckStatus::UpToDate:
        log(QStringLiteral("already current"));
        if (manual)
            QMessageBox::information(dialogParent(), title,
                                     tr("Pelmora %1 は最新バージョンです。").arg(UpdateConfig::applicationVersion()),
                                     QMessageBox::Ok);
        return;
    case UpdateCheckStatus::WindowsAssetMissing:
        log(QStringLiteral("windows asset missing"));
        if (manual)
            QMessageBox::warning(dialogParent(), title, autoUpdateBlockReasonMessage(NoPackageAsset), QMessageBox::Ok);
        return;
    case UpdateCheckStatus::CheckFailed:
        log(QStringLiteral("check failed"));
        if (manual)
            QMessageBox::warning(dialogParent(), title,
                                 tr("更新情報を確認できませんでした。\nインターネット接続を確認してください。"),
                                 QMessageBox::Ok);
        return;
    case UpdateCheckStatus::NotConfigured:
        log(QStringLiteral("check failed"));
        if (manual)
            QMessageBox::warning(dialogParent(), title, tr("更新先のGitHubリポジトリが設定されていません。"),
                                 QMessageBox::Ok);
        return;
    case UpdateCheckStatus::UpdateAvailable:
        break;
    }
    const QVersionNumber skipped = UpdateSettings::skippedVersion();
    if (UpdateSettings::shouldShowNotice(result.release.version, skipped, manual))
        showAvailable(result.release, manual);
    else
        log(QStringLiteral("skipped version %1").arg(result.release.version.toString()));
}

void UpdateManager::showAvailable(const UpdateReleaseInfo &release, bool manual)
{
    Q_UNUSED(manual)
    const UpdatePreferredAction action = UpdateSettings::preferredAction();
    const bool compiledIn = UpdateConfig::autoUpdateCompiledIn();
    if (action == UpdatePreferredAction::PreferAuto && compiledIn) {
        QMessageBox box(dialogParent());
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(tr("更新"));
        box.setText(tr("Pelmora %1を自動更新しますか？").arg(release.version.toString()));
        QPushButton *update = box.addButton(tr("更新"), QMessageBox::AcceptRole);
        box.addButton(tr("後で"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == update)
            startAutoUpdate(release);
        return;
    }
    const bool autoAllowed = action == UpdatePreferredAction::Ask && compiledIn;
    UpdateDialog dialog(release, UpdateConfig::applicationVersion(), autoAllowed, dialogParent());
    dialog.exec();
    switch (UpdateDialogChoice(dialog.choice())) {
    case UpdateDialogChoice::SkipVersion:
        UpdateSettings::setSkippedVersion(release.version);
        AppSettingsStore::save();
        log(QStringLiteral("user skipped %1").arg(release.version.toString()));
        break;
    case UpdateDialogChoice::ManualUpdate:
        showManual(release);
        break;
    case UpdateDialogChoice::AutoUpdate:
        startAutoUpdate(release);
        break;
    case UpdateDialogChoice::Later:
    case UpdateDialogChoice::None:
        break;
    }
}

void UpdateManager::showManual(const UpdateReleaseInfo &release)
{
    ManualUpdateDialog dialog(release, dialogParent());
    dialog.exec();
}

void UpdateManager::showFailure(const QString &text, const UpdateReleaseInfo *release)
{
    std::unique_ptr<QMessageBox> box = createFailureBox(text, release != nullptr, dialogParent());
    box->exec();
    QAbstractButton *clicked = box->clickedButton();
    const QString role = clicked ? clicked->objectName() : QString();
    box.reset();
    if (release && role == QLatin1String("UpdateFailureManual"))
        showManual(*release);
    else if (role == QLatin1String("UpdateFailureOpenLog"))
        QDesktopServices::openUrl(QUrl::fromLocalFile(UpdateLog::filePath()));
}

std::unique_ptr<QMessageBox> UpdateManager::createFailureBox(const QString &text, bool withManualGuide, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("更新"));
    box->setText(text);
    if (withManualGuide)
        box->addButton(tr("手動更新方法を見る"), QMessageBox::ActionRole)->setObjectName(QStringLiteral("UpdateFailureManual"));
    box->addButton(tr("ログを開く"), QMessageBox::ActionRole)->setObjectName(QStringLiteral("UpdateFailureOpenLog"));
    box->addButton(tr("閉じる"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("UpdateFailureClose"));
    return box;
}

void UpdateManager::showInformation(const QString &text)
{
    QMessageBox::information(dialogParent(), tr("更新"), text, QMessageBox::Ok);
}

void UpdateManager::openReleaseHistory()
{
    if (UpdateConfig::isRepositoryConfigured()) {
        QDesktopServices::openUrl(UpdateConfig::releasesPageUrl());
        return;
    }
    showInformation(tr("更新先のGitHubリポジトリが設定されていません。"));
}

// ---- automatic update ---------------------------------------------------

QStringList UpdateManager::updaterArguments(const UpdateReleaseInfo &release, const QString &sourceDirectory) const
{
    const QString folder = programFolder();
    return {QStringLiteral("--pid"),         QString::number(QCoreApplication::applicationPid()),
            QStringLiteral("--source"),      sourceDirectory,
            QStringLiteral("--target"),      folder,
            QStringLiteral("--version"),     release.version.toString(),
            QStringLiteral("--old-version"), UpdateConfig::applicationVersion(),
            QStringLiteral("--restart-exe"), QDir(folder).filePath(UpdateConfig::programFileName()),
            QStringLiteral("--backup"),      UpdatePaths::backupDirectory(folder),
            QStringLiteral("--release-url"), release.htmlUrl.toString(),
            QStringLiteral("--asset-name"),  release.packageAsset.name};
}

void UpdateManager::closeProgressDialog()
{
    if (m_progressDialog)
        m_progressDialog->close();
}

void UpdateManager::abandonAutoUpdate(const QString &unpackedFolder)
{
    m_autoUpdateRunning = false;
    // Nothing of this attempt may reach the manager any more, whatever the
    // downloader still reports.
    disconnect(m_downloader, nullptr, this, nullptr);
    closeProgressDialog();
    // Nothing of a failed attempt stays beside the program folder.
    updateManagerRemoveFolder(unpackedFolder);
    m_workLock->release();
}

void UpdateManager::startAutoUpdate(const UpdateReleaseInfo &release)
{
    // 1-6: preconditions; a refusal changes nothing.
    if (m_autoUpdateRunning) {
        showInformation(tr("同じ更新が既に実行中です。"));
        return;
    }
    if (!UpdateConfig::autoUpdateCompiledIn()) {
        showManual(release);
        return;
    }
    if (isBusy()) {
        showFailure(updateManagerBusyText(), &release);
        return;
    }
    const int reason = UpdateReleaseParser::autoUpdateBlockReason(release, UpdateConfig::endpointOverrideAllowed());
    if (reason != NotBlocked) {
        showFailure(autoUpdateBlockReasonMessage(reason), &release);
        return;
    }
    const QString folder = programFolder();
    if (!UpdatePaths::installDirectoryIsWritable(folder)) {
        showFailure(tr("この場所では自動更新できません。\n手動更新を利用してください。"), &release);
        return;
    }
    const qint64 need = std::max(release.packageAsset.size, UpdateManagerMinimumNeed);
    const qint64 workNeed = need > std::numeric_limits<qint64>::max() / 4 ? std::numeric_limits<qint64>::max() : 4 * need;
    if (!UpdatePaths::hasFreeSpace(UpdatePaths::workRoot(), workNeed) || !UpdatePaths::hasFreeSpace(folder, need)) {
        showFailure(tr("ディスクの空き容量が不足しているため、更新を開始しません。"), &release);
        return;
    }
    // The names come from the release: a package name that is not one plain
    // file name, or a version that cannot name a folder, goes no further.
    const QString packageFile = UpdatePaths::downloadFilePath(release.packageAsset.name);
    const QString unpacked = UpdatePackagePreparation::unpackedFolder(folder, release.version.toString());
    if (packageFile.isEmpty() || unpacked.isEmpty()) {
        showFailure(updateManagerGeneralFailure(), &release);
        return;
    }
    // Another instance of this user may be in the middle of an update: its
    // work folders are not ours to clear.
    switch (m_workLock->acquire()) {
    case UpdateWorkLock::Outcome::Acquired:
        break;
    case UpdateWorkLock::Outcome::Busy:
        showInformation(tr("同じ更新が既に実行中です。"));
        return;
    case UpdateWorkLock::Outcome::Failed:
        showFailure(updateManagerGeneralFailure(), &release);
        return;
    }

    // 7.
    m_autoUpdateRunning = true;
    const int generation = ++m_autoUpdateGeneration;

    // 8. Leftovers of earlier attempts.
    PortableZip::removeTree(NativePath::encode(UpdatePaths::downloadDirectory()).toStdString());
    PortableZip::removeTree(NativePath::encode(UpdatePaths::extractDirectory()).toStdString());
    // The previous version of an interrupted run is kept, not cleared.
    UpdateApply::finishInterruptedSwitch(folder, UpdatePaths::backupDirectory(folder));
    UpdatePackagePreparation::removeEarlierUnpacked(folder);
    if (!UpdatePaths::prepareWorkDirectory(UpdatePaths::downloadDirectory())) {
        abandonAutoUpdate(QString());
        log(QStringLiteral("download failed"));
        showFailure(updateManagerGeneralFailure(), &release);
        return;
    }

    // 10.
    closeProgressDialog();
    auto *dialog = new UpdateProgressDialog(release.version.toString(), dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_progressDialog = dialog;
    connect(dialog, &UpdateProgressDialog::cancelRequested, m_downloader, &UpdateDownloader::cancel);
    dialog->show();

    // 11.
    disconnect(m_downloader, nullptr, this, nullptr);
    connect(m_downloader, &UpdateDownloader::progress, this, [this, generation](qint64 received, qint64 total) {
        if (generation == m_autoUpdateGeneration && m_progressDialog)
            m_progressDialog->setProgress(received, total);
    });
    connect(m_downloader, &UpdateDownloader::finished, this,
            [this, generation, release, packageFile, unpacked](UpdateDownloadResult result, const QString &) {
                onDownloadFinished(generation, release, packageFile, unpacked, int(result));
            });

    // 12.
    m_downloader->download(release.packageAsset.downloadUrl, packageFile, release.packageAsset.size);
}

void UpdateManager::onDownloadFinished(int generation, const UpdateReleaseInfo &release, const QString &packageFile,
                                       const QString &folder, int result)
{
    if (generation != m_autoUpdateGeneration || !m_autoUpdateRunning)
        return;
    if (UpdateDownloadResult(result) == UpdateDownloadResult::Cancelled) {
        abandonAutoUpdate(QString());
        log(QStringLiteral("download cancelled"));
        return;
    }
    if (UpdateDownloadResult(result) != UpdateDownloadResult::Success) {
        abandonAutoUpdate(QString());
        log(QStringLiteral("download failed"));
        showFailure(updateManagerGeneralFailure(), &release);
        return;
    }
    // One result per attempt: a second report of the downloader is ignored.
    disconnect(m_downloader, nullptr, this, nullptr);
    log(QStringLiteral("download completed"));
    if (m_progressDialog) {
        m_progressDialog->setCancelEnabled(false);
        m_progressDialog->setStatusText(tr("更新ファイルを検証しています"));
    }
    auto *watcher = new QFutureWatcher<PreparedPackage>(this);
    connect(watcher, &QFutureWatcher<PreparedPackage>::finished, this, [this, watcher, generation, release]() {
        const PreparedPackage prepared = watcher->result();
        watcher->deleteLater();
        onPrepared(generation, release, prepared);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [packageFile, folder, release]() {
        return UpdatePackagePreparation::prepare(packageFile, folder, release);
    }));
}

void UpdateManager::onPrepared(int generation, const UpdateReleaseInfo &release, const PreparedPackage &prepared)
{
    if (generation != m_autoUpdateGeneration || !m_autoUpdateRunning)
        return;
    if (!prepared.ok) {
        abandonAutoUpdate(QString()); // a refused package's folder is already gone
        if (prepared.digestMismatch) {
            log(QStringLiteral("sha256 mismatch"));
            showFailure(tr("更新ファイルの検証に失敗しました。\n安全のため更新を中止します。"), &release);
        } else {
            log(QStringLiteral("package rejected"));
            showFailure(updateManagerGeneralFailure(), &release);
        }
        return;
    }
    log(QStringLiteral("sha256 verified"));
    if (m_progressDialog)
        m_progressDialog->setStatusText(tr("更新の準備をしています"));

    const QString updaterDirectory = UpdatePaths::updaterDirectory();
    if (!UpdatePaths::prepareWorkDirectory(UpdatePaths::workRoot())
        || !UpdateRuntime::stageUpdaterRuntime(programFolder(), updaterDirectory)) {
        abandonAutoUpdate(prepared.sourceDirectory);
        log(QStringLiteral("updater stage failed"));
        showFailure(updateManagerGeneralFailure(), &release);
        return;
    }

    if (m_prepareExit) {
        QString reason;
        if (!m_prepareExit(&reason)) {
            abandonAutoUpdate(prepared.sourceDirectory);
            showFailure(reason.isEmpty() ? updateManagerBusyText() : reason, &release);
            return;
        }
    }

    // The only program this process starts for an update: the staged copy of
    // the installed updater, with an argument list (no shell sees a path).
    const QString program = QDir(updaterDirectory).filePath(UpdateConfig::updaterProgramFileName());
    const QStringList arguments = updaterArguments(release, prepared.sourceDirectory);
    const bool started = m_startProcess ? m_startProcess(program, arguments, updaterDirectory)
                                        : updateManagerStartDetached(program, arguments, updaterDirectory);
    if (!started) {
        abandonAutoUpdate(prepared.sourceDirectory);
        log(QStringLiteral("updater start failed"));
        showFailure(updateManagerGeneralFailure(), &release);
        return;
    }
    // The work lock stays held until this process ends.
    log(QStringLiteral("updater started"));
    if (m_quit)
        m_quit();
    else
        QCoreApplication::quit();
}
