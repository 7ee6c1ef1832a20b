#pragma once

#include "settings/DragDropDefaultAction.h"
#include "settings/NameConflictPolicy.h"
#include "settings/PanelLayoutMode.h"

#include <QFont>
#include <QKeySequence>
#include <QSize>
#include <QString>

// The reading point of the general application settings. Every function is
// static, keeps no state and reads the settings store afresh, so any thread may
// call the readers; each applies its own default and bounds whatever the
// settings file holds. The single-key savers write their key and save the file
// at once. The settings dialog derives from this class so its pages fill and
// store their controls through the same functions.
class SettingsAccessors
{
public:
    // The older per-command shortcut query; answered from the shortcut registry.
    enum ShortcutCommand : int {
        Copy = 0,
        Cut = 1,
        Paste = 2,
        Delete = 3,
        Rename = 4,
        Refresh = 5,
        AddPanel = 6,
    };

    static constexpr int MinimumWindowWidth = 800;
    static constexpr int MinimumWindowHeight = 600;
    static constexpr int MinimumPanelCount = 1;
    static constexpr int MaximumPanelCount = 8;
    static constexpr int MinimumFontPointSize = 8;
    static constexpr int MaximumFontPointSize = 24;
    static constexpr int FallbackFontPointSize = 10;
    static constexpr int MinimumStallWarningSeconds = 60;
    static constexpr int DefaultStallWarningSeconds = 180;

    static bool loadRestoreLastSessionEnabled();
    static bool loadShowHiddenFilesEnabled();
    static QString loadLanguage();

    static PanelLayoutMode loadPanelLayoutMode();
    static void savePanelLayoutMode(PanelLayoutMode mode);

    static QSize loadStartupWindowSize(const QSize &fallback);
    static QSize sanitizeSize(const QSize &size, const QSize &fallback);

    static QString loadStartupIconTheme();
    static void saveStartupIconTheme(const QString &id);
    static QString loadStartupColorTheme();
    static void saveStartupColorTheme(const QString &id);
    static QString loadAppFontColor();
    static void saveAppFontColor(const QString &color);
    static QFont loadAppFont(const QFont &base);

    static int loadStartupPanelCount();

    static bool loadPasteToReservationEnabled();
    static void savePasteToReservationEnabled(bool enabled);
    static DragDropDefaultAction loadDragDropDefaultAction();
    static NameConflictPolicy loadNameConflictPolicy();
    static bool loadDeleteConfirmationEnabled();
    static bool loadMoveProgressPriority();

    static bool loadStallDetectionEnabled();
    static int loadStallWarningSeconds();
    static bool loadForceShutdownEnabled();

    // Answered from the shortcut registry; an unknown command gives no key.
    static QKeySequence loadShortcut(ShortcutCommand command);

    // The stored words of the two tolerant enumerations.
    static QString dragDropDefaultActionId(DragDropDefaultAction action);
    static QString nameConflictPolicyId(NameConflictPolicy policy);
};
