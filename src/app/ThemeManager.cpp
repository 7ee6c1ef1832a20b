#include "app/ThemeManager.h"

#include "app/AppDataPaths.h"
#include "app/IconMetrics.h"
#include "app/JsonFileIO.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QWidget>
#include <QtDebug>

#include <algorithm>

namespace {
const QString LightId = QStringLiteral("light");
const QString DefaultSetId = QStringLiteral("default");
constexpr qint64 ManifestMaxBytes = 256 * 1024;

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

const QRegularExpression &customIdPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^custom([0-9]+)$"));
    return pattern;
}

// A quoted CSS string value: backslashes and quotes escaped, control
// characters dropped, so a font family can never end the rule early.
QString cssQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c.category() == QChar::Other_Control)
            continue;
        out += c;
    }
    return out;
}
} // namespace

ThemeManager::ThemeManager(QObject *parent)
    : QObject(parent)
    , m_currentColorTheme(LightId)
    , m_currentIconTheme(DefaultSetId)
{
}

ThemeManager::~ThemeManager() = default;

ThemeManager *ThemeManager::instance()
{
    static ThemeManager *const manager = [] {
        static ThemeManager instance;
        // Cached icons hold pixmaps: let them go while the application
        // object still exists, not at process exit after it.
        qAddPostRoutine([] { ThemeManager::instance()->clearIconCache(); });
        return &instance;
    }();
    return manager;
}

// ---------------------------------------------------------------------------
// Colour themes

QString ThemeManager::normalizedColorTheme(const QString &id)
{
    const QString s = id.trimmed().toLower();
    if (s == QLatin1String("dark") || s == QLatin1String("navy") || s == QLatin1String("forest")
        || s == QLatin1String("sepia"))
        return s;
    return LightId;
}

void ThemeManager::setColorTheme(const QString &id)
{
    m_currentColorTheme = normalizedColorTheme(id);
    m_widgetSheetCache.clear();
    m_themeSheetPath.clear();
    m_themeSheetText.clear();
}

void ThemeManager::setBaseFont(const QFont &font)
{
    m_baseFont = font;
    m_hasBaseFont = true;
}

void ThemeManager::setFontColor(const QString &color)
{
    m_currentFontColor = color.trimmed();
}

ThemeManager::PaletteColors ThemeManager::paletteColorsFor(const QString &colorThemeId)
{
    struct Row
    {
        const char *id;
        const char *colors[10];
    };
    static const Row rows[] = {
        {"light", {"#F0F0F0", "#FFFFFF", "#F5F5F5", "#202020", "#2F6FBB", "#FFFFFF", "#7FA6CF", "#FFFFFF", "#9A9A9A", "#5A5A5A"}},
        {"dark", {"#282828", "#181818", "#252526", "#E6E6E6", "#0E639C", "#FFFFFF", "#35566D", "#FFFFFF", "#888888", "#AAAAAA"}},
        {"navy", {"#1E293B", "#0F172A", "#111A2E", "#E2E8F0", "#1D4ED8", "#FFFFFF", "#1E3A5F", "#FFFFFF", "#64748B", "#94A3B8"}},
        {"forest", {"#1F331F", "#0F1A0F", "#142214", "#E2EDE2", "#2E7D32", "#FFFFFF", "#1E4D22", "#FFFFFF", "#6B8F6B", "#A5D6A7"}},
        {"sepia", {"#EAE2B7", "#FAF6EB", "#F4EBD0", "#3D341F", "#6B5428", "#FFFFFF", "#8F7B53", "#FFFFFF", "#8A7D5C", "#5C4E33"}},
    };
    const QString id = normalizedColorTheme(colorThemeId);
    const Row *row = &rows[0];
    for (const Row &r : rows) {
        if (id == QLatin1String(r.id))
            row = &r;
    }
    auto c = [row](int i) { return QColor::fromString(QLatin1String(row->colors[i])); };
    return PaletteColors{c(0), c(1), c(2), c(3), c(4), c(5), c(6), c(7), c(8), c(9)};
}

ThemeManager::PaletteColors ThemeManager::paletteColors() const
{
    return paletteColorsFor(m_currentColorTheme);
}

void ThemeManager::applyApplicationPalette() const
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const PaletteColors colors = paletteColors();
    QColor textColor = colors.text;
    if (!m_currentFontColor.isEmpty()) {
        const QColor user = QColor::fromString(m_currentFontColor);
        if (user.isValid())
            textColor = user;
    }
    QPalette palette = QApplication::palette();
    auto all = [&palette](QPalette::ColorRole role, const QColor &color) {
        palette.setBrush(QPalette::All, role, QBrush(color));
    };
    all(QPalette::Window, colors.window);
    all(QPalette::Base, colors.base);
    all(QPalette::AlternateBase, colors.alternateBase);
    all(QPalette::Text, textColor);
    all(QPalette::WindowText, textColor);
    all(QPalette::Button, colors.window);
    all(QPalette::ButtonText, colors.text);
    all(QPalette::ToolTipBase, colors.base);
    all(QPalette::ToolTipText, colors.text);
    all(QPalette::PlaceholderText, colors.secondaryText);
    all(QPalette::Highlight, colors.highlight);
    all(QPalette::HighlightedText, colors.highlightedText);
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush(colors.inactiveHighlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush(colors.inactiveHighlightedText));
    palette.setBrush(QPalette::Disabled, QPalette::Text, QBrush(colors.disabledText));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(colors.disabledText));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(colors.disabledText));
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, QBrush(colors.highlightedText));
    QApplication::setPalette(palette);
}

QString ThemeManager::buildFontCss() const
{
    if (!m_hasBaseFont)
        return QString();
    const QString family = m_baseFont.family().trimmed();
    if (family.isEmpty())
        return QString();
    QString css = QStringLiteral("QWidget{font-family:\"%1\";").arg(cssQuoted(family));
    if (m_baseFont.pointSizeF() > 0)
        css += QStringLiteral("font-size:%1pt;").arg(m_baseFont.pointSizeF());
    css += QStringLiteral("}\n");
    // Only a colour that parses enters the sheet, and only in its own
    // normalised form: nothing a setting holds can add style rules.
    if (!m_currentFontColor.isEmpty()) {
        const QColor color = QColor::fromString(m_currentFontColor);
        if (color.isValid())
            css += QStringLiteral("QLabel, QGroupBox, QCheckBox, QRadioButton { color: %1; }\n").arg(color.name());
    }
    return css;
}

QStringList ThemeManager::themesDirectories()
{
    const QString overrideDir = qEnvironmentVariable("PELMORA_THEMES_DIR").trimmed();
    if (!overrideDir.isEmpty())
        return {QDir::cleanPath(overrideDir)};
    const QString appDir = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(appDir + QStringLiteral("/themes")),
            QDir::cleanPath(appDir + QStringLiteral("/../themes"))};
}

QString ThemeManager::resolveWidgetStyleFilePath(const QString &stem) const
{
    const QStringList bases = themesDirectories();
    QStringList relative;
    if (m_currentColorTheme != LightId)
        relative << QStringLiteral("%1/%2.qss").arg(m_currentColorTheme, stem);
    if (m_currentColorTheme == QLatin1String("navy") || m_currentColorTheme == QLatin1String("forest"))
        relative << QStringLiteral("dark/%1.qss").arg(stem);
    relative << QStringLiteral("%1.qss").arg(stem);
    for (const QString &rel : relative) {
        for (const QString &base : bases) {
            const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + rel);
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return QString();
}

QString ThemeManager::resolveThemeFilePath(const QString &themeName) const
{
    const QString stem = themeName == LightId ? QStringLiteral("default") : themeName;
    return resolveWidgetStyleFilePath(stem);
}

bool ThemeManager::applyTheme()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    const QString path = resolveThemeFilePath(m_currentColorTheme);
    qInfo().noquote() << QStringLiteral("Theme requested: %1").arg(m_currentColorTheme);
    qInfo().noquote() << QStringLiteral("Theme QSS: %1").arg(path.isEmpty() ? QStringLiteral("<none>") : path);
    if (path != m_themeSheetPath || m_themeSheetText.isEmpty()) {
        m_themeSheetPath.clear();
        m_themeSheetText.clear();
        if (!path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                m_themeSheetText = QString::fromUtf8(file.readAll());
                m_themeSheetPath = path;
            }
        }
    }
    qInfo().noquote() << QStringLiteral("Theme loaded: %1")
                             .arg(m_themeSheetText.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
    applyApplicationPalette();
    const QString sheet = buildFontCss() + m_themeSheetText;
    if (sheet != app->styleSheet()) {
        app->setStyleSheet(QString());
        app->setStyleSheet(sheet);
    }
    emit themeChanged(m_currentColorTheme);
    return true;
}

QString ThemeManager::widgetStyleSheet(const QString &name) const
{
    const QString key = m_currentColorTheme + QLatin1Char('/') + name;
    const auto it = m_widgetSheetCache.constFind(key);
    if (it != m_widgetSheetCache.constEnd())
        return it.value();
    const QString path = resolveWidgetStyleFilePath(name);
    const QString text = path.isEmpty() ? QString() : readTextFile(path);
    m_widgetSheetCache.insert(key, text);
    return text;
}

void ThemeManager::applyWidgetStyleSheet(QWidget *widget, const QString &name) const
{
    if (!widget)
        return;
    const QString sheet = widgetStyleSheet(name);
    if (sheet != widget->styleSheet())
        widget->setStyleSheet(sheet);
}

bool ThemeManager::loadTheme(const QString &name)
{
    const QString s = name.trimmed().toLower();
    if (s.isEmpty())
        return false;
    if (s == LightId || normalizedColorTheme(s) != LightId) {
        setColorTheme(s);
        emit themeChanged(m_currentColorTheme);
        return true;
    }
    setIconTheme(s);
    emit themeChanged(m_currentIconTheme);
    return true;
}

bool ThemeManager::loadTheme(Theme theme)
{
    setIconTheme(themeNameFromEnum(theme));
    emit themeChanged(m_currentIconTheme);
    return true;
}

// ---------------------------------------------------------------------------
// Icon sets

QString ThemeManager::canonicalIconThemeId(const QString &id)
{
    const QString s = id.trimmed().toLower();
    if (s.isEmpty())
        return DefaultSetId;
    if (s == QLatin1String("original") || s == QLatin1String("dark"))
        return QStringLiteral("custom1");
    for (const QChar c : s) {
        const ushort u = c.unicode();
        const bool asciiOk = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                             || u == '-';
        const bool otherOk = u > 127 && (c.isLetter() || c.isNumber());
        if (!asciiOk && !otherOk)
            return DefaultSetId;
    }
    return s;
}

bool ThemeManager::isReservedIconSetId(const QString &id)
{
    return id.compare(QLatin1String("original"), Qt::CaseInsensitive) == 0;
}

QString ThemeManager::defaultDisplayNameForSet(const QString &id)
{
    if (id == DefaultSetId)
        return QCoreApplication::translate("ThemeManager", "デフォルト");
    const QRegularExpressionMatch match = customIdPattern().match(id);
    if (match.hasMatch())
        return QCoreApplication::translate("ThemeManager", "カスタム%1").arg(match.captured(1));
    return id;
}

QString ThemeManager::userIconSetsRoot()
{
    return QDir(AppDataPaths::dataDirectory()).filePath(QStringLiteral("icons"));
}

bool ThemeManager::probeExists(const QString &path) const
{
    ++m_fileProbes;
    return QFileInfo::exists(path);
}

bool ThemeManager::probeIsDir(const QString &path) const
{
    ++m_fileProbes;
    return QFileInfo(path).isDir();
}

QString ThemeManager::iconsRoot() const
{
    if (!m_iconRootOverride.isEmpty())
        return m_iconRootOverride;
    if (!m_cachedIconsRoot.isEmpty() && probeIsDir(m_cachedIconsRoot))
        return m_cachedIconsRoot;
    QString root;
    for (const QString &themes : themesDirectories()) {
        const QString candidate = QDir::cleanPath(themes + QStringLiteral("/icons"));
        if (probeIsDir(candidate)) {
            root = candidate;
            break;
        }
    }
    if (root != m_cachedIconsRoot)
        const_cast<ThemeManager *>(this)->clearIconCache();
    m_cachedIconsRoot = root;
    if (!root.isEmpty()) {
        logIconTheme(QStringLiteral("iconsRoot=%1").arg(QDir::toNativeSeparators(root)));
    } else {
        logIconTheme(QStringLiteral("iconsRoot=(none) appDir=%1")
                         .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
    }
    return root;
}

void ThemeManager::setIconRootOverride(const QString &path)
{
    const QString trimmed = path.trimmed();
    m_iconRootOverride = trimmed.isEmpty() ? QString() : QDir::cleanPath(trimmed);
    m_cachedIconsRoot.clear();
    clearIconCache();
}

QString ThemeManager::iconSetFolderName(const QString &id) const
{
    // Set ids are folder names trimmed and lower-cased; on a case-sensitive
    // file system the folder keeps its own spelling, so map id -> folder.
    if (!m_setFolders) {
        // iconsRoot() may drop the caches when the root moved: ask it first.
        const QString root = iconsRoot();
        QHash<QString, QString> folders;
        if (!root.isEmpty()) {
            ++m_fileProbes;
            const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &name : names) {
                const QString setId = name.trimmed().toLower();
                if (setId.isEmpty())
                    continue;
                // The exact spelling wins over another folder of the same id.
                if (!folders.contains(setId) || name == setId)
                    folders.insert(setId, name);
            }
        }
        m_setFolders = std::move(folders);
    }
    return m_setFolders->value(id, id);
}

QString ThemeManager::iconSetDirectory(const QString &id) const
{
    const QString root = iconsRoot();
    const QString canonical = canonicalIconThemeId(id);
    if (root.isEmpty() || canonical.isEmpty())
        return QString();
    return QDir::cleanPath(root + QLatin1Char('/') + iconSetFolderName(canonical));
}

bool ThemeManager::iconSetHasIcons(const QString &id) const
{
    const QString dir = iconSetDirectory(id);
    if (dir.isEmpty() || !probeIsDir(dir))
        return false;
    const QStringList extensions = iconFileExtensions();
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++m_fileProbes;
        if (extensions.contains(it.fileInfo().suffix().toLower()))
            return true;
    }
    return false;
}

IconSetInfo ThemeManager::readIconSetManifest(const QString &directory, const QString &id) const
{
    IconSetInfo info;
    info.id = id;
    info.displayName = defaultDisplayNameForSet(id);
    info.fallback = id == DefaultSetId ? QString() : DefaultSetId;
    info.directory = QDir::cleanPath(directory);

    const QString path = QDir(directory).filePath(QStringLiteral("manifest.json"));
    ++m_fileProbes;
    if (!QFileInfo(path).isFile())
        return info;
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(path, JsonFileIO::Root::Object, ManifestMaxBytes,
                                                           JsonFileIO::BrokenCopy::Skip);
    if (!loaded.ok())
        return info;
    const QJsonObject manifest = loaded.object();

    const QString manifestId = manifest.value(QStringLiteral("id")).toString().trimmed().toLower();
    const QString manifestCanonical = manifestId.isEmpty() ? QString() : canonicalIconThemeId(manifestId);
    const bool foreignManifest = !manifestId.isEmpty() && manifestCanonical != id;
    if (foreignManifest) {
        qWarning().noquote()
            << QStringLiteral("[IconTheme] manifest id \"%1\" differs from directory id \"%2\"").arg(manifestId, id);
    }
    const QString name = manifest.value(QStringLiteral("name")).toString().trimmed();
    const QString defaultName = defaultDisplayNameForSet(id);
    if (name.isEmpty())
        info.displayName = defaultName;
    else if (foreignManifest && name == defaultDisplayNameForSet(manifestCanonical))
        info.displayName = defaultName;
    else
        info.displayName = name;

    if (manifest.contains(QStringLiteral("fallback"))) {
        info.fallback = manifest.value(QStringLiteral("fallback")).toString().trimmed().toLower();
        if (info.fallback == id)
            info.fallback.clear();
    }
    return info;
}

QList<IconSetInfo> ThemeManager::availableIconSets() const
{
    QList<IconSetInfo> result;
    const QString root = iconsRoot();
    if (root.isEmpty())
        return result;

    QHash<QString, QString> folderOf;
    bool hasDefault = false;
    QStringList customs;
    QStringList others;
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString id = name.trimmed().toLower();
        if (id.isEmpty() || isReservedIconSetId(id) || canonicalIconThemeId(id) != id || folderOf.contains(id))
            continue;
        if (!iconSetHasIcons(id))
            continue;
        folderOf.insert(id, iconSetFolderName(id));
        if (id == DefaultSetId)
            hasDefault = true;
        else if (customIdPattern().match(id).hasMatch())
            customs << id;
        else
            others << id;
    }
    auto customNumber = [](const QString &id) {
        bool ok = false;
        const int n = customIdPattern().match(id).captured(1).toInt(&ok);
        return ok ? n : 0;
    };
    std::sort(customs.begin(), customs.end(), [&](const QString &a, const QString &b) {
        const int na = customNumber(a);
        const int nb = customNumber(b);
        return na != nb ? na < nb : a < b;
    });
    std::sort(others.begin(), others.end());

    QStringList order;
    if (hasDefault)
        order << DefaultSetId;
    order << customs << others;
    for (const QString &id : order) {
        const QString folder = folderOf.value(id);
        const QString directory = QDir::cleanPath(root + QLatin1Char('/') + folder);
        IconSetInfo info = readIconSetManifest(directory, id);
        info.id = id;
        info.directory = directory;
        info.displayName = folder.isEmpty() ? id : folder;
        result << info;
    }
    return result;
}

QStringList ThemeManager::iconSetSearchChain(const QString &id) const
{
    QStringList chain;
    QSet<QString> visited;
    QString current = canonicalIconThemeId(id);
    const QString root = iconsRoot();
    while (!current.isEmpty() && !visited.contains(current)) {
        visited.insert(current);
        chain << current;
        if (current == DefaultSetId)
            break;
        QString next = DefaultSetId;
        if (!root.isEmpty()) {
            const IconSetInfo info = readIconSetManifest(iconSetDirectory(current), current);
            if (!info.fallback.isEmpty())
                next = canonicalIconThemeId(info.fallback);
        }
        if (next == current || visited.contains(next)) {
            if (!visited.contains(DefaultSetId))
                chain << DefaultSetId;
            break;
        }
        current = next;
    }
    if (!chain.contains(DefaultSetId))
        chain << DefaultSetId;
    return chain;
}

QString ThemeManager::resolvedUsableIconThemeId(const QString &id) const
{
    const QString canonical = canonicalIconThemeId(id);
    if (iconsRoot().isEmpty() || canonical == DefaultSetId)
        return canonical;
    return iconSetHasIcons(canonical) ? canonical : DefaultSetId;
}

void ThemeManager::setIconTheme(const QString &id)
{
    const QString usable = resolvedUsableIconThemeId(id);
    if (usable == m_currentIconTheme)
        return;
    m_currentIconTheme = usable;
    clearIconCache();
    emit themeChanged(usable);
}

ThemeManager::Theme ThemeManager::currentTheme() const
{
    return m_currentIconTheme == DefaultSetId ? DefaultIconTheme : CustomIconTheme;
}

QString ThemeManager::themeNameFromEnum(Theme theme)
{
    return theme == CustomIconTheme ? QStringLiteral("custom1") : DefaultSetId;
}

// ---------------------------------------------------------------------------
// Themed icons

QString ThemeManager::iconLocationPath(IconLocation location)
{
    switch (location) {
    case IconLocation::MainWindowTopToolbar:
        return QStringLiteral("main-window/top-toolbar");
    case IconLocation::MainWindowLeftSidebar:
        return QStringLiteral("main-window/left-sidebar");
    case IconLocation::FilePanelToolbar:
        return QStringLiteral("file-panel/toolbar");
    case IconLocation::AuxiliaryPanel:
        return QStringLiteral("auxiliary-panel");
    default:
        return QStringLiteral("common");
    }
}

QStringList ThemeManager::knownIconCategories()
{
    return {QStringLiteral("main-window/top-toolbar"), QStringLiteral("main-window/left-sidebar"),
            QStringLiteral("file-panel/toolbar"),      QStringLiteral("auxiliary-panel"),
            QStringLiteral("common"),                  QStringLiteral("file-items/devices"),
            QStringLiteral("file-items/places"),       QStringLiteral("file-items/folders"),
            QStringLiteral("file-items/files"),        QStringLiteral("file-items/extensions")};
}

QStringList ThemeManager::iconFileExtensions()
{
    return {QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("jpg"), QStringLiteral("jpeg")};
}

QString ThemeManager::genericFileKind(const QString &suffix)
{
    const QString s = suffix.trimmed().toLower();
    if (s.isEmpty())
        return QString();
    // Tested in this order; the first kind listing the suffix decides.
    static const struct
    {
        const char *kind;
        const char *suffixes;
    } kinds[] = {
        {"image", " png jpg jpeg gif bmp webp ico tif tiff svg "},
        {"video", " mp4 avi mkv mov wmv webm m4v ts "},
        {"audio", " mp3 wav flac aac ogg wma m4a "},
        {"pdf", " pdf "},
        {"archive", " zip 7z rar tar gz tgz bz2 xz "},
        {"executable", " exe bat cmd msi com scr "},
        {"text", " txt md log ini json xml csv html htm css cpp h hpp c cc cs java py js "},
    };
    const QString needle = QLatin1Char(' ') + s + QLatin1Char(' ');
    for (const auto &entry : kinds) {
        if (QLatin1String(entry.suffixes).contains(needle))
            return QString::fromLatin1(entry.kind);
    }
    return QString();
}

void ThemeManager::splitName(const QString &name, QString *category, QString *key)
{
    const QString trimmed = name.trimmed();
    const int slash = int(trimmed.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0) {
        *category = trimmed.left(slash);
        *key = trimmed.mid(slash + 1);
    } else {
        category->clear();
        *key = trimmed;
    }
}

QString ThemeManager::findInSet(const QString &root, const QString &set, const QStringList &categories,
                                const QString &key) const
{
    if (set.trimmed().isEmpty())
        return QString();
    const QString folder = iconSetFolderName(set);
    const QStringList extensions = iconFileExtensions();
    for (const QString &category : categories) {
        if (category.trimmed().isEmpty())
            continue;
        QStringList found;
        for (const QString &ext : extensions) {
            const QString candidate = QStringLiteral("%1/%2/%3/%4.%5").arg(root, folder, category, key, ext);
            if (probeExists(candidate))
                found << candidate;
        }
        if (found.isEmpty())
            continue;
        if (found.size() > 1 && iconThemeLoggingEnabled()) {
            QStringList names;
            for (const QString &f : std::as_const(found))
                names << QFileInfo(f).fileName();
            logIconTheme(QStringLiteral("Multiple icon files found for %1/%2/%3: %4 Using: %5")
                             .arg(set, category, key, names.join(QLatin1Char(' ')), names.constFirst()));
        }
        return QDir::cleanPath(found.constFirst());
    }
    return QString();
}

QString ThemeManager::resolveIconFilePath(const QString &categoryArg, const QString &keyArg) const
{
    const QString key = keyArg.trimmed();
    if (key.isEmpty() || key.contains(QLatin1Char('.')) || key.contains(QLatin1Char('\\'))
        || key.contains(QLatin1Char('/')))
        return QString();
    const QString root = iconsRoot();
    if (root.isEmpty())
        return QString();
    const QString category = categoryArg.trimmed();
    // A category is a relative folder inside the set; ".." could leave it.
    if (category.split(QLatin1Char('/')).contains(QStringLiteral("..")) || category.startsWith(QLatin1Char('/')))
        return QString();
    const QStringList categories = category.isEmpty() ? knownIconCategories() : QStringList{category};
    const QStringList chain = iconSetSearchChain(m_currentIconTheme);
    const QString label = category.isEmpty() ? key : category + QLatin1Char('/') + key;

    QString path = findInSet(root, chain.constFirst(), categories, key);
    if (path.isEmpty()) {
        logIconTheme(QStringLiteral("%1/%2 not found").arg(m_currentIconTheme, label));
        for (int i = 1; i < chain.size() && path.isEmpty(); ++i) {
            path = findInSet(root, chain.at(i), categories, key);
            if (!path.isEmpty())
                logIconTheme(QStringLiteral("fallback -> %1/%2 (%3)").arg(chain.at(i), label, QFileInfo(path).fileName()));
        }
    }
    if (path.isEmpty() && !(categories.size() == 1 && categories.constFirst() == QLatin1String("common"))) {
        for (const QString &set : chain) {
            path = findInSet(root, set, {QStringLiteral("common")}, key);
            if (!path.isEmpty()) {
                if (set != m_currentIconTheme)
                    logIconTheme(QStringLiteral("fallback -> %1/common/%2 (%3)").arg(set, key, QFileInfo(path).fileName()));
                break;
            }
        }
    }
    if (!path.isEmpty()) {
        logIconTheme(QStringLiteral("set=%1 key=%2 resolved=%3")
                         .arg(m_currentIconTheme, label, QDir::toNativeSeparators(path)));
    }
    return path;
}

ThemeManager::IconCacheEntry &ThemeManager::cachedResolution(const QString &category, const QString &key) const
{
    const QString cacheKey = m_currentIconTheme + QLatin1Char('|') + category + QLatin1Char('|') + key;
    if (m_iconCache) {
        auto it = m_iconCache->find(cacheKey);
        if (it != m_iconCache->end())
            return it.value();
    }
    // Resolving may drop the cache (a moved icons root): create it after.
    IconCacheEntry entry;
    entry.path = resolveIconFilePath(category, key);
    if (!m_iconCache)
        m_iconCache = std::make_unique<QHash<QString, IconCacheEntry>>();
    return m_iconCache->insert(cacheKey, entry).value();
}

std::optional<QIcon> ThemeManager::cachedIcon(const QString &category, const QString &key) const
{
    IconCacheEntry &entry = cachedResolution(category, key);
    if (entry.path.isEmpty())
        return std::nullopt;
    if (!entry.loaded) {
        entry.icon = loadIconFromFile(entry.path);
        entry.loaded = true;
        // A file that yields no icon at all counts as missing.
        if (entry.icon.isNull())
            entry.path.clear();
    }
    if (entry.path.isEmpty())
        return std::nullopt;
    return entry.icon;
}

QString ThemeManager::resolvedIconFilePath(IconLocation location, const QString &key) const
{
    return resolveIconFilePath(iconLocationPath(location), key);
}

QString ThemeManager::resolvedIconFilePath(const QString &name) const
{
    QString category;
    QString key;
    splitName(name, &category, &key);
    return resolveIconFilePath(category, key);
}

QIcon ThemeManager::loadIconFromFile(const QString &path) const
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("svg"))
        return QIcon(path);
    const QImage image(path);
    if (!image.isNull() && iconThemeLoggingEnabled()) {
        const QString native = QDir::toNativeSeparators(path);
        if (image.hasAlphaChannel()) {
            const QRect bounds = IconMetrics::rasterOpaqueBounds(image);
            const double fill = bounds.isEmpty() ? 0.0
                                                 : double(bounds.width()) * bounds.height()
                                                       / (double(image.width()) * image.height());
            if (fill >= 0.0 && fill < 0.5) {
                logIconTheme(QStringLiteral("%1 opaque content fills %2%% of canvas (transparent padding is large; "
                                            "glyph will look small)")
                                 .arg(native, QString::number(qRound(fill * 100))));
            }
        }
        const int smaller = qMin(image.width(), image.height());
        if (smaller >= 1 && smaller <= 63) {
            logIconTheme(QStringLiteral("%1 is %2x%3; PNG/JPG of %4px or larger stay sharper on HiDPI")
                             .arg(native, QString::number(image.width()), QString::number(image.height()),
                                  QString::number(64)));
        }
    }
    QIcon icon;
    if (!image.isNull()) {
        const QPixmap pixmap = QPixmap::fromImage(image);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    if (icon.isNull())
        icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QIcon ThemeManager::themedIcon(const QString &name, const QIcon &fallback) const
{
    QString category;
    QString key;
    splitName(name, &category, &key);
    // A miss is remembered as a miss: the caller's own icon is returned, so
    // one caller's fallback is never handed to another.
    return cachedIcon(category, key).value_or(fallback);
}

QIcon ThemeManager::themedIcon(IconLocation location, const QString &key, const QIcon &fallback) const
{
    return themedIcon(iconLocationPath(location) + QLatin1Char('/') + key, fallback);
}

QIcon ThemeManager::themedSidebarItemIcon(const QString &key, const QIcon &fallback) const
{
    const QString k = key.trimmed().toLower();
    if (k.isEmpty())
        return fallback;
    return themedIcon(IconLocation::MainWindowLeftSidebar, k, fallback);
}

QIcon ThemeManager::themedFirstExisting(const QStringList &names, const QIcon &fallback) const
{
    for (const QString &name : names) {
        if (name.trimmed().isEmpty())
            continue;
        QString category;
        QString key;
        splitName(name, &category, &key);
        if (std::optional<QIcon> icon = cachedIcon(category, key))
            return *icon;
    }
    return fallback;
}

QIcon ThemeManager::themedPanelIcon(const QString &group, const QString &key, const QIcon &fallback) const
{
    const QString g = group.trimmed();
    const QString k = key.trimmed().toLower();
    if (g.isEmpty() || k.isEmpty())
        return fallback;
    return themedIcon(QStringLiteral("file-items/%1/%2").arg(g, k), fallback);
}

const QList<QPair<QString, QString>> &ThemeManager::standardPlaces() const
{
    if (!m_standardPlaces) {
        m_standardPlaces.emplace();
        const struct
        {
            QStandardPaths::StandardLocation location;
            const char *key;
        } places[] = {
            {QStandardPaths::DownloadLocation, "downloads"}, {QStandardPaths::DocumentsLocation, "documents"},
            {QStandardPaths::PicturesLocation, "pictures"},  {QStandardPaths::MusicLocation, "music"},
            {QStandardPaths::MoviesLocation, "videos"},
        };
        for (const auto &place : places) {
            const QString path = QStandardPaths::writableLocation(place.location);
            if (!path.isEmpty())
                m_standardPlaces->append({QDir::cleanPath(path), QString::fromLatin1(place.key)});
        }
    }
    return *m_standardPlaces;
}

std::optional<QIcon> ThemeManager::themedFileItemIconIfAny(const QFileInfo &info) const
{
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (info.isRoot())
        return cachedIcon(QStringLiteral("file-items/devices"), QStringLiteral("drive"));
    if (info.isDir()) {
        for (const auto &place : standardPlaces()) {
            if (path.compare(place.first, Qt::CaseInsensitive) == 0) {
                if (auto icon = cachedIcon(QStringLiteral("file-items/places"), place.second))
                    return icon;
                break;
            }
        }
        if (auto icon = cachedIcon(QStringLiteral("file-items/folders"), QStringLiteral("folder")))
            return icon;
        return cachedIcon(QStringLiteral("file-items/folders"), QStringLiteral("folder-open"));
    }
    const QString suffix = info.suffix().toLower();
    if (!suffix.isEmpty()) {
        if (auto icon = cachedIcon(QStringLiteral("file-items/extensions"), suffix))
            return icon;
        const QString kind = genericFileKind(suffix);
        if (!kind.isEmpty()) {
            if (auto icon = cachedIcon(QStringLiteral("file-items/files"), kind))
                return icon;
        }
    }
    return cachedIcon(QStringLiteral("file-items/files"), QStringLiteral("file"));
}

QIcon ThemeManager::themedFileItemIcon(const QFileInfo &info, const QIcon &fallback) const
{
    return themedFileItemIconIfAny(info).value_or(fallback);
}

QIcon ThemeManager::themedFileItemIcon(const QFileInfo &info, const std::function<QIcon()> &fallback) const
{
    if (std::optional<QIcon> icon = themedFileItemIconIfAny(info))
        return *icon;
    return fallback ? fallback() : QIcon();
}

void ThemeManager::clearIconCache()
{
    m_iconCache.reset();
    m_setFolders.reset();
    m_standardPlaces.reset();
}

bool ThemeManager::iconThemeLoggingEnabled() const
{
    return qEnvironmentVariableIntValue("PELMORA_ICON_THEME_DEBUG") != 0;
}

void ThemeManager::logIconTheme(const QString &message) const
{
    if (iconThemeLoggingEnabled())
        qInfo().noquote() << QStringLiteral("[IconTheme] ") + message;
}
