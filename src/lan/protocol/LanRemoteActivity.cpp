#include "lan/protocol/LanRemoteActivity.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace {
const int lanRemoteActivityMetaTypeId = qRegisterMetaType<LanRemoteActivity>("LanRemoteActivity");

QString lanActivityTr(const char *text)
{
    return QCoreApplication::translate("LanRemoteActivity", text);
}

QString lanActivityPeerLabel(const LanRemoteActivity &activity)
{
    const QString name = activity.peerName.trimmed();
    return name.isEmpty() ? activity.peerDeviceId : name;
}

QString lanActivityFirstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}
} // namespace

QString lanActivityTypeLabel(LanActivityType type)
{
    switch (type) {
    case LanActivityType::Receive:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "受信"));
    case LanActivityType::Download:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "取得"));
    case LanActivityType::Delete:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "削除"));
    case LanActivityType::Rename:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "名前変更"));
    case LanActivityType::Move:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "移動"));
    case LanActivityType::Copy:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "コピー"));
    case LanActivityType::CreateFolder:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "フォルダ作成"));
    case LanActivityType::CreateFile:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "ファイル作成"));
    case LanActivityType::BatchRename:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "一括リネーム"));
    case LanActivityType::SortDistribution:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け"));
    case LanActivityType::Rejected:
        return lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "拒否"));
    }
    return QString();
}

bool lanActivityShouldAppendLog(const LanRemoteActivity &activity)
{
    if (activity.phase != LanActivityPhase::Progress)
        return true;
    return activity.doneCount <= 0;
}

QString lanActivityToastTitle(const LanRemoteActivity &activity)
{
    const QString peer = lanActivityPeerLabel(activity);
    const bool sort = activity.type == LanActivityType::SortDistribution;
    const char *text = nullptr;
    switch (activity.phase) {
    case LanActivityPhase::Completed:
        text = sort ? QT_TRANSLATE_NOOP("LanRemoteActivity", "%1からの振り分けが完了しました")
                    : QT_TRANSLATE_NOOP("LanRemoteActivity", "%1 からの操作が完了しました");
        break;
    case LanActivityPhase::Failed:
        text = sort ? QT_TRANSLATE_NOOP("LanRemoteActivity", "%1からの振り分け処理に失敗しました")
                    : QT_TRANSLATE_NOOP("LanRemoteActivity", "%1 からの操作に失敗しました");
        break;
    case LanActivityPhase::Rejected:
        text = sort ? QT_TRANSLATE_NOOP("LanRemoteActivity", "%1からの振り分けを拒否しました")
                    : QT_TRANSLATE_NOOP("LanRemoteActivity", "%1 からの操作を拒否しました");
        break;
    case LanActivityPhase::Cancelled:
        text = sort ? QT_TRANSLATE_NOOP("LanRemoteActivity", "%1からの振り分けがキャンセルされました")
                    : QT_TRANSLATE_NOOP("LanRemoteActivity", "%1 からの操作がキャンセルされました");
        break;
    default:
        text = sort ? QT_TRANSLATE_NOOP("LanRemoteActivity", "%1から振り分け転送")
                    : QT_TRANSLATE_NOOP("LanRemoteActivity", "%1 から操作");
        break;
    }
    return lanActivityTr(text).arg(peer);
}

QString lanActivityToastBody(const LanRemoteActivity &activity)
{
    QStringList lines;
    const QString detail = activity.detail.trimmed();
    if (!detail.isEmpty()) {
        lines << detail;
    } else if (activity.type == LanActivityType::Download) {
        lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "ファイルを取得しています"));
    } else if (activity.type == LanActivityType::SortDistribution) {
        switch (activity.phase) {
        case LanActivityPhase::Started:
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け準備を開始しました"));
            break;
        case LanActivityPhase::Progress:
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "ファイルを送信中"));
            break;
        case LanActivityPhase::Completed:
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "転送が完了しました"));
            break;
        case LanActivityPhase::Failed:
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け処理に失敗しました"));
            break;
        case LanActivityPhase::Cancelled:
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分けがキャンセルされました"));
            break;
        default:
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け"));
            break;
        }
    } else if (activity.type == LanActivityType::Receive) {
        if (activity.phase == LanActivityPhase::Started || activity.phase == LanActivityPhase::Progress)
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1ファイルを受信しています"))
                         .arg(activity.totalCount < 1 ? 1 : activity.totalCount);
        else
            lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "受信"));
    } else {
        lines << lanActivityTypeLabel(activity.type);
    }

    const QString share = activity.shareName.trimmed();
    if (!share.isEmpty())
        lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "共有: %1")).arg(share);
    const QString path = activity.relativePath.trimmed();
    if (!path.isEmpty())
        lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "場所: %1")).arg(path);
    if (activity.doneCount >= 1 && activity.totalCount >= 1)
        lines << QStringLiteral("%1 / %2").arg(activity.doneCount).arg(activity.totalCount);
    else if (activity.doneCount < 1 && activity.totalCount >= 1 && activity.type != LanActivityType::Receive)
        lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1件")).arg(activity.totalCount);
    if (activity.phase == LanActivityPhase::Completed && activity.skippedFiles > 0) {
        lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1ファイルをスキップしました"))
                     .arg(activity.skippedFiles);
        lines << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "理由: 転送準備後に変更"));
    }
    if (activity.bytes > 0)
        lines << QLocale().formattedDataSize(activity.bytes, 2, QLocale::DataSizeIecFormat);
    const QString error = activity.errorMessage.trimmed();
    if (!error.isEmpty()
        && (activity.phase == LanActivityPhase::Failed || activity.phase == LanActivityPhase::Rejected
            || activity.phase == LanActivityPhase::Cancelled))
        lines << error;
    return lines.join(QLatin1Char('\n'));
}

QString lanActivityLogLine(const LanRemoteActivity &activity)
{
    const QString peer = lanActivityPeerLabel(activity);
    const bool sort = activity.type == LanActivityType::SortDistribution;
    const QString detailLine = lanActivityFirstLine(activity.detail);
    QString status;
    if (sort && activity.phase == LanActivityPhase::Progress && activity.totalCount >= 1 && activity.doneCount == 0) {
        status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1ファイル確認")).arg(activity.totalCount);
    } else if (!activity.detail.trimmed().isEmpty()) {
        status = detailLine;
    } else if (sort) {
        switch (activity.phase) {
        case LanActivityPhase::Started:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け準備開始"));
            break;
        case LanActivityPhase::Progress:
            status = activity.totalCount < 1
                ? lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け処理中"))
                : lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1ファイル確認")).arg(activity.totalCount);
            break;
        case LanActivityPhase::Completed:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け完了"));
            break;
        case LanActivityPhase::Failed:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け失敗"));
            break;
        case LanActivityPhase::Rejected:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分け拒否"));
            break;
        case LanActivityPhase::Cancelled:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "振り分けキャンセル"));
            break;
        }
    } else {
        const QString label = lanActivityTypeLabel(activity.type);
        switch (activity.phase) {
        case LanActivityPhase::Progress:
            status = label;
            break;
        case LanActivityPhase::Completed:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1完了")).arg(label);
            break;
        case LanActivityPhase::Failed:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1失敗")).arg(label);
            break;
        case LanActivityPhase::Rejected:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1拒否")).arg(label);
            break;
        case LanActivityPhase::Cancelled:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1キャンセル")).arg(label);
            break;
        default:
            status = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1開始")).arg(label);
            break;
        }
    }

    QString place = activity.shareName.trimmed();
    const QString path = activity.relativePath.trimmed();
    if (!path.isEmpty()) {
        QString converted = path;
        converted.replace(QLatin1Char('/'), QStringLiteral(" / "));
        if (!place.isEmpty())
            place += QStringLiteral(" / ");
        place += converted;
    }
    // One substitution pass: a "%" inside a value is never expanded again.
    if (place.isEmpty())
        return QStringLiteral("%1 %2").arg(peer, status);
    return QStringLiteral("%1 %2 %3").arg(peer, status, place);
}

QString marqueeRemoteActivityLine1(const LanRemoteActivity &activity)
{
    if (activity.type == LanActivityType::SortDistribution
        && (activity.phase == LanActivityPhase::Started || activity.phase == LanActivityPhase::Progress)) {
        const QString detail = activity.detail.trimmed();
        const QString checkWord = lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "確認"));
        const bool checking = detail.contains(checkWord) || detail.contains(QStringLiteral("確認"));
        return (checking ? lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1から振り分け確認中"))
                         : lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1から振り分け転送")))
            .arg(lanActivityPeerLabel(activity));
    }
    return lanActivityToastTitle(activity);
}

QString marqueeRemoteActivityLine2(const LanRemoteActivity &activity)
{
    QStringList parts;
    const QString share = activity.shareName.trimmed();
    if (!share.isEmpty())
        parts << share;
    const QString path = activity.relativePath.trimmed();
    if (!path.isEmpty())
        parts << path;
    if (activity.doneCount < 1 && activity.totalCount >= 1)
        parts << lanActivityTr(QT_TRANSLATE_NOOP("LanRemoteActivity", "%1件")).arg(activity.totalCount);
    else if (activity.doneCount >= 1 && activity.totalCount >= 1)
        parts << QStringLiteral("%1 / %2").arg(activity.doneCount).arg(activity.totalCount);
    if (parts.isEmpty()) {
        const QString detail = activity.detail.trimmed();
        if (!detail.isEmpty())
            parts << detail;
    }
    return parts.join(QStringLiteral(" / "));
}
