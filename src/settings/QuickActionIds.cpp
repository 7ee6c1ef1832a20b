#include "settings/QuickActionIds.h"

#include <QCoreApplication>

namespace {

struct QuickAction
{
    const char *id;
    const char *label;
    int group;
};

const char *const kGroupTitles[] = {
    QT_TRANSLATE_NOOP("QObject", "パネル"),
    QT_TRANSLATE_NOOP("QObject", "ファイル / パネル"),
    QT_TRANSLATE_NOOP("QObject", "貼付"),
    QT_TRANSLATE_NOOP("QObject", "振り分け"),
    QT_TRANSLATE_NOOP("QObject", "その他"),
};

const QuickAction kQuickActions[] = {
    {"sidebar", QT_TRANSLATE_NOOP("QObject", "サイドバー"), 0},
    {"add-panel", QT_TRANSLATE_NOOP("QObject", "パネル追加"), 0},
    {"search", QT_TRANSLATE_NOOP("QObject", "検索"), 1},
    {"clipboard", QT_TRANSLATE_NOOP("QObject", "クリップボード"), 1},
    {"transfer-reservation", QT_TRANSLATE_NOOP("QObject", "転送予約"), 1},
    {"paste-mode", QT_TRANSLATE_NOOP("QObject", "貼付モード切替"), 2},
    {"sort-rule-settings", QT_TRANSLATE_NOOP("QObject", "振り分け条件設定"), 3},
    {"subfolder-dictionary", QT_TRANSLATE_NOOP("QObject", "サブフォルダ辞書設定"), 3},
    {"batch-rename", QT_TRANSLATE_NOOP("QObject", "一括リネーム"), 4},
    {"lan-collection", QT_TRANSLATE_NOOP("QObject", "LAN差分回収"), 4},
    {"log", QT_TRANSLATE_NOOP("QObject", "ログ"), 4},
    {"settings", QT_TRANSLATE_NOOP("QObject", "設定"), 4},
};

} // namespace

namespace QuickActionIds {

QStringList allIds()
{
    QStringList ids;
    for (const QuickAction &action : kQuickActions)
        ids.append(QString::fromLatin1(action.id));
    return ids;
}

QString label(const QString &id)
{
    for (const QuickAction &action : kQuickActions) {
        if (id == QLatin1String(action.id))
            return QCoreApplication::translate("QObject", action.label);
    }
    return id;
}

QList<SettingGroup> settingGroups()
{
    QList<SettingGroup> groups;
    for (int g = 0; g < int(std::size(kGroupTitles)); ++g) {
        SettingGroup group;
        group.title = QCoreApplication::translate("QObject", kGroupTitles[g]);
        for (const QuickAction &action : kQuickActions) {
            if (action.group == g)
                group.ids.append(QString::fromLatin1(action.id));
        }
        groups.append(group);
    }
    return groups;
}

bool isAvailable(const QString &id)
{
    for (const QuickAction &action : kQuickActions) {
        if (id == QLatin1String(action.id))
            return true;
    }
    return false;
}

} // namespace QuickActionIds
