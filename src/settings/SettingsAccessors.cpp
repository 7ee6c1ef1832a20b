#include "settings/SettingsAccessors.h"

#include "app/AppSettingsStore.h"
#include "app/ThemeManager.h"
#include "settings/AppShortcutManager.h"

#include <QStringList>

#include <algorithm>

namespace {

QVariant read(const QString &key, const QVariant &defaultValue)
{
    AppSettingsStore::ensureInitialized();
    return AppSettingsStore::value(key, defaultValue);
}

const QString kPanelLayoutModeKey = QStringLiteral("ui/panelLayoutMode");
const QString kLegacyPanelOrientationKey = QStringLiteral("layout/panelOrientation");

} // namespace

bool SettingsAccessors::loadRestoreLastSessionEnabled()
{
    return read(QStringLiteral("startup/restoreLastSession"), false).toBool();
}

bool SettingsAccessors::loadShowHiddenFilesEnabled()
{
    return read(QStringLiteral("view/showHiddenFiles"), false).toBool();
}

QString SettingsAccessors::loadLanguage()
{
    return read(QStringLiteral("startup/language"), QStringLiteral("ja")).toString();
}

PanelLayoutMode SettingsAccessors::loadPanelLayoutMode()
{
    const QVariant stored = read(kPanelLayoutModeKey, QVariant());
    if (stored.isValid())
        return static_cast<PanelLayoutMode>(std::clamp(stored.toInt(), 0, 2));

    // Older settings files kept only the orientation word; it is read while the
    // numeric key is absent and never rewritten here.
    const QString legacy = read(kLegacyPanelOrientationKey, QString()).toString();
    if (legacy.isEmpty())
        return PanelLayoutMode::Automatic;
    return legacy == QLatin1String("vertical") ? PanelLayoutMode::Vertical : PanelLayoutMode::Horizontal;
}

void SettingsAccessors::savePanelLayoutMode(PanelLayoutMode mode)
{
    AppSettingsStore::setValueAndSave(kPanelLayoutModeKey, static_cast<int>(mode));
}

QSize SettingsAccessors::loadStartupWindowSize(const QSize &fallback)
{
    const int defaultWidth = std::max(fallback.width(), MinimumWindowWidth);
    const int defaultHeight = std::max(fallback.height(), MinimumWindowHeight);
    const bool saved = read(QStringLiteral("startup/windowSizeMode"), QStringLiteral("direct")).toString()
                       == QLatin1String("saved");
    const QString widthKey = saved ? QStringLiteral("startup/windowSavedWidth") : QStringLiteral("startup/windowDirectWidth");
    const QString heightKey = saved ? QStringLiteral("startup/windowSavedHeight") : QStringLiteral("startup/windowDirectHeight");
    const int width = read(widthKey, defaultWidth).toInt();
    const int height = read(heightKey, defaultHeight).toInt();
    return QSize(std::max(width, MinimumWindowWidth), std::max(height, MinimumWindowHeight));
}

QSize SettingsAccessors::sanitizeSize(const QSize &size, const QSize &fallback)
{
    const QSize chosen = (size.width() >= 0 && size.height() >= 0) ? size : fallback;
    return QSize(std::max(chosen.width(), MinimumWindowWidth), std::max(chosen.height(), MinimumWindowHeight));
}

QString SettingsAccessors::loadStartupIconTheme()
{
    return ThemeManager::canonicalIconThemeId(read(QStringLiteral("startup/iconTheme"), QStringLiteral("default")).toString());
}

void SettingsAccessors::saveStartupIconTheme(const QString &id)
{
    AppSettingsStore::setValueAndSave(QStringLiteral("startup/iconTheme"), ThemeManager::canonicalIconThemeId(id));
}

QString SettingsAccessors::loadStartupColorTheme()
{
    return read(QStringLiteral("ui/colorTheme"), QStringLiteral("light")).toString();
}

void SettingsAccessors::saveStartupColorTheme(const QString &id)
{
    static const QStringList known = {QStringLiteral("dark"), QStringLiteral("navy"), QStringLiteral("forest"),
                                      QStringLiteral("sepia")};
    const QString normalized = id.trimmed().toLower();
    AppSettingsStore::setValueAndSave(QStringLiteral("ui/colorTheme"),
                                      known.contains(normalized) ? normalized : QStringLiteral("light"));
}

QString SettingsAccessors::loadAppFontColor()
{
    return read(QStringLiteral("ui/fontColor"), QString()).toString();
}

void SettingsAccessors::saveAppFontColor(const QString &color)
{
    AppSettingsStore::setValueAndSave(QStringLiteral("ui/fontColor"), color.trimmed());
}

QFont SettingsAccessors::loadAppFont(const QFont &base)
{
    QFont font(base);
    const QString family = read(QStringLiteral("ui/fontFamily"), base.family()).toString().trimmed();
    const int defaultSize = base.pointSize() > 0 ? base.pointSize() : FallbackFontPointSize;
    const int size = read(QStringLiteral("ui/fontSize"), defaultSize).toInt();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSize(std::clamp(size, MinimumFontPointSize, MaximumFontPointSize));
    return font;
}

int SettingsAccessors::loadStartupPanelCount()
{
    return std::clamp(read(QStringLiteral("startup/panelCount"), 1).toInt(), MinimumPanelCount, MaximumPanelCount);
}

bool SettingsAccessors::loadPasteToReservationEnabled()
{
    return read(QStringLiteral("operation/pasteToReservation"), false).toBool();
}

void SettingsAccessors::savePasteToReservationEnabled(bool enabled)
{
    AppSettingsStore::setValueAndSave(QStringLiteral("operation/pasteToReservation"), enabled);
}

DragDropDefaultAction SettingsAccessors::loadDragDropDefaultAction()
{
    // Lower-cased but deliberately not trimmed: a padded word is not the word.
    const QString word = read(QStringLiteral("operation/dragDropDefaultAction"), QStringLiteral("copy")).toString().toLower();
    if (word == QLatin1String("move"))
        return DragDropDefaultAction::Move;
    if (word == QLatin1String("ask"))
        return DragDropDefaultAction::Ask;
    return DragDropDefaultAction::Copy;
}

NameConflictPolicy SettingsAccessors::loadNameConflictPolicy()
{
    const QString word = read(QStringLiteral("operation/nameConflictPolicy"), QStringLiteral("ask-overwrite")).toString().toLower();
    if (word == QLatin1String("auto-rename"))
        return NameConflictPolicy::AutoRename;
    if (word == QLatin1String("skip"))
        return NameConflictPolicy::Skip;
    return NameConflictPolicy::AskOverwrite;
}

bool SettingsAccessors::loadDeleteConfirmationEnabled()
{
    return read(QStringLiteral("operation/deleteConfirmation"), true).toBool();
}

bool SettingsAccessors::loadMoveProgressPriority()
{
    return read(QStringLiteral("operation/moveProgressPriority"), false).toBool();
}

bool SettingsAccessors::loadStallDetectionEnabled()
{
    return read(QStringLiteral("transfer/stallDetectionEnabled"), true).toBool();
}

int SettingsAccessors::loadStallWarningSeconds()
{
    return std::max(read(QStringLiteral("transfer/stallWarningSeconds"), DefaultStallWarningSeconds).toInt(),
                    MinimumStallWarningSeconds);
}

bool SettingsAccessors::loadForceShutdownEnabled()
{
    return read(QStringLiteral("transfer/forceShutdown"), false).toBool();
}

QString SettingsAccessors::dragDropDefaultActionId(DragDropDefaultAction action)
{
    switch (action) {
    case DragDropDefaultAction::Move:
        return QStringLiteral("move");
    case DragDropDefaultAction::Ask:
        return QStringLiteral("ask");
    case DragDropDefaultAction::Copy:
        break;
    }
    return QStringLiteral("copy");
}

QString SettingsAccessors::nameConflictPolicyId(NameConflictPolicy policy)
{
    switch (policy) {
    case NameConflictPolicy::AutoRename:
        return QStringLiteral("auto-rename");
    case NameConflictPolicy::Skip:
        return QStringLiteral("skip");
    case NameConflictPolicy::AskOverwrite:
        break;
    }
    return QStringLiteral("ask-overwrite");
}

QKeySequence SettingsAccessors::loadShortcut(ShortcutCommand command)
{
    QString id;
    switch (command) {
    case Copy:
        id = QStringLiteral("file.copy");
        break;
    case Cut:
        id = QStringLiteral("file.cut");
        break;
    case Paste:
        id = QStringLiteral("file.paste");
        break;
    case Delete:
        id = QStringLiteral("file.delete");
        break;
    case Rename:
        id = QStringLiteral("file.rename");
        break;
    case Refresh:
        id = QStringLiteral("navigation.refresh");
        break;
    case AddPanel:
        id = QStringLiteral("panel.add");
        break;
    }
    if (id.isEmpty())
        return QKeySequence();
    AppShortcutManager &registry = AppShortcutManager::instance();
    registry.registerBuiltinDefinitions();
    registry.loadFromSettings();
    return registry.sequenceFor(id);
}
