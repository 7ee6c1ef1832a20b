#include "settings/QuickActionConfig.h"

#include "app/AppSettingsStore.h"
#include "settings/QuickActionIds.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

namespace {

const QString kToolbarVisibleKey = QStringLiteral("ui/toolbarVisible");
const QString kVisibilityKey = QStringLiteral("ui/quickActionVisibility");

QJsonObject storedVisibility()
{
    const QVariant stored = AppSettingsStore::value(kVisibilityKey);
    if (!stored.isValid() || stored.isNull())
        return QJsonObject();
    return QJsonObject::fromVariantMap(stored.toMap());
}

// A JSON boolean gives its value; anything else reads as hidden.
bool memberFlag(const QJsonObject &object, const QString &key)
{
    return object.value(key).toBool(false);
}

void applyPasteMigration(QHash<QString, bool> &map, const QJsonObject &stored)
{
    const QString normal = QStringLiteral("paste-normal");
    const QString reservation = QStringLiteral("paste-reservation");
    if (stored.contains(QStringLiteral("paste-mode")))
        return;
    if (!stored.contains(normal) && !stored.contains(reservation))
        return;
    bool shown = false;
    if (stored.contains(normal))
        shown = memberFlag(stored, normal);
    if (!shown && stored.contains(reservation))
        shown = memberFlag(stored, reservation);
    map.insert(QStringLiteral("paste-mode"), shown);
}

} // namespace

namespace QuickActionConfig {

bool toolbarVisible()
{
    const QVariant stored = AppSettingsStore::value(kToolbarVisibleKey);
    return stored.isValid() ? stored.toBool() : true;
}

void setToolbarVisible(bool visible)
{
    AppSettingsStore::setValue(kToolbarVisibleKey, visible);
    AppSettingsStore::save();
}

bool hasUserVisibility()
{
    return !storedVisibility().isEmpty();
}

QHash<QString, bool> defaultVisibility()
{
    QHash<QString, bool> map;
    for (const QString &id : QuickActionIds::allIds())
        map.insert(id, false);
    for (const char *id : {"sidebar", "add-panel", "search", "paste-mode", "sort-rule-settings", "subfolder-dictionary", "lan-collection"})
        map.insert(QString::fromLatin1(id), true);
    return map;
}

QHash<QString, bool> visibilityMap()
{
    QHash<QString, bool> map = defaultVisibility();
    const QJsonObject stored = storedVisibility();
    if (stored.isEmpty())
        return map;

    const QStringList ids = QuickActionIds::allIds();
    bool hasCurrentId = false;
    for (const QString &id : ids)
        hasCurrentId = hasCurrentId || stored.contains(id);

    if (hasCurrentId) {
        // Current form; an object that also carries the older "tools" or
        // "sort-rules" is read this way too, the current ids taking over.
        for (const QString &id : ids) {
            if (stored.contains(id))
                map.insert(id, memberFlag(stored, id));
        }
    } else {
        const QString tools = QStringLiteral("tools");
        const QString sortRules = QStringLiteral("sort-rules");
        if (stored.contains(tools)) {
            const bool shown = memberFlag(stored, tools);
            for (const char *id : {"search", "clipboard", "transfer-reservation"})
                map.insert(QString::fromLatin1(id), shown);
        }
        if (stored.contains(sortRules)) {
            const bool shown = memberFlag(stored, sortRules);
            for (const char *id : {"sort-rule-settings", "subfolder-dictionary"})
                map.insert(QString::fromLatin1(id), shown);
        }
    }
    applyPasteMigration(map, stored);
    return map;
}

bool isVisible(const QString &id)
{
    if (!QuickActionIds::isAvailable(id))
        return false;
    if (hasUserVisibility())
        return visibilityMap().value(id);
    return defaultVisibility().value(id);
}

void saveConfiguration(const QHash<QString, bool> &visibility, bool toolbarVisible)
{
    QVariantMap stored;
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
        if (QuickActionIds::isAvailable(it.key()))
            stored.insert(it.key(), it.value());
    }
    AppSettingsStore::setValue(kVisibilityKey, stored);
    setToolbarVisible(toolbarVisible);
}

} // namespace QuickActionConfig
