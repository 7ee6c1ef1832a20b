#include "transfer/TransferProgressState.h"

#include "app/UiLanguage.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
QString lanProgressText(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

QString lanProgressBytes(qint64 bytes)
{
    return UiLanguage::dataSize(std::max<qint64>(0, bytes));
}

bool lanIsPreparingStatus(TransferSessionStatus status)
{
    switch (status) {
    case TransferSessionStatus::Preparing:
    case TransferSessionStatus::SendingManifest:
    case TransferSessionStatus::WaitingManifestReady:
    case TransferSessionStatus::ReceivingManifest:
    case TransferSessionStatus::ValidatingManifest:
        return true;
    default:
        return false;
    }
}

// Percent of part in whole, computed without overflowing 64 bits.
qint64 lanProgressPercent(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return 0;
    return qint64(std::floor(double(part) * 100.0 / double(whole)));
}
} // namespace

double effectiveTransferSpeedBps(const TransferProgressState &state)
{
    if (std::isfinite(state.smoothedSpeedBps) && state.smoothedSpeedBps > 1.0)
        return state.smoothedSpeedBps;
    if (std::isfinite(state.instantSpeedBps) && state.instantSpeedBps > 1.0)
        return state.instantSpeedBps;
    return 0.0;
}

QString formatTransferRemainingText(qint64 seconds)
{
    if (seconds < 0)
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "計算中"));
    if (seconds < 60)
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "残り 約%1秒")).arg(seconds);
    if (seconds < 3600)
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "残り 約%1分%2秒")).arg(seconds / 60).arg(seconds % 60);
    return lanProgressText(QT_TRANSLATE_NOOP("QObject", "残り 約%1時間%2分")).arg(seconds / 3600).arg((seconds % 3600) / 60);
}

QString transferEtaDisplayText(const TransferProgressState &state)
{
    using S = TransferSessionStatus;
    const S status = state.status;
    if (status == S::Success)
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "完了"));
    if (status == S::Failed || status == S::Cancelled || status == S::OutcomeUnknown)
        return formatTransferRemainingText(-1);
    const bool midPhase = state.phase != PlanningPhase::None && state.phase != PlanningPhase::Transferring;
    if (status == S::Connecting || status == S::WaitingAccept || lanIsPreparingStatus(status)
        || (midPhase && status != S::WaitingCompleteAck && status != S::Transferring && status != S::Completing))
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "準備中"));
    if (state.idleSeconds >= 8)
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "通信待ち"));

    // Saturating arithmetic: wire values may be anything.
    const double remaining = double(state.totalBytes) - double(std::max<qint64>(0, state.completedBytes))
                             - double(std::max<qint64>(0, state.skippedBytes));
    if (state.totalBytes > 0 && remaining <= 0
        && (status == S::WaitingCompleteAck || status == S::Completing
            || qint64(state.completedFiles) + state.skippedFiles >= state.totalFiles))
        return lanProgressText(QT_TRANSLATE_NOOP("QObject", "完了"));

    const double speed = effectiveTransferSpeedBps(state);
    if ((state.skippedBytes > 0 || state.completedBytes > 0) && state.elapsedMs >= 1500 && speed > 1.0) {
        if (remaining < 1.0 || remaining / speed > 129600.0)
            return formatTransferRemainingText(-1);
        return formatTransferRemainingText(qint64(remaining / speed + 0.5));
    }
    return formatTransferRemainingText(-1);
}

ProgressInfo TransferProgressState::toProgressInfo() const
{
    using S = TransferSessionStatus;
    ProgressInfo info;
    info.filePath = currentFilePath;
    if (!currentFileName.isEmpty()) {
        info.fileName = currentFileName;
    } else {
        const qsizetype slash = currentFilePath.lastIndexOf(QLatin1Char('/'));
        info.fileName = slash < 0 ? currentFilePath : currentFilePath.mid(slash + 1);
    }
    info.destinationPath = peerName;
    info.state = (lanIsPreparingStatus(status) || phase == PlanningPhase::ExchangingManifest) ? 1 : 2;
    info.statusText = phaseText;
    info.processingText = processingLocation;
    info.totalBytes = totalBytes;
    info.doneBytes = completedBytes;
    info.fileDoneBytes = currentFileBytes;
    info.fileTotalBytes = currentFileTotalBytes;
    info.filesDone = completedFiles;
    info.filesTotal = totalFiles;
    info.skippedFiles = skippedFiles;
    info.skippedChanged = skippedChangedFiles;
    info.skippedMissing = skippedMissingFiles;
    info.skippedExisting = skippedConflictFiles;
    info.skippedBytes = skippedBytes;
    info.speedBytesPerSecond = effectiveTransferSpeedBps(*this);
    info.etaText = transferEtaDisplayText(*this);
    info.idleSeconds = idleSeconds;
    info.elapsedMs = elapsedMs;

    if (totalBytes > 0) {
        const qint64 done = qint64(std::clamp<double>(double(completedBytes) + double(skippedBytes), -1e18, 1e18));
        info.overallPercent = int(std::clamp<qint64>(lanProgressPercent(done, totalBytes), 0, 100));
        info.overallText = lanProgressText(QT_TRANSLATE_NOOP("QObject", "全体: %1 / %2  %3%"))
                               .arg(lanProgressBytes(completedBytes), lanProgressBytes(totalBytes))
                               .arg(info.overallPercent);
    } else if (totalFiles > 0) {
        info.countMode = true;
        const qint64 counted = qint64(completedFiles) + skippedFiles;
        // Not clamped, but kept within the range of the field.
        info.overallPercent = int(std::clamp<qint64>(counted * 100 / totalFiles, INT_MIN, INT_MAX));
        info.overallText = lanProgressText(QT_TRANSLATE_NOOP("QObject", "全体: %1 / %2 ファイル"))
                               .arg(counted)
                               .arg(totalFiles);
    }
    if ((totalBytes > 0 || totalFiles > 0) && skippedFiles > 0)
        info.overallText += lanProgressText(QT_TRANSLATE_NOOP("QObject", "  スキップ %1")).arg(skippedFiles);

    if (currentFileTotalBytes > 0) {
        info.filePercent = int(std::clamp<qint64>(lanProgressPercent(currentFileBytes, currentFileTotalBytes), 0, 100));
        info.fileProgressText = lanProgressText(QT_TRANSLATE_NOOP("QObject", "進捗: %1 / %2"))
                                    .arg(lanProgressBytes(currentFileBytes), lanProgressBytes(currentFileTotalBytes));
    }

    if (status == S::Cancelling) {
        info.health = TransferHealth::Aborting;
    } else if (status == S::WaitingCompleteAck) {
        info.health = TransferHealth::Normal;
        if (phaseText.isEmpty())
            info.statusText = lanProgressText(QT_TRANSLATE_NOOP("QObject", "転送結果を確認中"));
    } else if (idleSeconds >= 60) {
        info.health = TransferHealth::Stalled;
    } else if (status == S::Authenticating || status == S::WaitingAccept) {
        info.health = TransferHealth::AwaitingUser;
    } else {
        info.health = TransferHealth::Normal;
    }
    return info;
}
