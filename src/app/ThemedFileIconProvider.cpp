#include "app/ThemedFileIconProvider.h"

#include "app/ThemeManager.h"

ThemedFileIconProvider::~ThemedFileIconProvider() = default;

QIcon ThemedFileIconProvider::icon(IconType type) const
{
    const char *group = nullptr;
    const char *key = nullptr;
    switch (type) {
    case Computer:
        group = "devices";
        key = "pc";
        break;
    case Network:
        group = "devices";
        key = "network";
        break;
    case Drive:
        group = "devices";
        key = "drive";
        break;
    case Folder:
        group = "folders";
        key = "folder";
        break;
    case File:
        group = "files";
        key = "file";
        break;
    default:
        return QFileIconProvider::icon(type);
    }
    return ThemeManager::instance()->themedPanelIcon(QString::fromLatin1(group), QString::fromLatin1(key),
                                                     QFileIconProvider::icon(type));
}

QIcon ThemedFileIconProvider::icon(const QFileInfo &info) const
{
    // The platform icon is built only when the set has none for this item.
    return ThemeManager::instance()->themedFileItemIcon(info, [this, &info] { return QFileIconProvider::icon(info); });
}
