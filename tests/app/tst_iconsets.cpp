#include "TestSupport.h"

#include "app/AppActionIcons.h"
#include "app/IconMetrics.h"
#include "app/ThemeManager.h"
#include "app/ThemedFileIconProvider.h"

#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>

namespace {
// Writes a PNG whose colour identifies it in the returned icons.
bool writePng(const QString &path, const QColor &color, int size = 64, bool transparent = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(transparent ? QColor(0, 0, 0, 0) : color);
    return image.save(path, "PNG");
}

QColor colorOf(const QIcon &icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}
} // namespace

class TestIconSets : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void canonicalIds_data();
    void canonicalIds();
    void displayNames();
    void listingOrderAndFolderNames();
    void searchChains_data();
    void searchChains();
    void foreignManifestKeepsOwnName();
    void switchingSets();
    void overrideRootNeedNotExist();
    void shippedSetsAreListed();
    void resolutionAlongChain();
    void commonOnlyRequestHasNoSecondPass();
    void pngBeatsSvgWithLog();
    void missIsNotShared();
    void fileItems_data();
    void fileItems();
    void standardPlaceIgnoresCase();
    void rasterDiagnostics();
    void cachedRequestsDoNotProbe();
    void genericKinds_data();
    void genericKinds();
    void actionIcons();
    void fileIconProvider();

private:
    QString setFile(const QString &set, const QString &relative) const
    {
        return m_root->path() + QLatin1Char('/') + set + QLatin1Char('/') + relative;
    }
    void writeManifest(const QString &set, const QByteArray &json)
    {
        QDir().mkpath(m_root->path() + QLatin1Char('/') + set);
        QVERIFY(PelmoraTest::writeFile(setFile(set, QStringLiteral("manifest.json")), json));
    }
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestIconSets::init()
{
    qunsetenv("PELMORA_ICON_THEME_DEBUG");
    m_root = std::make_unique<QTemporaryDir>();
    ThemeManager *tm = ThemeManager::instance();
    tm->setIconRootOverride(m_root->path());
    tm->setIconTheme(QStringLiteral("default"));
}

void TestIconSets::cleanup()
{
    qunsetenv("PELMORA_ICON_THEME_DEBUG");
    ThemeManager::instance()->setIconRootOverride(QString());
}

void TestIconSets::canonicalIds_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Original with blanks") << QStringLiteral("  Original ") << QStringLiteral("custom1");
    QTest::newRow("DARK") << QStringLiteral("DARK") << QStringLiteral("custom1");
    QTest::newRow("two words") << QStringLiteral("my set") << QStringLiteral("default");
    QTest::newRow("dot") << QStringLiteral("set.v2") << QStringLiteral("default");
    QTest::newRow("path") << QStringLiteral("../etc") << QStringLiteral("default");
    QTest::newRow("empty") << QString() << QStringLiteral("default");
    QTest::newRow("letters digits - _") << QStringLiteral("My-Set_02") << QStringLiteral("my-set_02");
    QTest::newRow("Japanese") << QStringLiteral("和風") << QStringLiteral("和風");
}

void TestIconSets::canonicalIds()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ThemeManager::canonicalIconThemeId(input), expected);
}

void TestIconSets::displayNames()
{
    QCOMPARE(ThemeManager::defaultDisplayNameForSet(QStringLiteral("default")), QStringLiteral("デフォルト"));
    QCOMPARE(ThemeManager::defaultDisplayNameForSet(QStringLiteral("custom07")), QStringLiteral("カスタム07"));
    QCOMPARE(ThemeManager::defaultDisplayNameForSet(QStringLiteral("Custom07")), QStringLiteral("Custom07"));
    QVERIFY(ThemeManager::isReservedIconSetId(QStringLiteral("ORIGINAL")));
    QVERIFY(!ThemeManager::isReservedIconSetId(QStringLiteral(" original")));
    QCOMPARE(ThemeManager::themeNameFromEnum(ThemeManager::CustomIconTheme), QStringLiteral("custom1"));
}

void TestIconSets::listingOrderAndFolderNames()
{
    for (const char *set : {"default", "custom10", "custom2", "zeta", "Alpha", "original", "dark", "two words"})
        QVERIFY(writePng(setFile(QString::fromUtf8(set), QStringLiteral("common/x.png")), Qt::red));
    QDir().mkpath(setFile(QStringLiteral("empty"), QStringLiteral("common")));

    ThemeManager *tm = ThemeManager::instance();
    const QList<IconSetInfo> sets = tm->availableIconSets();
    QStringList ids;
    for (const IconSetInfo &info : sets)
        ids << info.id;
    QCOMPARE(ids, (QStringList{QStringLiteral("default"), QStringLiteral("custom2"), QStringLiteral("custom10"),
                               QStringLiteral("alpha"), QStringLiteral("zeta")}));
    const IconSetInfo alpha = sets.at(3);
    QCOMPARE(alpha.displayName, QStringLiteral("Alpha"));
    QCOMPARE(alpha.directory, QDir::cleanPath(m_root->path() + QStringLiteral("/Alpha")));
    QCOMPARE(alpha.fallback, QStringLiteral("default"));

    // The set keeps working on a case-sensitive file system: its id is
    // usable and its icons resolve from the folder "Alpha".
    QCOMPARE(tm->resolvedUsableIconThemeId(QStringLiteral("Alpha")), QStringLiteral("alpha"));
    QVERIFY(writePng(setFile(QStringLiteral("Alpha"), QStringLiteral("common/only-alpha.png")), Qt::green));
    tm->setIconTheme(QStringLiteral("alpha"));
    QCOMPARE(tm->iconTheme(), QStringLiteral("alpha"));
    QCOMPARE(tm->resolvedIconFilePath(QStringLiteral("common/only-alpha")),
             QDir::cleanPath(setFile(QStringLiteral("Alpha"), QStringLiteral("common/only-alpha.png"))));
    QCOMPARE(tm->iconSetDirectory(QStringLiteral("ALPHA")), alpha.directory);
    QVERIFY(!tm->iconSetHasIcons(QStringLiteral("empty")));
    QCOMPARE(tm->resolvedUsableIconThemeId(QStringLiteral("empty")), QStringLiteral("default"));
}

void TestIconSets::searchChains_data()
{
    QTest::addColumn<QByteArray>("custom1Manifest");
    QTest::addColumn<QByteArray>("custom2Manifest");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("cycle broken")
        << QByteArray(R"({"fallback":"custom2"})") << QByteArray(R"({"fallback":" Custom1 "})")
        << QStringList{QStringLiteral("custom1"), QStringLiteral("custom2"), QStringLiteral("default")};
    QTest::newRow("own id as fallback") << QByteArray(R"({"fallback":"custom1"})") << QByteArray()
                                        << QStringList{QStringLiteral("custom1"), QStringLiteral("default")};
    QTest::newRow("blank fallback") << QByteArray(R"({"fallback":"  "})") << QByteArray()
                                    << QStringList{QStringLiteral("custom1"), QStringLiteral("default")};
    QTest::newRow("missing set still chained")
        << QByteArray(R"({"fallback":"ghost"})") << QByteArray()
        << QStringList{QStringLiteral("custom1"), QStringLiteral("ghost"), QStringLiteral("default")};
    QTest::newRow("broken manifest") << QByteArray("{ nope") << QByteArray()
                                     << QStringList{QStringLiteral("custom1"), QStringLiteral("default")};
}

void TestIconSets::searchChains()
{
    QFETCH(QByteArray, custom1Manifest);
    QFETCH(QByteArray, custom2Manifest);
    QFETCH(QStringList, chain);
    writeManifest(QStringLiteral("custom1"), custom1Manifest);
    if (!custom2Manifest.isEmpty())
        writeManifest(QStringLiteral("custom2"), custom2Manifest);
    QCOMPARE(ThemeManager::instance()->iconSetSearchChain(QStringLiteral("custom1")), chain);
    QCOMPARE(ThemeManager::instance()->iconSetSearchChain(QStringLiteral("default")), QStringList{QStringLiteral("default")});
}

void TestIconSets::foreignManifestKeepsOwnName()
{
    writeManifest(QStringLiteral("custom1"), R"({"id":"custom9","name":"カスタム9","fallback":"custom3"})");
    QTest::ignoreMessage(QtWarningMsg, "[IconTheme] manifest id \"custom9\" differs from directory id \"custom1\"");
    const IconSetInfo info = ThemeManager::instance()->readIconSetManifest(
        m_root->path() + QStringLiteral("/custom1"), QStringLiteral("custom1"));
    QCOMPARE(info.displayName, QStringLiteral("カスタム1"));
    QCOMPARE(info.fallback, QStringLiteral("custom3"));

    writeManifest(QStringLiteral("custom2"), R"({"name":"  My icons ","fallback":7})");
    const IconSetInfo named = ThemeManager::instance()->readIconSetManifest(
        m_root->path() + QStringLiteral("/custom2"), QStringLiteral("custom2"));
    QCOMPARE(named.displayName, QStringLiteral("My icons"));
    QCOMPARE(named.fallback, QString());
}

void TestIconSets::switchingSets()
{
    QVERIFY(writePng(setFile(QStringLiteral("custom1"), QStringLiteral("common/a.png")), Qt::red));
    ThemeManager *tm = ThemeManager::instance();
    QSignalSpy changed(tm, &ThemeManager::themeChanged);
    tm->setIconTheme(QStringLiteral("default"));
    tm->setIconTheme(QStringLiteral("nothing-here"));
    QCOMPARE(changed.count(), 0);
    tm->setIconTheme(QStringLiteral(" Original "));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("custom1"));
    QCOMPARE(tm->currentTheme(), ThemeManager::CustomIconTheme);
    QVERIFY(tm->loadTheme(ThemeManager::DefaultIconTheme));
    QCOMPARE(tm->iconTheme(), QStringLiteral("default"));
    QCOMPARE(changed.count(), 3);
}

void TestIconSets::overrideRootNeedNotExist()
{
    ThemeManager *tm = ThemeManager::instance();
    tm->setIconRootOverride(QStringLiteral(" /nonexistent/icons/ "));
    QCOMPARE(tm->iconsRoot(), QStringLiteral("/nonexistent/icons"));
    QVERIFY(tm->availableIconSets().isEmpty());
    QCOMPARE(tm->iconSetSearchChain(QStringLiteral("custom2")),
             (QStringList{QStringLiteral("custom2"), QStringLiteral("default")}));
}

void TestIconSets::shippedSetsAreListed()
{
    ThemeManager *tm = ThemeManager::instance();
    tm->setIconRootOverride(QString());
    QVERIFY(!tm->iconsRoot().isEmpty());
    QStringList ids;
    for (const IconSetInfo &info : tm->availableIconSets())
        ids << info.id;
    QCOMPARE(ids, (QStringList{QStringLiteral("default"), QStringLiteral("custom1"), QStringLiteral("custom2"),
                               QStringLiteral("custom3")}));
    QCOMPARE(tm->iconSetSearchChain(QStringLiteral("custom2")),
             (QStringList{QStringLiteral("custom2"), QStringLiteral("custom1"), QStringLiteral("default")}));
    // Every name the action icons ask for exists in the base set.
    for (const char *id : {"sidebar", "add-panel", "search", "clipboard", "transfer-reservation", "paste-mode",
                           "paste-reservation", "sort-rule-settings", "subfolder-dictionary", "batch-rename",
                           "lan-collection", "log", "settings", "lan-connection-status", "back", "forward", "up",
                           "pc", "refresh", "details", "list", "icon", "select-all", "clear-selection", "delete",
                           "close", "panel-more", "dock_return"}) {
        const QString name = QString::fromLatin1(id);
        QVERIFY2(!tm->resolvedIconFilePath(AppActionIcons::locationForAction(name), AppActionIcons::fileName(name)).isEmpty(),
                 id);
    }
}

void TestIconSets::resolutionAlongChain()
{
    writeManifest(QStringLiteral("custom1"), R"({"fallback":"custom2"})");
    QVERIFY(writePng(setFile(QStringLiteral("custom1"), QStringLiteral("file-panel/toolbar/back.png")), Qt::red));
    QVERIFY(writePng(setFile(QStringLiteral("custom2"), QStringLiteral("file-panel/toolbar/up.png")), Qt::green));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-panel/toolbar/up.png")), Qt::blue));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("common/refresh.png")), Qt::yellow));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("auxiliary-panel/back.png")), Qt::cyan));
    ThemeManager *tm = ThemeManager::instance();
    tm->setIconTheme(QStringLiteral("custom1"));

    qputenv("PELMORA_ICON_THEME_DEBUG", "1");
    QTest::ignoreMessage(QtInfoMsg, "[IconTheme] custom1/file-panel/toolbar/up not found");
    QTest::ignoreMessage(QtInfoMsg, "[IconTheme] fallback -> custom2/file-panel/toolbar/up (up.png)");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[IconTheme\\] set=custom1 key=file-panel/toolbar/up resolved=.*custom2/file-panel/toolbar/up.png$")));
    QCOMPARE(colorOf(tm->themedIcon(IconLocation::FilePanelToolbar, QStringLiteral("up"), QIcon())), QColor(Qt::green));
    qunsetenv("PELMORA_ICON_THEME_DEBUG");

    // No set has it in the category, but "default" has it in "common".
    QCOMPARE(colorOf(tm->themedIcon(QStringLiteral("file-panel/toolbar/refresh"), QIcon())), QColor(Qt::yellow));
    // A category path resolves in that category only; a bare key searches
    // the known categories in order.
    QCOMPARE(colorOf(tm->themedIcon(QStringLiteral("auxiliary-panel/back"), QIcon())), QColor(Qt::cyan));
    QCOMPARE(colorOf(tm->themedIcon(QStringLiteral("back"), QIcon())), QColor(Qt::red));
    // Names that could leave the set folder resolve to nothing.
    QVERIFY(tm->resolveIconFilePath(QStringLiteral("file-panel/toolbar"), QStringLiteral("../up")).isEmpty());
    QVERIFY(tm->resolveIconFilePath(QStringLiteral("../custom2/file-panel/toolbar"), QStringLiteral("up")).isEmpty());
    QVERIFY(tm->resolveIconFilePath(QStringLiteral("common"), QStringLiteral("up.png")).isEmpty());
}

void TestIconSets::commonOnlyRequestHasNoSecondPass()
{
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-panel/toolbar/thing.png")), Qt::red));
    ThemeManager *tm = ThemeManager::instance();
    QVERIFY(tm->resolvedIconFilePath(IconLocation::Common, QStringLiteral("thing")).isEmpty());
    QVERIFY(tm->resolvedIconFilePath(IconLocation::Common, QStringLiteral("absent")).isEmpty());
    QVERIFY(!tm->resolvedIconFilePath(QStringLiteral("thing")).isEmpty());
}

void TestIconSets::pngBeatsSvgWithLog()
{
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("common/both.png")), Qt::red));
    QVERIFY(PelmoraTest::writeFile(setFile(QStringLiteral("default"), QStringLiteral("common/both.svg")),
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>"));
    qputenv("PELMORA_ICON_THEME_DEBUG", "1");
    QTest::ignoreMessage(QtInfoMsg, "[IconTheme] Multiple icon files found for default/common/both: both.png both.svg Using: both.png");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("resolved=.*both\\.png$")));
    QVERIFY(ThemeManager::instance()->resolvedIconFilePath(QStringLiteral("common/both")).endsWith(QStringLiteral("both.png")));
}

void TestIconSets::missIsNotShared()
{
    // Two drives whose platform icons differ: with no set icon each keeps its own.
    ThemeManager *tm = ThemeManager::instance();
    QPixmap a(8, 8);
    a.fill(Qt::red);
    QPixmap b(8, 8);
    b.fill(Qt::blue);
    QCOMPARE(colorOf(tm->themedPanelIcon(QStringLiteral("devices"), QStringLiteral("drive"), QIcon(a))), QColor(Qt::red));
    QCOMPARE(colorOf(tm->themedPanelIcon(QStringLiteral("devices"), QStringLiteral("drive"), QIcon(b))), QColor(Qt::blue));
    QCOMPARE(colorOf(tm->themedIcon(QStringLiteral("common/none"), QIcon(a))), QColor(Qt::red));
    QCOMPARE(colorOf(tm->themedIcon(QStringLiteral("common/none"), QIcon(b))), QColor(Qt::blue));
}

void TestIconSets::fileItems_data()
{
    QTest::addColumn<QStringList>("setFiles"); // under "default/file-items/"
    QTest::addColumn<QString>("item");         // relative to a temporary folder; "/" for the root
    QTest::addColumn<QString>("expected");     // set file used; empty: the fallback

    const QStringList all{QStringLiteral("extensions/mkv.png"), QStringLiteral("files/video.png"),
                          QStringLiteral("files/file.png")};
    QTest::newRow("MKV by extension") << all << QStringLiteral("Show.MKV") << QStringLiteral("extensions/mkv.png");
    QTest::newRow("MKV by kind") << all.mid(1) << QStringLiteral("Show.MKV") << QStringLiteral("files/video.png");
    QTest::newRow("MKV any file") << all.mid(2) << QStringLiteral("Show.MKV") << QStringLiteral("files/file.png");
    QTest::newRow("MKV nothing") << QStringList() << QStringLiteral("Show.MKV") << QString();
    QTest::newRow("no suffix") << all << QStringLiteral("README") << QStringLiteral("files/file.png");
    QTest::newRow("folder") << QStringList{QStringLiteral("folders/folder.png")} << QStringLiteral("dir/")
                            << QStringLiteral("folders/folder.png");
    QTest::newRow("folder-open second") << QStringList{QStringLiteral("folders/folder-open.png")}
                                        << QStringLiteral("dir/") << QStringLiteral("folders/folder-open.png");
    QTest::newRow("root is a drive") << QStringList{QStringLiteral("devices/drive.png"), QStringLiteral("folders/folder.png")}
                                     << QStringLiteral("/") << QStringLiteral("devices/drive.png");
}

void TestIconSets::fileItems()
{
    QFETCH(QStringList, setFiles);
    QFETCH(QString, item);
    QFETCH(QString, expected);
    const QList<QColor> palette{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QHash<QString, QColor> colorFor;
    for (int i = 0; i < setFiles.size(); ++i) {
        QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/") + setFiles.at(i)), palette.at(i)));
        colorFor.insert(setFiles.at(i), palette.at(i));
    }
    QTemporaryDir dir;
    QFileInfo info;
    if (item == QLatin1String("/")) {
        info = QFileInfo(QStringLiteral("/"));
    } else if (item.endsWith(QLatin1Char('/'))) {
        QDir(dir.path()).mkpath(item);
        info = QFileInfo(dir.path() + QLatin1Char('/') + item.chopped(1));
    } else {
        QVERIFY(PelmoraTest::writeFile(dir.path() + QLatin1Char('/') + item, "x"));
        info = QFileInfo(dir.path() + QLatin1Char('/') + item);
    }
    QPixmap fallbackPixmap(8, 8);
    fallbackPixmap.fill(Qt::magenta);
    const QIcon icon = ThemeManager::instance()->themedFileItemIcon(info, QIcon(fallbackPixmap));
    QCOMPARE(colorOf(icon), expected.isEmpty() ? QColor(Qt::magenta) : colorFor.value(expected));
}

void TestIconSets::standardPlaceIgnoresCase()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(!downloads.isEmpty());
    QDir().mkpath(downloads);
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/places/downloads.png")), Qt::green));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/folders/folder.png")), Qt::red));
    ThemeManager *tm = ThemeManager::instance();
    QCOMPARE(colorOf(tm->themedFileItemIcon(QFileInfo(downloads), QIcon())), QColor(Qt::green));
    QCOMPARE(colorOf(tm->themedFileItemIcon(QFileInfo(QFileInfo(downloads).absolutePath()), QIcon())), QColor(Qt::red));
    // The same folder named in other letter case (a case-insensitive mount).
    const QString upper = QFileInfo(downloads).absolutePath() + QLatin1Char('/') + QFileInfo(downloads).fileName().toUpper();
    QDir().mkpath(upper);
    QCOMPARE(colorOf(tm->themedFileItemIcon(QFileInfo(upper), QIcon())), QColor(Qt::green));
}

void TestIconSets::rasterDiagnostics()
{
    const QString small = setFile(QStringLiteral("default"), QStringLiteral("common/small.png"));
    const QString clear = setFile(QStringLiteral("default"), QStringLiteral("common/clear.png"));
    const QString big = setFile(QStringLiteral("default"), QStringLiteral("common/big.png"));
    QVERIFY(writePng(small, Qt::red, 32));
    QVERIFY(writePng(clear, Qt::red, 64, true));
    QVERIFY(writePng(big, Qt::red, 64));
    ThemeManager *tm = ThemeManager::instance();
    qputenv("PELMORA_ICON_THEME_DEBUG", "1");
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[IconTheme] %1 is 32x32; PNG/JPG of 64px or larger stay sharper on HiDPI").arg(small)));
    QVERIFY(!tm->loadIconFromFile(small).isNull());
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[IconTheme] %1 opaque content fills 0%% of canvas (transparent padding is large; glyph will look small)").arg(clear)));
    tm->loadIconFromFile(clear);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    tm->loadIconFromFile(big); // no diagnostics
    qputenv("PELMORA_ICON_THEME_DEBUG", "no");
    QVERIFY(!tm->iconThemeLoggingEnabled());

    // An undecodable raster file still gives an icon that names the file.
    const QString broken = setFile(QStringLiteral("default"), QStringLiteral("common/broken.png"));
    QVERIFY(PelmoraTest::writeFile(broken, "not a png"));
    QVERIFY(!tm->loadIconFromFile(broken).isNull());

    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(2, 3, QColor(0, 0, 0, 17));
    image.setPixelColor(7, 5, QColor(0, 0, 0, 255));
    image.setPixelColor(9, 9, QColor(0, 0, 0, 16));
    QCOMPARE(IconMetrics::rasterOpaqueBounds(image), QRect(QPoint(2, 3), QPoint(7, 5)));
    QVERIFY(IconMetrics::rasterOpaqueBounds(QImage()).isEmpty());
}

void TestIconSets::cachedRequestsDoNotProbe()
{
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/files/video.png")), Qt::red));
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.path() + QStringLiteral("/a.ts"), "x"));
    QVERIFY(PelmoraTest::writeFile(dir.path() + QStringLiteral("/b.unknown"), "x"));
    const QFileInfo ts(dir.path() + QStringLiteral("/a.ts"));
    const QFileInfo unknown(dir.path() + QStringLiteral("/b.unknown"));
    ThemeManager *tm = ThemeManager::instance();
    tm->themedFileItemIcon(ts, QIcon());
    tm->themedFileItemIcon(unknown, QIcon());
    const quint64 before = tm->iconFileProbeCount();
    QVERIFY(before > 0);
    tm->themedFileItemIcon(ts, QIcon());
    tm->themedFileItemIcon(unknown, QIcon());
    tm->themedIcon(QStringLiteral("file-items/files/video"), QIcon());
    QCOMPARE(tm->iconFileProbeCount(), before);
    tm->clearIconCache();
    tm->themedFileItemIcon(ts, QIcon());
    QVERIFY(tm->iconFileProbeCount() > before);
}

void TestIconSets::genericKinds_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kind");
    QTest::newRow("PDF with blanks") << QStringLiteral(" PDF ") << QStringLiteral("pdf");
    QTest::newRow("svg is an image") << QStringLiteral("svg") << QStringLiteral("image");
    QTest::newRow("ts is video") << QStringLiteral("ts") << QStringLiteral("video");
    QTest::newRow("7z") << QStringLiteral("7z") << QStringLiteral("archive");
    QTest::newRow("cc") << QStringLiteral("cc") << QStringLiteral("text");
    QTest::newRow("m2ts unknown") << QStringLiteral("m2ts") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("partial word") << QStringLiteral("mp") << QString();
}

void TestIconSets::genericKinds()
{
    QFETCH(QString, suffix);
    QFETCH(QString, kind);
    QCOMPARE(ThemeManager::genericFileKind(suffix), kind);
}

void TestIconSets::actionIcons()
{
    using namespace AppActionIcons;
    QCOMPARE(fileName(QStringLiteral("panel-more")), QStringLiteral("more"));
    QCOMPARE(locationForAction(QStringLiteral("panel-more")), IconLocation::FilePanelToolbar);
    QCOMPARE(fileName(QStringLiteral("paste-mode")), QStringLiteral("paste-reserve-off"));
    QCOMPARE(fileName(QStringLiteral("paste-normal")), QStringLiteral("paste-reserve-off"));
    QCOMPARE(fileName(QStringLiteral("paste-reservation")), QStringLiteral("paste-reserve-on"));
    QCOMPARE(fileName(QStringLiteral("lan-connection-status")), QStringLiteral("pc"));
    QCOMPARE(fileName(QStringLiteral("computer")), QStringLiteral("pc"));
    QCOMPARE(locationForAction(QStringLiteral("dock_return")), IconLocation::AuxiliaryPanel);
    QCOMPARE(fileName(QStringLiteral("Unknown-Thing")), QStringLiteral("Unknown-Thing"));
    QCOMPARE(locationForAction(QStringLiteral("Back")), IconLocation::MainWindowTopToolbar);

    QStyle *style = QApplication::style();
    QVERIFY(!standardIcon(QStringLiteral("lan-connection-status"), style).isNull());
    QVERIFY(standardIcon(QStringLiteral("computer"), style).isNull());
    QVERIFY(standardIcon(QStringLiteral("unknown-thing"), style).isNull());
    // "panel-more" without a set file falls back to the title-bar menu icon.
    QCOMPARE(icon(QStringLiteral("panel-more"), style).cacheKey() != 0, true);
    QCOMPARE(colorOf(icon(QStringLiteral("panel-more"), style)),
             colorOf(style->standardIcon(QStyle::SP_TitleBarMenuButton)));

    // An unknown id asks for a file of its own name under the top toolbar.
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("main-window/top-toolbar/unknown-thing.png")), Qt::green));
    QCOMPARE(colorOf(icon(QStringLiteral("unknown-thing"), static_cast<QWidget *>(nullptr))), QColor(Qt::green));
    QVERIFY(icon(QStringLiteral("another-unknown"), static_cast<QWidget *>(nullptr)).isNull());
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-panel/toolbar/more.png")), Qt::blue));
    ThemeManager::instance()->clearIconCache();
    QCOMPARE(colorOf(icon(QStringLiteral("panel-more"), static_cast<QWidget *>(nullptr))), QColor(Qt::blue));
}

void TestIconSets::fileIconProvider()
{
    ThemedFileIconProvider provider;
    QFileIconProvider base;
    for (const char *key : {"pc", "network", "drive"})
        QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/devices/%1.png").arg(QLatin1String(key))), Qt::red));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/folders/folder.png")), Qt::green));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/files/file.png")), Qt::blue));
    QVERIFY(writePng(setFile(QStringLiteral("default"), QStringLiteral("file-items/files/trashcan.png")), Qt::yellow));
    QCOMPARE(colorOf(provider.icon(QFileIconProvider::Computer)), QColor(Qt::red));
    QCOMPARE(colorOf(provider.icon(QFileIconProvider::Drive)), QColor(Qt::red));
    QCOMPARE(colorOf(provider.icon(QFileIconProvider::Folder)), QColor(Qt::green));
    QCOMPARE(colorOf(provider.icon(QFileIconProvider::File)), QColor(Qt::blue));
    QCOMPARE(provider.icon(QFileIconProvider::Trashcan).cacheKey() == base.icon(QFileIconProvider::Trashcan).cacheKey()
                 || colorOf(provider.icon(QFileIconProvider::Trashcan)) == colorOf(base.icon(QFileIconProvider::Trashcan)),
             true);
    QVERIFY(colorOf(provider.icon(QFileIconProvider::Desktop)) != QColor(Qt::red));

    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.path() + QStringLiteral("/show.ts"), "x"));
    QCOMPARE(colorOf(provider.icon(QFileInfo(dir.path() + QStringLiteral("/show.ts")))), QColor(Qt::blue));
    QCOMPARE(colorOf(provider.icon(QFileInfo(dir.path()))), QColor(Qt::green));
}

PELMORA_TEST_MAIN(TestIconSets)
#include "tst_iconsets.moc"
