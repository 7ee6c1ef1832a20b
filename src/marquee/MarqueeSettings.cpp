#include "marquee/MarqueeSettings.h"

#include "marquee/MarqueeBoardGeometry.h"

#include "app/AppSettingsStore.h"
#include "marquee/MarqueeBackgrounds.h"

#include <algorithm>
#include <cmath>

namespace {
QString key(const char *name)
{
    return QStringLiteral("ui/marquee") + QLatin1String(name);
}

bool readBool(const char *name, bool fallback)
{
    return AppSettingsStore::value(key(name), fallback).toBool();
}

int readInt(const char *name, int fallback)
{
    return AppSettingsStore::value(key(name), fallback).toInt();
}

QString readString(const char *name, const QString &fallback = QString())
{
    return AppSettingsStore::value(key(name), fallback).toString();
}

// A stored colour counts only when it parses; its alpha never survives.
QColor readColor(const char *name, const QColor &fallback)
{
    const QString text = readString(name, fallback.name(QColor::HexRgb));
    QColor color = QColor::fromString(text);
    if (!color.isValid())
        color = fallback;
    color.setAlpha(255);
    return color;
}

void writeColor(const char *name, const QColor &color, const QColor &fallback)
{
    const QColor written = color.isValid() ? color : fallback;
    AppSettingsStore::setValue(key(name), written.name(QColor::HexRgb));
}

int threeWay(int value) // 0 or less → 0, 1 → 1, 2 or more → 2
{
    return value <= 0 ? 0 : (value == 1 ? 1 : 2);
}

int fourWay(int value) // 0 or less → 0, 1, 2 kept, 3 or more → 3
{
    return value <= 0 ? 0 : (value >= 3 ? 3 : value);
}

int fontScaleFor(int percent, int textMode)
{
    return std::clamp(percent, textMode == 1 ? 50 : 90, 200);
}

int defaultHeightForLines(int lines)
{
    return lines <= 1 ? 52 : (lines == 2 ? 88 : 120);
}
} // namespace

MarqueeConfig MarqueeSettings::load()
{
    AppSettingsStore::ensureInitialized();
    const MarqueeConfig d;
    MarqueeConfig c;
    c.enabled = readBool("Enabled", d.enabled);
    c.lineCount = std::clamp(readInt("LineCount", d.lineCount), 1, 3);
    c.scrollSpeed = threeWay(readInt("ScrollSpeed", d.scrollSpeed));
    c.alwaysOnTop = readBool("AlwaysOnTop", d.alwaysOnTop);
    c.edge = readInt("Edge", d.edge) == 1 ? 1 : 0;
    c.widthPreset = fourWay(readInt("WidthPreset", d.widthPreset));
    c.customWidth = std::clamp(readInt("CustomWidth", d.customWidth), 300, 1600);
    c.saveGeometry = readBool("SaveGeometry", d.saveGeometry);
    c.hasSavedGeometry = readBool("HasSavedGeometry", d.hasSavedGeometry);
    c.posX = readInt("PosX", d.posX);
    c.posY = readInt("PosY", d.posY);
    c.width = readInt("Width", d.width);
    c.height = readInt("Height", defaultHeightForLines(c.lineCount));
    c.screenName = readString("ScreenName");
    c.showBorder = readBool("ShowBorder", d.showBorder);
    c.borderThickness = std::clamp(readInt("BorderThickness", d.borderThickness), 0, 10);
    c.roundedCorners = readBool("RoundedCorners", d.roundedCorners);
    c.cornerRadius = std::clamp(readInt("CornerRadius", d.cornerRadius), 0, 40);
    c.textMode = readInt("TextMode", d.textMode) == 1 ? 1 : 0;
    c.fontFamily = readString("FontFamily");
    c.heightMode = readInt("HeightMode", d.heightMode) == 1 ? 1 : 0;
    c.backgroundMode = threeWay(readInt("BackgroundMode", d.backgroundMode));
    c.backgroundImagePath = readString("BackgroundImagePath");
    c.builtInBackgroundId = marqueeNormalizeBuiltInBackgroundId(readString("BuiltInBackgroundId"));
    c.backgroundSource = readInt("BackgroundSource", d.backgroundSource) == 1 ? 1 : 0;
    marqueeNormalizeBackgroundSelection(&c);
    c.imageFit = fourWay(readInt("ImageFit", d.imageFit));
    c.backgroundOpacityPercent = std::clamp(readInt("BackgroundOpacityPercent", d.backgroundOpacityPercent), 0, 100);
    c.fontScalePercent = fontScaleFor(readInt("FontScalePercent", d.fontScalePercent), c.textMode);
    c.textColor = readColor("TextColor", d.textColor);
    c.backgroundColor = readColor("BackgroundColor", d.backgroundColor);
    c.borderColor = readColor("BorderColor", d.borderColor);
    c.highlightNumbers = readBool("HighlightNumbers", d.highlightNumbers);
    c.numberColor = readColor("NumberColor", d.numberColor);
    c.highlightPcNames = readBool("HighlightPcNames", d.highlightPcNames);
    c.pcNameColor = readColor("PcNameColor", d.pcNameColor);
    c.highlightFileNames = readBool("HighlightFileNames", d.highlightFileNames);
    c.fileNameColor = readColor("FileNameColor", d.fileNameColor);
    c.highlightFolderNames = readBool("HighlightFolderNames", d.highlightFolderNames);
    c.folderNameColor = readColor("FolderNameColor", d.folderNameColor);
    c.highlightWarnings = readBool("HighlightWarnings", d.highlightWarnings);
    c.warningColor = readColor("WarningColor", d.warningColor);
    return c;
}

void MarqueeSettings::save(const MarqueeConfig &config)
{
    AppSettingsStore::setValue(key("Enabled"), config.enabled);
    AppSettingsStore::setValue(key("LineCount"), std::clamp(config.lineCount, 1, 3));
    AppSettingsStore::setValue(key("ScrollSpeed"), config.scrollSpeed);
    AppSettingsStore::setValue(key("AlwaysOnTop"), config.alwaysOnTop);
    AppSettingsStore::setValue(key("Edge"), config.edge);
    AppSettingsStore::setValue(key("WidthPreset"), config.widthPreset);
    AppSettingsStore::setValue(key("CustomWidth"), std::clamp(config.customWidth, 300, 1600));
    AppSettingsStore::setValue(key("SaveGeometry"), config.saveGeometry);
    saveGeometry(config);
    saveAppearance(config);
}

void MarqueeSettings::saveAppearance(const MarqueeConfig &config)
{
    const MarqueeConfig d;
    AppSettingsStore::setValue(key("ShowBorder"), config.showBorder);
    AppSettingsStore::setValue(key("BorderThickness"), std::clamp(config.borderThickness, 0, 10));
    AppSettingsStore::setValue(key("RoundedCorners"), config.roundedCorners);
    AppSettingsStore::setValue(key("CornerRadius"), std::clamp(config.cornerRadius, 0, 40));
    AppSettingsStore::setValue(key("FontScalePercent"), fontScaleFor(config.fontScalePercent, config.textMode));
    writeColor("TextColor", config.textColor, d.textColor);
    writeColor("BackgroundColor", config.backgroundColor, d.backgroundColor);
    writeColor("BorderColor", config.borderColor, d.borderColor);
    AppSettingsStore::setValue(key("TextMode"), config.textMode);
    AppSettingsStore::setValue(key("FontFamily"), config.fontFamily);
    AppSettingsStore::setValue(key("HeightMode"), config.heightMode);
    AppSettingsStore::setValue(key("BackgroundMode"), config.backgroundMode);
    AppSettingsStore::setValue(key("BackgroundSource"), config.backgroundSource);
    AppSettingsStore::setValue(key("BuiltInBackgroundId"), marqueeNormalizeBuiltInBackgroundId(config.builtInBackgroundId));
    AppSettingsStore::setValue(key("BackgroundImagePath"), config.backgroundImagePath);
    AppSettingsStore::setValue(key("ImageFit"), config.imageFit);
    AppSettingsStore::setValue(key("BackgroundOpacityPercent"), std::clamp(config.backgroundOpacityPercent, 0, 100));
    AppSettingsStore::setValue(key("HighlightNumbers"), config.highlightNumbers);
    writeColor("NumberColor", config.numberColor, d.numberColor);
    AppSettingsStore::setValue(key("HighlightPcNames"), config.highlightPcNames);
    writeColor("PcNameColor", config.pcNameColor, d.pcNameColor);
    AppSettingsStore::setValue(key("HighlightFileNames"), config.highlightFileNames);
    writeColor("FileNameColor", config.fileNameColor, d.fileNameColor);
    AppSettingsStore::setValue(key("HighlightFolderNames"), config.highlightFolderNames);
    writeColor("FolderNameColor", config.folderNameColor, d.folderNameColor);
    AppSettingsStore::setValue(key("HighlightWarnings"), config.highlightWarnings);
    writeColor("WarningColor", config.warningColor, d.warningColor);
}

void MarqueeSettings::saveGeometry(const MarqueeConfig &config)
{
    AppSettingsStore::setValue(key("HasSavedGeometry"), config.hasSavedGeometry);
    AppSettingsStore::setValue(key("PosX"), config.posX);
    AppSettingsStore::setValue(key("PosY"), config.posY);
    AppSettingsStore::setValue(key("Width"), config.width);
    AppSettingsStore::setValue(key("Height"), config.height);
    AppSettingsStore::setValue(key("ScreenName"), config.screenName);
}

void MarqueeSettings::clearGeometry(MarqueeConfig *config)
{
    if (!config)
        return;
    config->hasSavedGeometry = false;
    config->posX = 0;
    config->posY = 0;
    config->width = marqueePresetWidth(*config);
    config->height = marqueeAutoBoardHeight(*config);
    config->screenName.clear();
    saveGeometry(*config);
}

bool MarqueeSettings::enabled()
{
    return load().enabled;
}

int MarqueeSettings::lineCount()
{
    return load().lineCount;
}

int marqueePresetWidth(const MarqueeConfig &config)
{
    switch (config.widthPreset) {
    case 0:
        return 480;
    case 2:
        return 1100;
    case 3:
        return config.customWidth <= 0 ? 800 : std::clamp(config.customWidth, 300, 1600);
    default:
        return 800;
    }
}

int marqueeAutoBoardHeight(const MarqueeConfig &config)
{
    MarqueeConfig automatic = config;
    automatic.heightMode = 0;
    return MarqueeBoardGeometry::effectiveHeight(automatic, 1.0);
}
