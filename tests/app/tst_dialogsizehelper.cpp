#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"

#include <QDialog>
#include <QScreen>

namespace {
// The offscreen platform reads its screens from a file named in the platform
// argument; this runs before the application object exists.
QString writeScreenConfig()
{
    const QString path = QDir::tempPath() + QStringLiteral("/pelmora-screen-%1.json").arg(QCoreApplication::applicationPid());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"screens":[{"name":"Screen1","x":0,"y":0,"width":1920,"height":1040,"logicalDpi":96,"dpr":1}]})");
        file.close();
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
    return path;
}
const QString g_screenConfig = writeScreenConfig();

class ProbeDialog : public QDialog
{
public:
    using QDialog::QDialog;
    int finishedReceivers() const { return receivers(SIGNAL(finished(int))); }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minHint; }
    QSize m_hint{400, 300};
    QSize m_minHint{100, 100};
};
} // namespace

class TestDialogSizeHelper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void restoreSaveAndReopen();
    void oversizedSavedSizeIsClamped();
    void zeroDesiredMinimumActsAsFallback();
    void repeatedApplyConnectsOnce();
    void contentFitRunsOnce();
    void saveSizeRejectsEmpty();
    void keepInside_data();
    void keepInside();
    void sizeArithmetic();
    void centerOnParent();
};

void TestDialogSizeHelper::initTestCase()
{
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1040));
}

void TestDialogSizeHelper::cleanupTestCase()
{
    QFile::remove(g_screenConfig);
}

void TestDialogSizeHelper::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("dialogsize"));
    AppSettingsStore::reload();
}

void TestDialogSizeHelper::restoreSaveAndReopen()
{
    {
        ProbeDialog dialog;
        dialog.setObjectName(QStringLiteral("SortRuleListDialog"));
        DialogSizeHelper::applyRestoredOrDefault(&dialog, QSize(900, 600), QSize(640, 480));
        QCOMPARE(dialog.size(), QSize(900, 600));
        QVERIFY(dialog.minimumWidth() <= 768);
        QVERIFY(dialog.minimumHeight() <= 576);
        QVERIFY(dialog.isSizeGripEnabled());
        dialog.show();
        dialog.resize(1000, 700);
        dialog.accept();
    }
    QCOMPARE(AppSettingsStore::value(QStringLiteral("windowSize/SortRuleListDialog")).toSize(), QSize(1000, 700));
    // Saved to the file, not only to memory.
    AppSettingsStore::reload();
    QCOMPARE(DialogSizeHelper::loadSavedSize("SortRuleListDialog"), QSize(1000, 700));

    ProbeDialog next;
    next.setObjectName(QStringLiteral("SortRuleListDialog"));
    DialogSizeHelper::applyRestoredOrDefault(&next, QSize(900, 600), QSize(640, 480));
    QCOMPARE(next.size(), QSize(1000, 700));
}

void TestDialogSizeHelper::oversizedSavedSizeIsClamped()
{
    DialogSizeHelper::saveSize("BatchRenameWindow", QSize(3000, 2000));
    ProbeDialog dialog;
    dialog.setObjectName(QStringLiteral("BatchRenameWindow"));
    DialogSizeHelper::applyRestoredOrDefault(&dialog, QSize(900, 600), QSize(640, 480));
    QCOMPARE(dialog.size(), QSize(1728, 936));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(dialog.property("_pelmoraContentSizeCorrected").toBool());
    QVERIFY(QRect(0, 0, 1920, 1040).contains(dialog.frameGeometry()));
}

void TestDialogSizeHelper::zeroDesiredMinimumActsAsFallback()
{
    ProbeDialog dialog;
    dialog.m_hint = QSize(10, 10);
    dialog.m_minHint = QSize(10, 10);
    DialogSizeHelper::applyRestoredOrDefault(&dialog, QSize(-1, -1), QSize(0, 0));
    QCOMPARE(dialog.minimumSize(), QSize(320, 240));
    QCOMPARE(dialog.size(), QSize(320, 240));
    QCOMPARE(dialog.property("_pelmoraDesiredMin").toSize(), QSize(320, 240));
    // No object name: nothing is remembered.
    dialog.accept();
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("windowSize/")));
}

void TestDialogSizeHelper::repeatedApplyConnectsOnce()
{
    ProbeDialog dialog;
    dialog.setObjectName(QStringLiteral("RepeatDialog"));
    const int before = dialog.finishedReceivers();
    DialogSizeHelper::applyRestoredOrDefault(&dialog, QSize(500, 400), QSize(320, 240));
    DialogSizeHelper::applyRestoredOrDefault(&dialog, QSize(500, 400), QSize(320, 240));
    QCOMPARE(dialog.finishedReceivers(), before + 1);
}

void TestDialogSizeHelper::contentFitRunsOnce()
{
    ProbeDialog dialog;
    dialog.m_minHint = QSize(500, 400);
    dialog.m_hint = QSize(700, 500);
    dialog.resize(200, 200);
    DialogSizeHelper::ensureContentFitsOnce(&dialog);
    const QSize firstMinimum = dialog.minimumSize();
    QVERIFY(firstMinimum.width() >= 500 && firstMinimum.height() >= 400);
    QVERIFY(dialog.width() >= 500 && dialog.height() >= 400);

    dialog.m_minHint = QSize(900, 800);
    dialog.setMinimumSize(QSize(0, 0));
    dialog.resize(200, 200);
    DialogSizeHelper::ensureContentFitsOnce(&dialog);
    QCOMPARE(dialog.minimumSize(), QSize(0, 0));
    QCOMPARE(dialog.size(), QSize(200, 200));
}

void TestDialogSizeHelper::saveSizeRejectsEmpty()
{
    const QString file = QString::fromLocal8Bit(qgetenv("PELMORA_DATA_DIR"));
    DialogSizeHelper::saveSize("EmptyWindow", QSize(0, 100));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("windowSize/EmptyWindow")));
    QCOMPARE(DialogSizeHelper::loadSavedSize("EmptyWindow"), QSize(-1, -1));
    AppSettingsStore::setValue(QStringLiteral("windowSize/TextWindow"), QStringLiteral("wide"));
    QCOMPARE(DialogSizeHelper::loadSavedSize("TextWindow"), QSize(-1, -1));
    QCOMPARE(DialogSizeHelper::windowSizeKey("MainWindow"), QStringLiteral("windowSize/MainWindow"));
    Q_UNUSED(file)
}

void TestDialogSizeHelper::keepInside_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("beyond the right edge keeps its size")
        << QRect(1700, 100, 400, 300) << QRect(1520, 100, 400, 300);
    QTest::newRow("taller than the area") << QRect(100, 50, 400, 1300) << QRect(100, 0, 400, 1040);
    QTest::newRow("left of and above the area") << QRect(-50, -20, 400, 300) << QRect(0, 0, 400, 300);
    QTest::newRow("inside stays") << QRect(10, 10, 400, 300) << QRect(10, 10, 400, 300);
}

void TestDialogSizeHelper::keepInside()
{
    QFETCH(QRect, geometry);
    QFETCH(QRect, expected);
    QWidget window;
    window.setGeometry(geometry);
    DialogSizeHelper::keepInsideAvailableGeometry(&window);
    QCOMPARE(window.frameGeometry(), expected);
}

void TestDialogSizeHelper::sizeArithmetic()
{
    using namespace DialogSizeHelper;
    QCOMPARE(clampSize(QSize(5000, 5000), nullptr, 0.5), QSize(960, 520));
    QCOMPARE(clampSize(QSize(0, 500), nullptr, 0.5), QSize(0, 500));
    QCOMPARE(boundedMinimumSize(QSize(), nullptr, 0.1), QSize(192, 104));
    QCOMPARE(boundedMinimumSize(QSize(), nullptr, 0.9), QSize(320, 240));
    QCOMPARE(ensureMinimum(QSize(100, 500), QSize(300, 200)), QSize(300, 500));
    QCOMPARE(ensureMinimum(QSize(100, 500), QSize(-1, 200)), QSize(100, 500));
    QCOMPARE(availableGeometryFor(nullptr), QRect(0, 0, 1920, 1040));
}

void TestDialogSizeHelper::centerOnParent()
{
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    QWidget child;
    child.resize(200, 100);
    DialogSizeHelper::centerOnParent(&child, &parent);
    QCOMPARE(child.geometry().center(), parent.frameGeometry().center());

    QWidget lone;
    lone.resize(400, 200);
    DialogSizeHelper::centerOnParent(&lone, nullptr);
    QCOMPARE(lone.geometry().center(), QRect(0, 0, 1920, 1040).center());
}

PELMORA_TEST_MAIN(TestDialogSizeHelper)
#include "tst_dialogsizehelper.moc"
