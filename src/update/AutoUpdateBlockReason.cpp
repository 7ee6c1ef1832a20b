#include "update/AutoUpdateBlockReason.h"

#include <QCoreApplication>

QString autoUpdateBlockReasonMessage(int reason)
{
    switch (reason) {
    case NoPackageAsset:
        return QCoreApplication::translate("UpdateManager", "更新情報は見つかりましたが、Linux用更新ファイルがありません。");
    case NoDigest:
        return QCoreApplication::translate(
            "UpdateManager", "この更新ファイルは自動検証できないため、\n自動更新できません。\n手動更新を利用してください。");
    case InsecureUrl:
        return QCoreApplication::translate(
            "UpdateManager",
            "この更新ファイルは安全なHTTPSではないため、\n自動更新できません。\n手動更新を利用してください。");
    default:
        return QString();
    }
}
