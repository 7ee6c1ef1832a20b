#pragma once

#include "app/IconLocation.h"
#include "app/IconSetInfo.h"

#include <QColor>
#include <QFont>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The process-wide appearance service: colour themes with their palettes,
// font CSS, the theme and per-window style sheets under "themes" beside the
// executable, and the icon sets under "themes/icons" with their fallback
// chains and the themed icon lookup. GUI thread only.
//
// The folder "themes" can be replaced for development runs with the
// environment variable PELMORA_THEMES_DIR; the current directory is never
// searched.
class ThemeManager : public QObject
{
    Q_OBJECT
public:
    struct PaletteColors
    {
        QColor window;
        QColor base;
        QColor alternateBase;
        QColor text;
        QColor highlight;
        QColor highlightedText;
        QColor inactiveHighlight;
        QColor inactiveHighlightedText;
        QColor disabledText;
        QColor secondaryText;
    };

    enum Theme { DefaultIconTheme = 0, CustomIconTheme = 1 };

    static ThemeManager *instance();
    ~ThemeManager() override;

    // --- colour themes and style sheets ---
    QString colorTheme() const { return m_currentColorTheme; }
    QString iconTheme() const { return m_currentIconTheme; }
    QString fontColor() const { return m_currentFontColor; }
    void setColorTheme(const QString &id);
    void setBaseFont(const QFont &font);
    void setFontColor(const QString &color);
    PaletteColors paletteColors() const;
    static PaletteColors paletteColorsFor(const QString &colorThemeId);
    void applyApplicationPalette() const;
    QString buildFontCss() const;
    QString resolveWidgetStyleFilePath(const QString &stem) const;
    QString resolveThemeFilePath(const QString &themeName) const;
    bool applyTheme();
    QString widgetStyleSheet(const QString &name) const;
    void applyWidgetStyleSheet(QWidget *widget, const QString &name) const;
    bool loadTheme(const QString &name);
    bool loadTheme(Theme theme);

    static QString normalizedColorTheme(const QString &id);
    // The folders searched for style sheets and icon sets, in order.
    static QStringList themesDirectories();

    // --- icon sets ---
    static QString canonicalIconThemeId(const QString &id);
    static bool isReservedIconSetId(const QString &id);
    static QString defaultDisplayNameForSet(const QString &id);
    static QString userIconSetsRoot();

    QString iconsRoot() const;
    void setIconRootOverride(const QString &path);
    QString iconSetDirectory(const QString &id) const;
    bool iconSetHasIcons(const QString &id) const;
    IconSetInfo readIconSetManifest(const QString &directory, const QString &id) const;
    QList<IconSetInfo> availableIconSets() const;
    QStringList iconSetSearchChain(const QString &id) const;
    QString resolvedUsableIconThemeId(const QString &id) const;
    void setIconTheme(const QString &id);
    QString currentThemeName() const { return m_currentIconTheme; }
    Theme currentTheme() const;
    static QString themeNameFromEnum(Theme theme);

    // --- themed icons ---
    static QString iconLocationPath(IconLocation location);
    static QStringList knownIconCategories();
    static QStringList iconFileExtensions();
    static QString genericFileKind(const QString &suffix);

    QString resolveIconFilePath(const QString &category, const QString &key) const;
    QString resolvedIconFilePath(IconLocation location, const QString &key) const;
    QString resolvedIconFilePath(const QString &name) const;
    QIcon loadIconFromFile(const QString &path) const;
    QIcon themedIcon(const QString &name, const QIcon &fallback) const;
    QIcon themedIcon(IconLocation location, const QString &key, const QIcon &fallback) const;
    QIcon themedSidebarItemIcon(const QString &key, const QIcon &fallback) const;
    QIcon themedFirstExisting(const QStringList &names, const QIcon &fallback) const;
    QIcon themedPanelIcon(const QString &group, const QString &key, const QIcon &fallback) const;
    QIcon themedFileItemIcon(const QFileInfo &info, const QIcon &fallback) const;
    // As above, with the fallback made only when the set has no icon (the
    // platform's file icons are costly to build).
    QIcon themedFileItemIcon(const QFileInfo &info, const std::function<QIcon()> &fallback) const;
    void clearIconCache();

    bool iconThemeLoggingEnabled() const;
    void logIconTheme(const QString &message) const;

    // Files and folders probed by the icon lookup since start; lets tests and
    // benchmarks see that cached requests never touch the file system.
    quint64 iconFileProbeCount() const { return m_fileProbes; }

signals:
    void themeChanged(const QString &name);

private:
    explicit ThemeManager(QObject *parent = nullptr);

    // One resolved request: the file found (empty: the set has none), and
    // the icon made from it once asked for.
    struct IconCacheEntry
    {
        QString path;
        QIcon icon;
        bool loaded = false;
    };

    bool probeExists(const QString &path) const;
    bool probeIsDir(const QString &path) const;
    QString iconSetFolderName(const QString &id) const;
    QString findInSet(const QString &root, const QString &set, const QStringList &categories,
                      const QString &key) const;
    IconCacheEntry &cachedResolution(const QString &category, const QString &key) const;
    std::optional<QIcon> cachedIcon(const QString &category, const QString &key) const;
    std::optional<QIcon> themedFileItemIconIfAny(const QFileInfo &info) const;
    const QList<QPair<QString, QString>> &standardPlaces() const;
    static void splitName(const QString &name, QString *category, QString *key);

    QString m_currentColorTheme;
    QString m_currentIconTheme;
    QString m_currentFontColor;
    QString m_themeSheetText;
    QString m_themeSheetPath;
    QFont m_baseFont;
    bool m_hasBaseFont = false;
    QString m_iconRootOverride;
    mutable QString m_cachedIconsRoot;
    mutable std::unique_ptr<QHash<QString, IconCacheEntry>> m_iconCache;
    mutable QHash<QString, QString> m_widgetSheetCache;
    // Id -> folder name on disk, read once per icons root.
    mutable std::optional<QHash<QString, QString>> m_setFolders;
    mutable std::optional<QList<QPair<QString, QString>>> m_standardPlaces;
    mutable quint64 m_fileProbes = 0;
};
