#pragma once

#include "app/IconSizeConfig.h"
#include "marquee/MarqueeConfig.h"
#include "settings/PanelLayoutMode.h"

#include <QHash>
#include <QString>

// What the settings dialog's own pages show, read off the controls in one go
// so the save sequence can store it without touching a widget.
struct SettingsFormValues
{
    // "一般"
    bool restoreLastSession = false;
    bool showHiddenFiles = false;
    QString language = QStringLiteral("ja");
    // "パネル"
    PanelLayoutMode panelLayoutMode = PanelLayoutMode::Horizontal;
    bool savedWindowSize = false; // "saved" rather than "direct"
    int directWidth = 1400;
    int directHeight = 860;
    int savedWidth = 1400;
    int savedHeight = 860;
    int panelCount = 1;
    // "外観"
    QString iconTheme;
    IconSizeConfig iconSizes;
    QString colorTheme = QStringLiteral("light");
    QString fontColor; // empty or #rrggbb
    QString fontFamily;
    int fontSize = 10;
    // "ファイル操作"
    QString dragDropDefaultAction = QStringLiteral("copy");
    QString nameConflictPolicy = QStringLiteral("ask-overwrite");
    bool deleteConfirmation = true;
    // "転送"
    bool pasteToReservation = false;
    bool moveProgressPriority = false;
    bool stallDetectionEnabled = true;
    int stallWarningSeconds = 180;
    bool forceShutdown = false;
    bool autoShowLan = true;
    bool autoShowSort = true;
    bool autoShowSameVolumeMove = true;
    bool autoShowSameVolumeCopy = true;
    bool autoShowCrossVolume = true;
    int defaultPostAction = 0;
    QString defaultConflictPolicy = QStringLiteral("skip"); // as the combo carries it
    // "表示"
    bool toolbarVisible = true;
    QHash<QString, bool> quickActionVisibility;
    MarqueeConfig marquee;
};
