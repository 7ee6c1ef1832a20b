#include "transfer/engine/EndpointErrorText.h"

#include <QCoreApplication>

namespace {
struct ErrorText
{
    const char *code;
    const char *text;
};

// The error codes of endpoint operations (the LAN wire codes among them)
// and the texts users see for them.
constexpr ErrorText kErrorTexts[] = {
    {"share_not_found", QT_TRANSLATE_NOOP("QObject", "共有フォルダが見つかりません。")},
    {"path_unsafe", QT_TRANSLATE_NOOP("QObject", "この場所にはアクセスできません。")},
    {"not_writable", QT_TRANSLATE_NOOP("QObject", "この共有フォルダへの書き込みは許可されていません。")},
    {"permission_denied", QT_TRANSLATE_NOOP("QObject", "この共有フォルダへの書き込みは許可されていません。")},
    {"disk_full", QT_TRANSLATE_NOOP("QObject", "空き容量が不足しています。")},
    {"rejected", QT_TRANSLATE_NOOP("QObject", "相手が拒否しました。")},
    {"not_paired", QT_TRANSLATE_NOOP("QObject", "相手側にこのPCの信頼情報がありません。")},
    {"timeout", QT_TRANSLATE_NOOP("QObject", "接続が切れました。")},
    {"disconnected", QT_TRANSLATE_NOOP("QObject", "接続が切れました。")},
    {"auth_failed", QT_TRANSLATE_NOOP("QObject", "ペアリング情報が一致しません。")},
    {"secret_mismatch", QT_TRANSLATE_NOOP("QObject", "ペアリング情報が一致しません。")},
    {"pair_timeout", QT_TRANSLATE_NOOP("QObject", "ペアリングが完了する前に接続が切れました。")},
    {"pair_busy", QT_TRANSLATE_NOOP("QObject", "ペアリング処理中です。")},
    {"cancelled", QT_TRANSLATE_NOOP("QObject", "転送をキャンセルしました。")},
    {"io_error", QT_TRANSLATE_NOOP("QObject", "保存先がありません。")},
    {"share_unavailable",
     QT_TRANSLATE_NOOP("QObject", "共有フォルダを開けません。相手PC側の共有設定を確認してください。")},
    {"item_not_found", QT_TRANSLATE_NOOP("QObject", "指定した項目が見つかりません。")},
    {"source_changed",
     QT_TRANSLATE_NOOP("QObject", "相手側のファイルが転送時から変化したため削除できませんでした。")},
    {"not_empty", QT_TRANSLATE_NOOP("QObject", "フォルダが空ではないため削除しませんでした。")},
    {"already_exists", QT_TRANSLATE_NOOP("QObject", "同じ名前の項目が既にあります。")},
    {"invalid_name", QT_TRANSLATE_NOOP("QObject", "この名前は使えません。")},
    {"backend_unavailable", QT_TRANSLATE_NOOP("QObject", "この機能に必要なコンポーネントが相手PCにありません。")},
    {"operation_failed", QT_TRANSLATE_NOOP("QObject", "操作に失敗しました。")},
    {"pair_failed", QT_TRANSLATE_NOOP("QObject", "ペアリングに失敗しました。")},
    {"peer_mismatch", QT_TRANSLATE_NOOP("QObject", "接続先が想定したPCではありません。")},
};

constexpr const char kFallbackText[] = QT_TRANSLATE_NOOP("QObject", "操作に失敗しました。");
} // namespace

QString EndpointErrorText::userMessage(const QString &code)
{
    for (const ErrorText &entry : kErrorTexts) {
        if (code == QLatin1String(entry.code))
            return QCoreApplication::translate("QObject", entry.text);
    }
    return QCoreApplication::translate("QObject", kFallbackText);
}
