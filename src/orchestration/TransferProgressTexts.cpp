#include "orchestration/TransferProgressTexts.h"

#include "app/UiLanguage.h"
#include <QCoreApplication>
#include <QLocale>

namespace {

QString progressWindowText(const char *source)
{
    return QCoreApplication::translate("TransferProgressWindow", source);
}

QString progressManagerText(const char *source)
{
    return QCoreApplication::translate("TransferExecutionManager", source);
}

} // namespace

QString TransferProgressTexts::elapsedText(qint64 elapsedMs)
{
    if (elapsedMs <= 0)
        return QString();
    const qint64 s = elapsedMs / 1000;
    if (s < 60)
        return progressWindowText("経過時間: %1 秒").arg(s);
    if (s >= 3600)
        return progressWindowText("経過時間: %1 時間 %2 分").arg(s / 3600).arg((s % 3600) / 60);
    return progressWindowText("経過時間: %1 分 %2 秒").arg(s / 60).arg(s % 60);
}

QString TransferProgressTexts::healthText(TransferHealth health, int idleSeconds)
{
    switch (health) {
    case TransferHealth::Waiting:
        return progressWindowText("応答待ち... (%1秒間進捗なし)").arg(idleSeconds);
    case TransferHealth::Stalled:
        return progressWindowText("転送が停止している可能性があります");
    case TransferHealth::AwaitingUser:
        return progressWindowText("ユーザー確認待ち");
    case TransferHealth::Aborting:
        return progressWindowText("中止処理中...");
    case TransferHealth::Normal:
        break;
    }
    return QString();
}

QString TransferProgressTexts::etaCaption(const QString &etaText)
{
    if (etaText.startsWith(QStringLiteral("残り ")))
        return etaText;
    if (!etaText.trimmed().isEmpty())
        return progressWindowText("残り時間: %1").arg(etaText);
    return progressWindowText("残り時間: 計算中");
}

QString TransferProgressTexts::formatSpeed(double bytesPerSecond)
{
    if (!(bytesPerSecond > 0))
        return QStringLiteral("-");
    return progressWindowText("%1/秒").arg(
        QLocale().formattedDataSize(qint64(bytesPerSecond), 2, QLocale::DataSizeTraditionalFormat));
}

QString TransferProgressTexts::effectiveTitle(const QString &jobTitle, bool planning, bool lan)
{
    if (!jobTitle.isEmpty())
        return jobTitle;
    if (planning)
        return progressWindowText("振り分け準備 - Pelmora");
    return lan ? progressWindowText("LAN転送進捗 - Pelmora") : progressWindowText("転送進捗 - Pelmora");
}

QString TransferProgressTexts::transferGroupTitle(bool lan)
{
    return lan ? progressWindowText("LAN転送") : progressWindowText("転送");
}

QString TransferProgressTexts::watchdogStatusText(TransferHealth health, const QString &statusText)
{
    if (health == TransferHealth::Waiting)
        return progressManagerText("応答待ち...");
    if (health == TransferHealth::Stalled)
        return progressManagerText("転送が停止している可能性があります");
    return statusText;
}

QString TransferProgressTexts::stallSizeText(qint64 bytes)
{
    // Powers of 1024 named KB, MB, GB (Qt's traditional format writes "kB").
    QString text = UiLanguage::dataSize(bytes);
    if (text.endsWith(QStringLiteral(" kB")))
        text.replace(text.size() - 2, 1, QLatin1Char('K'));
    return text;
}

QString TransferProgressTexts::stallSpeedText(double bytesPerSecond)
{
    if (!(bytesPerSecond > 0))
        return QStringLiteral("0 B/s");
    return stallSizeText(qint64(bytesPerSecond)) + QStringLiteral("/s");
}

QString TransferProgressTexts::finishedOverallText(qint64 totalBytes, int totalFiles)
{
    QString done;
    if (totalBytes > 0)
        done = UiLanguage::dataSize(totalBytes);
    else if (totalFiles > 0)
        done = QString::number(totalFiles);
    else
        return QString();
    return progressWindowText("全体: %1").arg(QStringLiteral("%1 / %1  100%").arg(done));
}
