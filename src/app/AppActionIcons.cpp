#include "app/AppActionIcons.h"

#include "app/ThemeManager.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <optional>

namespace {
struct ActionRow
{
    const char *id;
    const char *file;
    IconLocation location;
    std::optional<QStyle::StandardPixmap> pixmap;
};

constexpr IconLocation Top = IconLocation::MainWindowTopToolbar;
constexpr IconLocation Panel = IconLocation::FilePanelToolbar;

const ActionRow Rows[] = {
    {"sidebar", "sidebar", Top, QStyle::SP_DriveNetIcon},
    {"add-panel", "add", Top, QStyle::SP_FileDialogNewFolder},
    {"search", "search", Top, QStyle::SP_FileDialogContentsView},
    {"clipboard", "clipboard", Top, QStyle::SP_DialogOkButton},
    {"transfer-reservation", "reservation", Top, QStyle::SP_ArrowLeft},
    {"paste-mode", "paste-reserve-off", Top, QStyle::SP_DialogApplyButton},
    {"paste-normal", "paste-reserve-off", Top, QStyle::SP_DialogApplyButton},
    {"paste-reservation", "paste-reserve-on", Top, QStyle::SP_DialogYesButton},
    {"sort-rule-settings", "sort-rules", Top, QStyle::SP_FileDialogDetailedView},
    {"subfolder-dictionary", "folder", Top, QStyle::SP_DirIcon},
    {"batch-rename", "batch-rename", Top, QStyle::SP_FileDialogListView},
    {"lan-collection", "lan-collection", Top, QStyle::SP_ArrowDown},
    {"log", "log", Top, QStyle::SP_MessageBoxInformation},
    {"settings", "settings", Top, QStyle::SP_FileDialogInfoView},
    {"lan-connection-status", "pc", Top, QStyle::SP_ComputerIcon},
    {"computer", "pc", Top, std::nullopt},
    {"back", "back", Panel, QStyle::SP_ArrowBack},
    {"forward", "forward", Panel, QStyle::SP_ArrowForward},
    {"up", "up", Panel, QStyle::SP_ArrowUp},
    {"pc", "pc", Panel, QStyle::SP_ComputerIcon},
    {"refresh", "refresh", Panel, QStyle::SP_BrowserReload},
    {"details", "details", Panel, QStyle::SP_FileDialogDetailedView},
    {"list", "list", Panel, QStyle::SP_FileDialogListView},
    {"icon", "icon", Panel, QStyle::SP_FileDialogContentsView},
    {"select-all", "select-all", Panel, QStyle::SP_DialogApplyButton},
    {"clear-selection", "clear-selection", Panel, QStyle::SP_DialogResetButton},
    {"delete", "delete", Panel, QStyle::SP_TrashIcon},
    {"close", "close", Panel, QStyle::SP_DockWidgetCloseButton},
    {"panel-more", "more", Panel, QStyle::SP_TitleBarMenuButton},
    {"dock_return", "dock_return", IconLocation::AuxiliaryPanel, std::nullopt},
};

const ActionRow *rowFor(const QString &id)
{
    for (const ActionRow &row : Rows) {
        if (id == QLatin1String(row.id))
            return &row;
    }
    return nullptr;
}

QStyle *styleOf(QWidget *widget)
{
    QStyle *style = widget ? widget->style() : nullptr;
    return style ? style : QApplication::style();
}
} // namespace

namespace AppActionIcons {

QString fileName(const QString &id)
{
    const ActionRow *row = rowFor(id);
    return row ? QString::fromLatin1(row->file) : id;
}

IconLocation locationForAction(const QString &id)
{
    const ActionRow *row = rowFor(id);
    return row ? row->location : IconLocation::MainWindowTopToolbar;
}

QIcon standardIcon(const QString &id, QStyle *style)
{
    const ActionRow *row = rowFor(id);
    if (!row || !row->pixmap || !style)
        return QIcon();
    return style->standardIcon(*row->pixmap, nullptr, nullptr);
}

QIcon icon(IconLocation location, const QString &id, QStyle *style)
{
    if (!style)
        style = QApplication::style();
    const QIcon fallback = standardIcon(id, style);
    return ThemeManager::instance()->themedIcon(location, fileName(id), fallback);
}

QIcon icon(const QString &id, QStyle *style)
{
    return icon(locationForAction(id), id, style);
}

QIcon icon(const QString &id, QWidget *widget)
{
    return icon(locationForAction(id), id, styleOf(widget));
}

QIcon icon(IconLocation location, const QString &id, QWidget *widget)
{
    return icon(location, id, styleOf(widget));
}

} // namespace AppActionIcons
