// What the recovery prompt tells of a journal: its details, the warning and
// the names of the phases a run goes through.

#include "orchestration/TransferRecoveryJournal.h"

#include "app/UiText.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

QString TransferRecoveryJournal::detailText(const TransferRecoveryState &state)
{
    QStringList lines;
    lines << uiText("転送元: %1").arg(state.sourceDisplay());
    lines << uiText("転送先: %1").arg(state.destinationDisplay());
    lines << uiText("処理: %1").arg(transferOperationLabel(state.operation()));
    QString conflict;
    switch (state.conflictPolicy()) {
    case TransferConflictPolicy::AutoRename:
        conflict = uiText("名前を変更");
        break;
    case TransferConflictPolicy::Overwrite:
        conflict = uiText("上書き");
        break;
    default:
        conflict = uiText("転送しない");
        break;
    }
    lines << uiText("同名処理: %1").arg(conflict);
    QStringList ruleNames;
    for (const QJsonValue &ruleSet : state.ruleSets) {
        const QString name = ruleSet.toObject().value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty())
            ruleNames.append(name);
    }
    if (!ruleNames.isEmpty())
        lines << uiText("ルール: %1").arg(formatReservationRuleSummary(ruleNames));
    lines << uiText("最後の状態: %1").arg(phaseLabel(state.phase));
    if (state.createdAtMs > 0)
        lines << uiText("前回開始: %1")
                     .arg(QLocale().toString(QDateTime::fromMSecsSinceEpoch(state.createdAtMs).toLocalTime(),
                                             QLocale::ShortFormat));
    if (!state.executionId.isEmpty())
        lines << QStringLiteral("executionId: %1").arg(state.executionId);
    if (state.restoredToReservation)
        lines << uiText("転送予約へ復元済み（未実行）");
    return lines.join(QLatin1Char('\n'));
}

QString TransferRecoveryJournal::warningBody()
{
    return uiText("前回、転送または振り分け処理の途中で Pelmora が終了した可能性があります。\n"
                  "前回の設定を削除するか、転送予約へ復元して最初からやり直せます。");
}

QString TransferRecoveryJournal::phaseLabel(const QString &phase)
{
    if (phase.isEmpty())
        return uiText("不明");
    if (phase == QLatin1String("queued"))
        return uiText("実行待ち");
    if (phase == QLatin1String("enumerating"))
        return uiText("対象ファイルを確認中");
    if (phase == QLatin1String("evaluatingRules"))
        return uiText("振り分けルールを判定中");
    if (phase == QLatin1String("buildingPlan"))
        return uiText("転送計画を作成中");
    if (phase == QLatin1String("sendingManifest") || phase == QLatin1String("waitingManifestReady"))
        return uiText("転送内容を確認中");
    if (phase == QLatin1String("transferring"))
        return uiText("ファイル転送中");
    if (phase == QLatin1String("waitingCompleteAck"))
        return uiText("転送結果を確認中");
    if (phase == QLatin1String("finishing"))
        return uiText("終了処理中");
    return phase;
}

QString TransferRecoveryJournal::phaseFromSessionStatus(TransferSessionStatus status)
{
    switch (status) {
    case TransferSessionStatus::Preparing:
    case TransferSessionStatus::WaitingAccept:
    case TransferSessionStatus::WaitingManifestReady:
    case TransferSessionStatus::ReceivingManifest:
    case TransferSessionStatus::ValidatingManifest:
        return QStringLiteral("waitingManifestReady");
    case TransferSessionStatus::Transferring:
        return QStringLiteral("transferring");
    case TransferSessionStatus::Completing:
    case TransferSessionStatus::WaitingCompleteAck:
        return QStringLiteral("waitingCompleteAck");
    case TransferSessionStatus::SendingManifest:
        return QStringLiteral("sendingManifest");
    default:
        return QString();
    }
}
