#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/ThemeManager.h"

#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <functional>
#include <memory>

class TestThemeManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void normalisesColorTheme_data();
    void normalisesColorTheme();
    void shippedThemesExist_data();
    void shippedThemesExist();
    void spinBoxesShowTheirArrows_data();
    void spinBoxesShowTheirArrows();
    void sheetLookupOrder_data();
    void sheetLookupOrder();
    void neverReadsCurrentDirectory();
    void windowSheetCachedUntilThemeSet();
    void applyWidgetStyleSheet();
    void fontCss_data();
    void fontCss();
    void userFontColorInPalette();
    void applyThemeTwice();
    void loadThemeByName();

private:
    void writeSheet(const QString &relative, const QByteArray &text)
    {
        const QString path = m_themes.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(PelmoraTest::writeFile(path, text));
    }
    QTemporaryDir m_themes;
};

void TestThemeManager::initTestCase()
{
    QVERIFY(m_themes.isValid());
}

void TestThemeManager::init()
{
    qputenv("PELMORA_THEMES_DIR", QFile::encodeName(m_themes.path()));
    QDir(m_themes.path()).removeRecursively();
    QDir().mkpath(m_themes.path());
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(QStringLiteral("light"));
    tm->setFontColor(QString());
}

void TestThemeManager::cleanupTestCase()
{
    qunsetenv("PELMORA_THEMES_DIR");
}

void TestThemeManager::normalisesColorTheme_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("window");
    QTest::newRow("Dark with blanks") << QStringLiteral("  Dark ") << QStringLiteral("dark") << QStringLiteral("#282828");
    QTest::newRow("NAVY") << QStringLiteral("NAVY") << QStringLiteral("navy") << QStringLiteral("#1e293b");
    QTest::newRow("forest") << QStringLiteral("forest") << QStringLiteral("forest") << QStringLiteral("#1f331f");
    QTest::newRow("sepia") << QStringLiteral("Sepia") << QStringLiteral("sepia") << QStringLiteral("#eae2b7");
    QTest::newRow("other word") << QStringLiteral("pink") << QStringLiteral("light") << QStringLiteral("#f0f0f0");
    QTest::newRow("empty") << QString() << QStringLiteral("light") << QStringLiteral("#f0f0f0");
}

void TestThemeManager::normalisesColorTheme()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(QString, window);
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(input);
    QCOMPARE(tm->colorTheme(), expected);
    QCOMPARE(tm->paletteColors().window.name(), window);
    QVERIFY(tm->applyTheme());
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window).name(), window);
    QCOMPARE(QApplication::palette().color(QPalette::Inactive, QPalette::Highlight),
             tm->paletteColors().inactiveHighlight);
}

void TestThemeManager::shippedThemesExist_data()
{
    QTest::addColumn<QString>("theme");
    for (const char *t : {"light", "dark", "navy", "forest", "sepia"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestThemeManager::shippedThemesExist()
{
    // The sheets installed beside the program: every theme has its own
    // application sheet and every window sheet resolves.
    QFETCH(QString, theme);
    qunsetenv("PELMORA_THEMES_DIR");
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(theme);
    const QString sheet = tm->resolveThemeFilePath(theme);
    QVERIFY2(!sheet.isEmpty(), qPrintable(theme));
    QVERIFY(sheet.endsWith(theme == QLatin1String("light") ? QStringLiteral("themes/default.qss")
                                                           : QStringLiteral("themes/%1/%1.qss").arg(theme)));
    for (const char *name : {"search_panel", "search_result", "transfer_reservation", "transfer_progress", "batch_rename"})
        QVERIFY2(!tm->widgetStyleSheet(QString::fromLatin1(name)).isEmpty(), name);
    // Every sheet parses: the toolkit reports no style-sheet error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("(?i)style ?sheet")));
    QVERIFY(tm->applyTheme());
    QLabel label(QStringLiteral("表示"));
    label.ensurePolished();
    for (const char *name : {"search_panel", "search_result", "transfer_reservation", "transfer_progress", "batch_rename"}) {
        QWidget window;
        tm->applyWidgetStyleSheet(&window, QString::fromLatin1(name));
        window.ensurePolished();
    }
}

namespace {
QRect themeSpinButtonRect(QAbstractSpinBox *spin, QStyle::SubControl control)
{
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, control, spin);
}

int themeDifferingPixels(const QImage &a, const QImage &b, const QRect &rect)
{
    int differing = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (a.rect().contains(x, y) && b.rect().contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                ++differing;
        }
    }
    return differing;
}
} // namespace

void TestThemeManager::spinBoxesShowTheirArrows_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("decimal");
    for (const char *t : {"light", "dark", "navy", "forest", "sepia"}) {
        QTest::addRow("%s, whole numbers", t) << QString::fromLatin1(t) << false;
        QTest::addRow("%s, decimals", t) << QString::fromLatin1(t) << true;
    }
}

void TestThemeManager::spinBoxesShowTheirArrows()
{
    // With each shipped sheet applied, both step buttons of a spin box have
    // room and draw an arrow: the arrow of a step that is possible looks
    // different from the arrow of one that is not. A sheet that hides the
    // arrows draws the same (empty) button either way.
    QFETCH(QString, theme);
    QFETCH(bool, decimal);
    qunsetenv("PELMORA_THEMES_DIR");
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(theme);
    QVERIFY2(!tm->resolveThemeFilePath(theme).isEmpty(), qPrintable(theme));
    QVERIFY(tm->applyTheme());
    QVERIFY(!qApp->styleSheet().isEmpty());
    auto restore = qScopeGuard([] {
        qApp->setStyleSheet(QString());
        ThemeManager::instance()->setColorTheme(QStringLiteral("light"));
    });

    std::unique_ptr<QAbstractSpinBox> spin;
    std::function<void(int)> setValue;
    if (decimal) {
        auto *box = new QDoubleSpinBox;
        box->setRange(0.0, 10.0);
        spin.reset(box);
        setValue = [box](int value) { box->setValue(value); };
    } else {
        auto *box = new QSpinBox;
        box->setRange(0, 10);
        spin.reset(box);
        setValue = [box](int value) { box->setValue(value); };
    }
    setValue(5);
    spin->resize(140, spin->sizeHint().height());
    spin->show();
    QVERIFY(QTest::qWaitForWindowExposed(spin.get()));

    const QRect up = themeSpinButtonRect(spin.get(), QStyle::SC_SpinBoxUp);
    const QRect down = themeSpinButtonRect(spin.get(), QStyle::SC_SpinBoxDown);
    QVERIFY2(up.width() >= 6 && up.height() >= 4, qPrintable(theme));
    QVERIFY2(down.width() >= 6 && down.height() >= 4, qPrintable(theme));
    QVERIFY(spin->rect().contains(up) && spin->rect().contains(down));

    const QImage both = spin->grab().toImage();
    setValue(10);
    const QImage atTop = spin->grab().toImage();
    setValue(0);
    const QImage atBottom = spin->grab().toImage();
    PelmoraTest::saveGrabArtifact(spin.get(), QStringLiteral("spinbox-%1").arg(theme));
    QVERIFY2(themeDifferingPixels(both, atTop, up) >= 4, qPrintable(theme + QStringLiteral(": no up arrow")));
    QVERIFY2(themeDifferingPixels(both, atBottom, down) >= 4, qPrintable(theme + QStringLiteral(": no down arrow")));
}

void TestThemeManager::sheetLookupOrder_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("expected"); // relative to the themes folder; empty: none

    const QStringList darkOnly{QStringLiteral("dark/batch_rename.qss")};
    QTest::newRow("navy falls back to dark") << QStringLiteral("navy") << darkOnly << QStringLiteral("batch_rename")
                                             << QStringLiteral("dark/batch_rename.qss");
    QTest::newRow("sepia does not use dark") << QStringLiteral("sepia") << darkOnly << QStringLiteral("batch_rename")
                                             << QString();
    QTest::newRow("own folder before dark")
        << QStringLiteral("forest") << QStringList{QStringLiteral("dark/search_panel.qss"), QStringLiteral("forest/search_panel.qss")}
        << QStringLiteral("search_panel") << QStringLiteral("forest/search_panel.qss");
    QTest::newRow("top level last") << QStringLiteral("dark") << QStringList{QStringLiteral("search_panel.qss")}
                                    << QStringLiteral("search_panel") << QStringLiteral("search_panel.qss");
    QTest::newRow("light never reads light folder")
        << QStringLiteral("light") << QStringList{QStringLiteral("light/default.qss"), QStringLiteral("default.qss")}
        << QStringLiteral("default") << QStringLiteral("default.qss");
    QTest::newRow("dark sheet in its folder first")
        << QStringLiteral("dark") << QStringList{QStringLiteral("dark.qss"), QStringLiteral("dark/dark.qss")}
        << QStringLiteral("dark") << QStringLiteral("dark/dark.qss");
}

void TestThemeManager::sheetLookupOrder()
{
    QFETCH(QString, theme);
    QFETCH(QStringList, files);
    QFETCH(QString, stem);
    QFETCH(QString, expected);
    for (const QString &f : files)
        writeSheet(f, "QWidget{}/*" + f.toUtf8() + "*/");
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(theme);
    const QString path = tm->resolveWidgetStyleFilePath(stem);
    QCOMPARE(path, expected.isEmpty() ? QString() : QDir::cleanPath(m_themes.path() + QLatin1Char('/') + expected));
    QCOMPARE(tm->widgetStyleSheet(stem).isEmpty(), expected.isEmpty());
}

void TestThemeManager::neverReadsCurrentDirectory()
{
    QTemporaryDir cwd;
    QDir().mkpath(cwd.path() + QStringLiteral("/themes"));
    QVERIFY(PelmoraTest::writeFile(cwd.path() + QStringLiteral("/themes/planted.qss"), "QWidget{color:red}"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(QStringLiteral("light"));
    const QString found = tm->resolveWidgetStyleFilePath(QStringLiteral("planted"));
    qunsetenv("PELMORA_THEMES_DIR");
    const QString foundWithoutOverride = tm->resolveWidgetStyleFilePath(QStringLiteral("planted"));
    QDir::setCurrent(previous);
    QVERIFY(found.isEmpty());
    QVERIFY(foundWithoutOverride.isEmpty());
}

void TestThemeManager::windowSheetCachedUntilThemeSet()
{
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(QStringLiteral("dark"));
    QCOMPARE(tm->widgetStyleSheet(QStringLiteral("transfer_progress")), QString());
    writeSheet(QStringLiteral("dark/transfer_progress.qss"), "QProgressBar{}");
    QCOMPARE(tm->widgetStyleSheet(QStringLiteral("transfer_progress")), QString());
    tm->setColorTheme(QStringLiteral("dark"));
    QCOMPARE(tm->widgetStyleSheet(QStringLiteral("transfer_progress")), QStringLiteral("QProgressBar{}"));
}

void TestThemeManager::applyWidgetStyleSheet()
{
    writeSheet(QStringLiteral("search_result.qss"), "QLabel{}");
    ThemeManager *tm = ThemeManager::instance();
    QLabel label;
    tm->applyWidgetStyleSheet(&label, QStringLiteral("search_result"));
    QCOMPARE(label.styleSheet(), QStringLiteral("QLabel{}"));
    tm->applyWidgetStyleSheet(nullptr, QStringLiteral("search_result"));
    tm->applyWidgetStyleSheet(&label, QStringLiteral("missing_sheet"));
    QCOMPARE(label.styleSheet(), QString());
}

void TestThemeManager::fontCss_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize"); // <= 0: pixel-sized font
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("expected");

    QTest::newRow("family and size") << QStringLiteral(" Noto Sans ") << 11 << QString()
                                     << QStringLiteral("QWidget{font-family:\"Noto Sans\";font-size:11pt;}\n");
    QTest::newRow("pixel size has no size rule") << QStringLiteral("Noto Sans") << 0 << QString()
                                                 << QStringLiteral("QWidget{font-family:\"Noto Sans\";}\n");
    QTest::newRow("blank family gives nothing") << QStringLiteral("  ") << 10 << QStringLiteral("#ff0000") << QString();
    QTest::newRow("colour normalised") << QStringLiteral("Sans") << 10 << QStringLiteral(" #FF8000 ")
                                       << QStringLiteral("QWidget{font-family:\"Sans\";font-size:10pt;}\n"
                                                         "QLabel, QGroupBox, QCheckBox, QRadioButton { color: #ff8000; }\n");
    QTest::newRow("named colour") << QStringLiteral("Sans") << 10 << QStringLiteral("red")
                                  << QStringLiteral("QWidget{font-family:\"Sans\";font-size:10pt;}\n"
                                                    "QLabel, QGroupBox, QCheckBox, QRadioButton { color: #ff0000; }\n");
    QTest::newRow("injected rule dropped") << QStringLiteral("Sans") << 10
                                           << QStringLiteral("red; } QWidget { background: url(/etc/x.png)")
                                           << QStringLiteral("QWidget{font-family:\"Sans\";font-size:10pt;}\n");
    QTest::newRow("quotes in family escaped")
        << QStringLiteral("Evil\"; } QWidget{background:red} \\") << 10 << QString()
        << QStringLiteral("QWidget{font-family:\"Evil\\\"; } QWidget{background:red} \\\\\";font-size:10pt;}\n");
}

void TestThemeManager::fontCss()
{
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(QString, color);
    QFETCH(QString, expected);
    QFont font;
    font.setFamily(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    else
        font.setPixelSize(14);
    ThemeManager *tm = ThemeManager::instance();
    tm->setBaseFont(font);
    tm->setFontColor(color);
    QCOMPARE(tm->buildFontCss(), expected);
}

void TestThemeManager::userFontColorInPalette()
{
    ThemeManager *tm = ThemeManager::instance();
    tm->setColorTheme(QStringLiteral("sepia"));
    tm->setFontColor(QStringLiteral("#123456"));
    tm->applyApplicationPalette();
    const QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Active, QPalette::Text), QColor(0x12, 0x34, 0x56));
    QCOMPARE(p.color(QPalette::Active, QPalette::WindowText), QColor(0x12, 0x34, 0x56));
    QCOMPARE(p.color(QPalette::Active, QPalette::ButtonText), tm->paletteColors().text);
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), tm->paletteColors().disabledText);

    tm->setFontColor(QStringLiteral("not a colour"));
    tm->applyApplicationPalette();
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Text), tm->paletteColors().text);
}

void TestThemeManager::applyThemeTwice()
{
    writeSheet(QStringLiteral("default.qss"), "QLabel{margin:1px}");
    ThemeManager *tm = ThemeManager::instance();
    tm->setBaseFont(QFont());
    tm->setColorTheme(QStringLiteral("light"));
    QSignalSpy changed(tm, &ThemeManager::themeChanged);
    QTest::ignoreMessage(QtInfoMsg, "Theme requested: light");
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("Theme QSS: %1").arg(QDir::cleanPath(m_themes.path() + QStringLiteral("/default.qss")))));
    QTest::ignoreMessage(QtInfoMsg, "Theme loaded: true");
    QVERIFY(tm->applyTheme());
    QVERIFY(qApp->styleSheet().endsWith(QStringLiteral("QLabel{margin:1px}")));
    QVERIFY(tm->applyTheme());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("light"));

    // Without any sheet the font CSS alone is applied.
    QDir(m_themes.path()).removeRecursively();
    tm->setColorTheme(QStringLiteral("dark"));
    QTest::ignoreMessage(QtInfoMsg, "Theme requested: dark");
    QTest::ignoreMessage(QtInfoMsg, "Theme QSS: <none>");
    QTest::ignoreMessage(QtInfoMsg, "Theme loaded: false");
    QVERIFY(tm->applyTheme());
    QCOMPARE(qApp->styleSheet(), tm->buildFontCss());
}

void TestThemeManager::loadThemeByName()
{
    ThemeManager *tm = ThemeManager::instance();
    QSignalSpy changed(tm, &ThemeManager::themeChanged);
    QVERIFY(!tm->loadTheme(QStringLiteral("  ")));
    QVERIFY(tm->loadTheme(QStringLiteral(" Forest")));
    QCOMPARE(tm->colorTheme(), QStringLiteral("forest"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("forest"));
}

PELMORA_TEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
