#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "panels/PanelLayoutRules.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSplitter>
#include <QVBoxLayout>

#include <memory>
#include <numeric>


namespace {
QList<int> intList(std::initializer_list<int> values)
{
    return QList<int>(values);
}

// Every splitter of the tree, depth first, as "name:orientation[children]".
QString describe(QSplitter *splitter)
{
    QStringList children;
    for (int i = 0; i < splitter->count(); ++i) {
        QWidget *child = splitter->widget(i);
        if (auto *inner = qobject_cast<QSplitter *>(child))
            children << describe(inner);
        else if (auto *panel = qobject_cast<FilePanel *>(child))
            children << panel->panelTitle();
    }
    return splitter->objectName() + (splitter->orientation() == Qt::Horizontal ? QStringLiteral(":H[") : QStringLiteral(":V["))
           + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

bool closeTo(const QList<int> &actual, const QList<int> &expected, int tolerance)
{
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        if (qAbs(actual.at(i) - expected.at(i)) > tolerance)
            return false;
    }
    return true;
}

// The main panel and one sub-panel side by side, shown in `area`.
bool showTwoSideBySide(FilePanelManager &manager, const QSize &area)
{
    manager.initializeDefaultPanels();
    manager.addSubPanel();
    QWidget *window = manager.widget();
    window->resize(area);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    manager.rebuildLayoutStructure(PanelLayoutMode::SideBySide, area);
    return true;
}

QString listText(const QList<int> &values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}
} // namespace

class TestFilePanelManager : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void structureChoice_data();
    void structureChoice();
    void defaultSizes_data();
    void defaultSizes();
    void sizeCheck_data();
    void sizeCheck();
    void fitToRoom_data();
    void fitToRoom();

    void constructionHoldsAnEmptyOuterSplitter();
    void subPanelNumbersAreNeverReused();
    void subPanelTitlesFollowTheLanguage();
    void removingPanels();
    void relaysCarryTheRaisingPanel();
    void onlyTheActivePanelsChangesAreRelayed();
    void orientation();
    void everyBuildIsValid_data();
    void everyBuildIsValid();
    void smallAreaKeepsTheTree();
    void addressBarsKeepTheirRoom_data();
    void addressBarsKeepTheirRoom();
    void threeSideBySideKeepTheirAddressBars();
    void panelsGiveWayToTheRoom_data();
    void panelsGiveWayToTheRoom();
    void splitterSizesSurviveRebuildAndReload();
    void damagedStateFallsBackToDefaults();
    void stateWithTooFewSizesIsIgnored();
    void focusStaysAcrossRebuild();
    void layoutAudit_data();
    void layoutAudit();
};

void TestFilePanelManager::init()
{
    AppSettingsStore::removeWithPrefix(QStringLiteral("ui/panelLayout/"));
}

void TestFilePanelManager::structureChoice_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<PanelLayoutMode>("mode");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("keep");

    const auto A = PanelLayoutMode::Automatic;
    const auto S = PanelLayoutMode::SideBySide;
    const auto V = PanelLayoutMode::Stacked;
    QTest::newRow("one panel automatic") << 1 << A << QSize(1600, 900) << 0 << 0 << false;
    QTest::newRow("one panel side by side") << 1 << S << QSize(1600, 900) << 1 << 0 << false;
    QTest::newRow("one panel stacked") << 1 << V << QSize(1600, 900) << 2 << 0 << false;
    QTest::newRow("one panel tiny") << 1 << A << QSize(100, 50) << 0 << 0 << false;
    QTest::newRow("side by side mode") << 3 << S << QSize(400, 1000) << 0 << 1 << false;
    QTest::newRow("stacked mode") << 5 << V << QSize(1600, 300) << 0 << 2 << false;
    QTest::newRow("two first 719") << 2 << A << QSize(719, 600) << 0 << 2 << false;
    QTest::newRow("two first 720") << 2 << A << QSize(720, 600) << 0 << 1 << false;
    QTest::newRow("two side by side 681") << 2 << A << QSize(681, 600) << 1 << 1 << false;
    QTest::newRow("two side by side 680") << 2 << A << QSize(680, 600) << 1 << 2 << false;
    QTest::newRow("two stacked 759") << 2 << A << QSize(759, 600) << 2 << 2 << false;
    QTest::newRow("two stacked 760") << 2 << A << QSize(760, 600) << 2 << 1 << false;
    QTest::newRow("two from structure 3 at 719") << 2 << A << QSize(719, 600) << 3 << 2 << false;
    QTest::newRow("three 1200x1000") << 3 << A << QSize(1200, 1000) << 0 << 3 << false;
    QTest::newRow("three 1199x1000") << 3 << A << QSize(1199, 1000) << 0 << 4 << false;
    QTest::newRow("automatic 299x500") << 3 << A << QSize(299, 500) << 3 << 0 << true;
    QTest::newRow("automatic 500x199") << 2 << A << QSize(500, 199) << 1 << 0 << true;
    QTest::newRow("four") << 4 << A << QSize(1600, 900) << 0 << 5 << false;
    QTest::newRow("five") << 5 << A << QSize(1600, 900) << 0 << 6 << false;
    QTest::newRow("seven") << 7 << A << QSize(1600, 900) << 0 << 6 << false;
    QTest::newRow("unknown mode behaves as automatic") << 4 << PanelLayoutMode(7) << QSize(100, 100) << 0 << 5
                                                       << false;
}

void TestFilePanelManager::structureChoice()
{
    QFETCH(int, count);
    QFETCH(PanelLayoutMode, mode);
    QFETCH(QSize, available);
    QFETCH(int, current);
    QFETCH(int, expected);
    QFETCH(bool, keep);
    const PanelLayoutRules::Choice choice = PanelLayoutRules::chooseStructure(count, mode, available, current);
    QCOMPARE(choice.structure, expected);
    QCOMPARE(choice.keepExistingTree, keep);
}

void TestFilePanelManager::defaultSizes_data()
{
    QTest::addColumn<int>("structure");
    QTest::addColumn<QString>("splitter");
    QTest::addColumn<int>("children");
    QTest::addColumn<int>("extent");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("stretch");

    QTest::newRow("1: two halves") << 1 << QStringLiteral("outer") << 2 << 1001 << intList({500, 500}) << intList({1, 1});
    QTest::newRow("1: three 55/22.5/22.5") << 1 << QStringLiteral("outer") << 3 << 1000 << intList({550, 225, 225})
                                           << intList({1, 1, 1});
    QTest::newRow("1: three truncated") << 1 << QStringLiteral("outer") << 3 << 999 << intList({549, 224, 224}) << intList({1, 1, 1});
    QTest::newRow("1: four") << 1 << QStringLiteral("outer") << 4 << 1000 << intList({250, 250, 250, 250})
                             << intList({1, 1, 1, 1});
    QTest::newRow("2: three") << 2 << QStringLiteral("outer") << 3 << 900 << intList({300, 300, 300}) << intList({1, 1, 1});
    QTest::newRow("3: outer") << 3 << QStringLiteral("outer") << 2 << 1000 << intList({550, 450}) << intList({55, 45});
    QTest::newRow("3: right") << 3 << QStringLiteral("right") << 2 << 801 << intList({400, 400}) << intList({1, 1});
    QTest::newRow("4: outer") << 4 << QStringLiteral("outer") << 2 << 700 << intList({385, 315}) << intList({55, 45});
    QTest::newRow("4: bottom") << 4 << QStringLiteral("bottom") << 2 << 1000 << intList({500, 500}) << intList({1, 1});
    QTest::newRow("5: outer") << 5 << QStringLiteral("outer") << 2 << 800 << intList({400, 400}) << intList({1, 1});
    QTest::newRow("5: top") << 5 << QStringLiteral("top") << 2 << 1000 << intList({500, 500}) << intList({1, 1});
    QTest::newRow("6: outer") << 6 << QStringLiteral("outer") << 2 << 800 << intList({400, 400}) << intList({1, 1});
    QTest::newRow("6: top of five") << 6 << QStringLiteral("top") << 3 << 1000 << intList({333, 333, 333}) << intList({1, 1, 1});
    QTest::newRow("6: bottom of five") << 6 << QStringLiteral("bottom") << 2 << 1000 << intList({500, 500}) << intList({1, 1});
}

void TestFilePanelManager::defaultSizes()
{
    QFETCH(int, structure);
    QFETCH(QString, splitter);
    QFETCH(int, children);
    QFETCH(int, extent);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, stretch);
    QCOMPARE(PanelLayoutRules::defaultSizes(structure, splitter, children, extent), sizes);
    QCOMPARE(PanelLayoutRules::defaultStretchFactors(structure, splitter, children), stretch);
}

void TestFilePanelManager::sizeCheck_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("300 wide accepts 100") << int(Qt::Horizontal) << intList({100, 100, 100}) << QSize(300, 500)
                                          << true;
    QTest::newRow("300 wide refuses 99") << int(Qt::Horizontal) << intList({100, 99, 101}) << QSize(300, 500)
                                         << false;
    QTest::newRow("30 wide accepts 20") << int(Qt::Horizontal) << intList({20, 20, 20}) << QSize(30, 500) << true;
    QTest::newRow("30 wide refuses 19") << int(Qt::Horizontal) << intList({20, 19, 20}) << QSize(30, 500) << false;
    QTest::newRow("wide needs 180") << int(Qt::Horizontal) << intList({179, 821}) << QSize(1000, 500) << false;
    QTest::newRow("wide 180 fits") << int(Qt::Horizontal) << intList({180, 820}) << QSize(1000, 500) << true;
    QTest::newRow("tall needs 120") << int(Qt::Vertical) << intList({119, 600}) << QSize(300, 800) << false;
    QTest::newRow("tall 120 fits") << int(Qt::Vertical) << intList({120, 600}) << QSize(10, 800) << true;
    QTest::newRow("no available size") << int(Qt::Horizontal) << intList({180, 180}) << QSize(0, 0) << true;
}

void TestFilePanelManager::sizeCheck()
{
    QFETCH(int, orientation);
    QFETCH(QList<int>, sizes);
    QFETCH(QSize, available);
    QFETCH(bool, accepted);
    QCOMPARE(PanelLayoutRules::childSizesAcceptable(Qt::Orientation(orientation), sizes, available), accepted);
}

void TestFilePanelManager::fitToRoom_data()
{
    QTest::addColumn<int>("structure");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<int>("expectedStructure");
    QTest::addColumn<int>("expectedRows");
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<bool>("fits");
    // Panels of 180 px, 114 px narrow, 120 px high, 4 px handles.
    QTest::newRow("no limit") << 1 << 8 << QSize() << 1 << 0 << false << true;
    QTest::newRow("one panel") << 0 << 1 << QSize(100, 100) << 0 << 0 << false << true;
    QTest::newRow("five side by side in 916") << 1 << 5 << QSize(916, 500) << 1 << 0 << false << true;
    QTest::newRow("five side by side in 915 go narrow") << 1 << 5 << QSize(915, 500) << 1 << 0 << true << true;
    QTest::newRow("eight side by side in 1400 go narrow") << 1 << 8 << QSize(1400, 700) << 1 << 0 << true << true;
    QTest::newRow("eight side by side in 939 wrap into two rows") << 1 << 8 << QSize(939, 500) << 6 << 0 << false << true;
    QTest::newRow("eight side by side in 731 wrap narrow") << 1 << 8 << QSize(731, 500) << 6 << 0 << true << true;
    QTest::newRow("eight automatic in 732") << 6 << 8 << QSize(732, 500) << 6 << 0 << false << true;
    QTest::newRow("eight automatic in 600 go narrow") << 6 << 8 << QSize(600, 500) << 6 << 0 << true << true;
    QTest::newRow("eight stacked in 987 high wrap into two rows") << 2 << 8 << QSize(1000, 987) << 6 << 0 << false << true;
    QTest::newRow("eight stacked in 988 high") << 2 << 8 << QSize(1000, 988) << 2 << 0 << false << true;
    QTest::newRow("twenty in 600x500 take four rows") << 1 << 20 << QSize(600, 500) << 7 << 4 << true << true;
    QTest::newRow("twenty in 1000x500 take three rows") << 1 << 20 << QSize(1000, 500) << 7 << 3 << true << true;
    QTest::newRow("forty in 600x500 crowd the rows the height holds") << 1 << 40 << QSize(600, 500) << 7 << 4
                                                                       << true << false;
    QTest::newRow("eight in a room too low for two rows") << 1 << 8 << QSize(600, 200) << 1 << 0 << true << false;
}

void TestFilePanelManager::fitToRoom()
{
    QFETCH(int, structure);
    QFETCH(int, count);
    QFETCH(QSize, room);
    QFETCH(int, expectedStructure);
    QFETCH(int, expectedRows);
    QFETCH(bool, narrow);
    QFETCH(bool, fits);
    PanelLayoutRules::Room need;
    need.room = room;
    need.leastWidth = 180;
    need.narrowWidth = 114;
    need.leastHeight = 120;
    need.handle = 4;
    const PanelLayoutRules::Fit fit = PanelLayoutRules::fitToRoom(structure, count, need);
    QCOMPARE(fit.structure, expectedStructure);
    QCOMPARE(fit.rows, expectedRows);
    QCOMPARE(fit.narrow, narrow);
    QCOMPARE(fit.fits, fits);
    if (expectedStructure == PanelLayoutRules::RowsStructure) {
        const QList<int> rows = PanelLayoutRules::rowCounts(count, expectedRows);
        QCOMPARE(int(rows.size()), expectedRows);
        QCOMPARE(std::accumulate(rows.cbegin(), rows.cend(), 0), count);
        QVERIFY(rows.first() - rows.last() <= 1);
    }
}

void TestFilePanelManager::constructionHoldsAnEmptyOuterSplitter()
{
    FilePanelManager manager;
    QVERIFY(manager.widget());
    QVERIFY(!manager.widget()->parent());
    QCOMPARE(manager.splitter()->objectName(), QStringLiteral("outer"));
    QCOMPARE(manager.splitter()->count(), 0);
    QCOMPARE(manager.splitter()->orientation(), Qt::Horizontal);
    QVERIFY(!manager.splitter()->childrenCollapsible());
    QCOMPARE(manager.widget()->layout()->contentsMargins(), QMargins());
    QVERIFY(!manager.activePanel());
    QVERIFY(!manager.mainPanel());

    QSignalSpy counts(&manager, &FilePanelManager::panelCountChanged);
    manager.initializeDefaultPanels();
    manager.initializeDefaultPanels();
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 1);
    QCOMPARE(manager.panels().size(), 1);
    QCOMPARE(manager.activePanel(), manager.mainPanel());
    QVERIFY(manager.mainPanel()->isActive());
    QVERIFY(manager.mainPanel()->isMainPanel());
    QCOMPARE(manager.mainPanel()->panelTitle(), QStringLiteral("メインパネル (削除不可)"));
}

void TestFilePanelManager::subPanelNumbersAreNeverReused()
{
    FilePanelManager manager;
    // A sub-panel asked for first brings the main panel along.
    FilePanel *two = manager.addSubPanel();
    QVERIFY(manager.mainPanel());
    QCOMPARE(manager.panels(), (QList<FilePanel *>{manager.mainPanel(), two}));
    QCOMPARE(two->panelTitle(), QStringLiteral("サブパネル 2"));
    QVERIFY(!two->isMainPanel());
    FilePanel *three = manager.addSubPanel();
    QCOMPARE(three->panelTitle(), QStringLiteral("サブパネル 3"));
    QVERIFY(manager.removePanel(three));
    QVERIFY(manager.removePanel(two));
    FilePanel *four = manager.addSubPanel();
    QCOMPARE(four->panelTitle(), QStringLiteral("サブパネル 4"));
    QCOMPARE(manager.activePanel(), four);
    QCOMPARE(manager.nextSubPanelTitle(), QStringLiteral("サブパネル 5"));
    QCOMPARE(manager.addSubPanel()->panelTitle(), QStringLiteral("サブパネル 6"));
}

void TestFilePanelManager::subPanelTitlesFollowTheLanguage()
{
    // Each sub-panel keeps its number in the other language, also after
    // others were closed, and the title shows on its toolbar.
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    FilePanel *two = manager.addSubPanel();
    FilePanel *three = manager.addSubPanel();
    QVERIFY(manager.removePanel(two));
    FilePanel *four = manager.addSubPanel();
    auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    for (FilePanel *panel : manager.panels())
        panel->retranslateUi();
    manager.retranslatePanelTitles();
    QCOMPARE(manager.mainPanel()->panelTitle(), QStringLiteral("Main panel"));
    QCOMPARE(three->panelTitle(), QStringLiteral("Sub-panel 3"));
    QCOMPARE(four->panelTitle(), QStringLiteral("Sub-panel 4"));
    QCOMPARE(four->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"))->text(), QStringLiteral("Sub-panel 4"));
    QCOMPARE(manager.addSubPanel()->panelTitle(), QStringLiteral("Sub-panel 5"));

    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    for (FilePanel *panel : manager.panels())
        panel->retranslateUi();
    manager.retranslatePanelTitles();
    QCOMPARE(three->panelTitle(), QStringLiteral("サブパネル 3"));
    QCOMPARE(manager.panels().last()->panelTitle(), QStringLiteral("サブパネル 5"));
}

void TestFilePanelManager::removingPanels()
{
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    FilePanel *main = manager.mainPanel();
    FilePanel *sub = manager.addSubPanel();
    FilePanel *other = manager.addSubPanel();
    manager.rebuildLayoutStructure(PanelLayoutMode::SideBySide, QSize(1200, 700));
    manager.setActivePanel(sub);
    QVERIFY(sub->isActive());
    QVERIFY(!other->isActive());

    QSignalSpy changed(&manager, &FilePanelManager::activePanelChanged);
    QSignalSpy counts(&manager, &FilePanelManager::panelCountChanged);
    QPointer<FilePanel> watched(sub);
    QVERIFY(manager.removePanel(sub));
    QCOMPARE(manager.activePanel(), main);
    QVERIFY(main->isActive());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<FilePanel *>(), main);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 2);
    QVERIFY(!sub->parent());
    QTRY_VERIFY(watched.isNull());

    // Removing an inactive sub-panel leaves the active one alone.
    changed.clear();
    QVERIFY(manager.removePanel(other));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(manager.activePanel(), main);

    // The main panel, a null panel and a stranger are refused.
    counts.clear();
    QVERIFY(!manager.removePanel(main));
    QVERIFY(!manager.removePanel(nullptr));
    FilePanel stranger;
    QVERIFY(!manager.removePanel(&stranger));
    QCOMPARE(counts.count(), 0);
    QCOMPARE(manager.panels(), QList<FilePanel *>{main});

    // A sub-panel closing itself through its toolbar is removed too.
    FilePanel *closing = manager.addSubPanel();
    QPointer<FilePanel> closingWatch(closing);
    emit closing->closeRequested(closing);
    QCOMPARE(manager.panels(), QList<FilePanel *>{main});
    QTRY_VERIFY(closingWatch.isNull());

    // Activating an unregistered panel changes nothing.
    changed.clear();
    manager.setActivePanel(&stranger);
    manager.setActivePanel(main);
    QCOMPARE(changed.count(), 0);
}

void TestFilePanelManager::relaysCarryTheRaisingPanel()
{
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    FilePanel *main = manager.mainPanel();
    FilePanel *sub = manager.addSubPanel();

    QSignalSpy copies(&manager, &FilePanelManager::copyRequested);
    emit main->copyRequested({QStringLiteral("/a")}, QStringLiteral("/b"));
    QCOMPARE(copies.count(), 1);
    QCOMPARE(copies.at(0).at(0).toStringList(), QStringList{QStringLiteral("/a")});
    QCOMPARE(copies.at(0).at(1).toString(), QStringLiteral("/b"));
    QCOMPARE(copies.at(0).at(2).value<FilePanel *>(), main);

    QSignalSpy transfers(&manager, &FilePanelManager::fileTransferRequested);
    emit sub->fileTransferRequested({QStringLiteral("/x")}, QStringLiteral("/y"), TransferOperation::Move, true);
    QCOMPARE(transfers.count(), 1);
    QCOMPARE(transfers.at(0).at(2).value<TransferOperation>(), TransferOperation::Move);
    QCOMPARE(transfers.at(0).at(3).value<FilePanel *>(), sub);
    QCOMPARE(transfers.at(0).at(4).toBool(), true);

    QSignalSpy searches(&manager, &FilePanelManager::deviceSearchRequested);
    QSignalSpy web(&manager, &FilePanelManager::webSearchRequested);
    QSignalSpy renames(&manager, &FilePanelManager::batchRenameRequested);
    QSignalSpy compress(&manager, &FilePanelManager::compressRequested);
    QSignalSpy decompress(&manager, &FilePanelManager::decompressRequested);
    QSignalSpy archives(&manager, &FilePanelManager::openArchiveRequested);
    QSignalSpy reservations(&manager, qOverload<const QStringList &, const QString &, TransferOperation>(
                                          &FilePanelManager::transferReservationRequested));
    QSignalSpy reservationItems(&manager, qOverload<const TransferReservationItem &>(
                                              &FilePanelManager::transferReservationRequested));
    QSignalSpy sends(&manager, &FilePanelManager::lanSendRequested);
    emit sub->deviceSearchRequested(QStringLiteral("録画"), QStringLiteral("/media"));
    emit sub->webSearchRequested(QStringLiteral("text"));
    emit sub->batchRenameRequested({QStringLiteral("/r")});
    emit sub->compressRequested({QStringLiteral("/c")}, QStringLiteral("/c.zip"), QStringLiteral("zip"),
                                QStringLiteral("builtin"));
    emit sub->decompressRequested(QStringLiteral("/c.zip"), QStringLiteral("/out"), QStringLiteral("builtin"));
    emit sub->openArchiveRequested(QStringLiteral("/c.zip"));
    emit sub->transferReservationRequested({QStringLiteral("/s")}, QStringLiteral("/d"), TransferOperation::Copy);
    emit sub->transferReservationRequested(TransferReservationItem());
    emit sub->lanSendRequested({QStringLiteral("/l")});
    QCOMPARE(searches.count(), 1);
    QCOMPARE(searches.at(0).at(1).toString(), QStringLiteral("/media"));
    QCOMPARE(web.count(), 1);
    QCOMPARE(renames.count(), 1);
    QCOMPARE(compress.count(), 1);
    QCOMPARE(compress.at(0).at(3).toString(), QStringLiteral("builtin"));
    QCOMPARE(decompress.count(), 1);
    QCOMPARE(archives.count(), 1);
    QCOMPARE(reservations.count(), 1);
    QCOMPARE(reservationItems.count(), 1);
    QCOMPARE(sends.count(), 1);

    // Activation through the panel's own signal.
    QSignalSpy changed(&manager, &FilePanelManager::activePanelChanged);
    QSignalSpy paths(&manager, &FilePanelManager::activePanelPathChanged);
    QSignalSpy modes(&manager, &FilePanelManager::activePanelViewModeChanged);
    emit main->panelActivated(main);
    QCOMPARE(manager.activePanel(), main);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(paths.count(), 1);
    QCOMPARE(paths.at(0).at(0).toString(), main->currentPath());
    QCOMPARE(modes.count(), 1);
}

void TestFilePanelManager::onlyTheActivePanelsChangesAreRelayed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    FilePanel *main = manager.mainPanel();
    main->navigateTo(dir.path());
    FilePanel *sub = manager.addSubPanel(); // follows the active panel's folder
    QCOMPARE(sub->currentPath(), main->currentPath());
    QCOMPARE(manager.activePanel(), sub);

    QSignalSpy paths(&manager, &FilePanelManager::activePanelPathChanged);
    QSignalSpy modes(&manager, &FilePanelManager::activePanelViewModeChanged);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("inner")));
    main->navigateTo(dir.filePath(QStringLiteral("inner")));
    main->setViewMode(FilePanel::Icons);
    QCOMPARE(paths.count(), 0);
    QCOMPARE(modes.count(), 0);

    sub->navigateTo(dir.filePath(QStringLiteral("inner")));
    QVERIFY(paths.count() >= 1);
    QCOMPARE(paths.last().at(0).toString(), sub->currentPath());
    sub->setViewMode(FilePanel::List);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0).at(0).value<FilePanel::ViewMode>(), FilePanel::List);
}

void TestFilePanelManager::orientation()
{
    FilePanelManager manager;
    QCOMPARE(manager.panelOrientation(), Qt::Horizontal);
    manager.setPanelOrientation(Qt::Vertical);
    QCOMPARE(manager.layoutMode(), PanelLayoutMode::Stacked);
    QCOMPARE(manager.panelOrientation(), Qt::Vertical);
    manager.setPanelOrientation(Qt::Horizontal);
    QCOMPARE(manager.layoutMode(), PanelLayoutMode::SideBySide);
    QCOMPARE(manager.panelOrientation(), Qt::Horizontal);
    // No tree was built.
    QCOMPARE(manager.splitter()->count(), 0);
}

void TestFilePanelManager::everyBuildIsValid_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<PanelLayoutMode>("mode");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<int>("structure");
    QTest::addColumn<QString>("tree");

    const auto A = PanelLayoutMode::Automatic;
    const QString m = QStringLiteral("メインパネル (削除不可)");
    auto s = [](int n) { return QStringLiteral("サブパネル %1").arg(n); };
    QTest::newRow("one") << 1 << A << QSize(1200, 800) << 0 << QStringLiteral("outer:H[%1]").arg(m);
    QTest::newRow("one stacked mode") << 1 << PanelLayoutMode::Stacked << QSize(1200, 800) << 0
                                      << QStringLiteral("outer:H[%1]").arg(m);
    QTest::newRow("two wide") << 2 << A << QSize(1200, 800) << 1 << QStringLiteral("outer:H[%1,%2]").arg(m, s(2));
    QTest::newRow("two narrow") << 2 << A << QSize(700, 800) << 2 << QStringLiteral("outer:V[%1,%2]").arg(m, s(2));
    QTest::newRow("three wide") << 3 << A << QSize(1500, 800) << 3
                                << QStringLiteral("outer:H[%1,right:V[%2,%3]]").arg(m, s(2), s(3));
    QTest::newRow("three tall") << 3 << A << QSize(900, 900) << 4
                                << QStringLiteral("outer:V[%1,bottom:H[%2,%3]]").arg(m, s(2), s(3));
    QTest::newRow("four") << 4 << A << QSize(1400, 900) << 5
                          << QStringLiteral("outer:V[top:H[%1,%2],bottom:H[%3,%4]]").arg(m, s(2), s(3), s(4));
    QTest::newRow("five") << 5 << A << QSize(1600, 900) << 6
                          << QStringLiteral("outer:V[top:H[%1,%2,%3],bottom:H[%4,%5]]").arg(m, s(2), s(3), s(4), s(5));
    QTest::newRow("seven")
        << 7 << A << QSize(1900, 1000) << 6
        << QStringLiteral("outer:V[top:H[%1,%2,%3,%4],bottom:H[%5,%6,%7]]").arg(m, s(2), s(3), s(4), s(5), s(6), s(7));
    QTest::newRow("three side by side") << 3 << PanelLayoutMode::SideBySide << QSize(600, 900) << 1
                                        << QStringLiteral("outer:H[%1,%2,%3]").arg(m, s(2), s(3));
    QTest::newRow("four stacked") << 4 << PanelLayoutMode::Stacked << QSize(1600, 900) << 2
                                  << QStringLiteral("outer:V[%1,%2,%3,%4]").arg(m, s(2), s(3), s(4));
}

void TestFilePanelManager::everyBuildIsValid()
{
    QFETCH(int, count);
    QFETCH(PanelLayoutMode, mode);
    QFETCH(QSize, available);
    QFETCH(int, structure);
    QFETCH(QString, tree);

    FilePanelManager manager;
    manager.initializeDefaultPanels();
    manager.rebuildLayoutStructure(mode, available);
    QVERIFY(manager.isCurrentLayoutStructureValid());
    // Grow one panel at a time, rebuilding after each, as the main window does.
    while (manager.panels().size() < count) {
        manager.addSubPanel();
        QVERIFY(!manager.isCurrentLayoutStructureValid()); // the new panel is not placed yet
        manager.rebuildLayoutStructure(mode, available);
        QVERIFY2(manager.isCurrentLayoutStructureValid(), qPrintable(describe(manager.splitter())));
    }
    QCOMPARE(manager.currentStructure(), structure);
    QCOMPARE(describe(manager.splitter()), tree);
    const QList<QSplitter *> all = manager.widget()->findChildren<QSplitter *>();
    for (QSplitter *splitter : all) {
        QVERIFY(!splitter->childrenCollapsible());
        QCOMPARE(splitter->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }
    // The same request again keeps the very same tree.
    QSplitter *before = manager.splitter();
    manager.rebuildLayoutStructure(mode, available);
    QCOMPARE(manager.splitter(), before);
    QVERIFY(manager.isCurrentLayoutStructureValid());
}

void TestFilePanelManager::smallAreaKeepsTheTree()
{
    FilePanelManager first;
    first.initializeDefaultPanels();
    first.addSubPanel();
    // A first build in a tiny area still places every panel: a panel left
    // out would stay invisible until the area grows.
    first.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(299, 500));
    QCOMPARE(first.currentStructure(), 2);
    QCOMPARE(first.splitter()->count(), 2);
    QVERIFY(first.isCurrentLayoutStructureValid());

    FilePanelManager manager;
    manager.initializeDefaultPanels();
    manager.addSubPanel();
    manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(1200, 800));
    QCOMPARE(manager.currentStructure(), 1);
    QSplitter *tree = manager.splitter();
    // Too small to judge by: a tree that holds every panel stays.
    manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(500, 199));
    QCOMPARE(manager.splitter(), tree);
    manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(299, 500));
    QCOMPARE(manager.splitter(), tree);
    // A panel added meanwhile is placed at once, in a tree for the count.
    FilePanel *added = manager.addSubPanel();
    manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(1200, 199));
    QVERIFY(manager.isCurrentLayoutStructureValid());
    QCOMPARE(manager.currentStructure(), 3);
    QVERIFY(manager.splitter()->isAncestorOf(added));
    tree = manager.splitter();
    // A panel closed meanwhile leaves no hole either.
    QVERIFY(manager.removePanel(added));
    manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(1200, 199));
    QVERIFY(manager.isCurrentLayoutStructureValid());
    QCOMPARE(manager.currentStructure(), 1);
    QVERIFY(manager.splitter() != tree);
    // With room again the panels get their structure by the usual rules.
    manager.addSubPanel();
    manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, QSize(1200, 800));
    QCOMPARE(manager.currentStructure(), 3);
    QVERIFY(manager.isCurrentLayoutStructureValid());
}

void TestFilePanelManager::addressBarsKeepTheirRoom_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("needs");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("already enough") << intList({400, 400}) << intList({300, 300}) << intList({400, 400});
    QTest::newRow("55 and 22.5 percent of 1100")
        << intList({605, 247, 247}) << intList({300, 340, 340}) << intList({419, 340, 340});
    QTest::newRow("not enough for all stays") << intList({276, 276, 276, 276}) << intList({300, 340, 340, 340})
                                              << intList({276, 276, 276, 276});
    QTest::newRow("exactly enough") << intList({500, 100, 100}) << intList({200, 250, 250})
                                    << intList({200, 250, 250});
    QTest::newRow("taken in proportion to what is spare")
        << intList({600, 400, 100}) << intList({200, 200, 200}) << intList({534, 366, 200});
    QTest::newRow("mismatched lists stay") << intList({100, 100}) << intList({300}) << intList({100, 100});
}

void TestFilePanelManager::addressBarsKeepTheirRoom()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, needs);
    QFETCH(QList<int>, expected);
    const QList<int> fitted = PanelLayoutRules::sizesMeetingNeeds(sizes, needs);
    QCOMPARE(fitted, expected);
    qint64 before = 0;
    qint64 after = 0;
    for (int v : sizes)
        before += v;
    for (int v : fitted)
        after += v;
    QCOMPARE(after, before);
}

void TestFilePanelManager::threeSideBySideKeepTheirAddressBars()
{
    // 55 %, 22.5 % and 22.5 % of a laptop's panel area would leave both
    // sub-panels too narrow for their address bar; an even share keeps them.
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    manager.addSubPanel();
    manager.addSubPanel();
    const QSize area(1100, 600);
    QWidget *window = manager.widget();
    window->resize(area);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    manager.rebuildLayoutStructure(PanelLayoutMode::SideBySide, area);
    QCOMPARE(manager.currentStructure(), 1);
    const QList<FilePanel *> panels = manager.panels();
    for (FilePanel *panel : panels) {
        QTRY_VERIFY2(panel->width() >= panel->widthKeepingAddressBar(),
                     qPrintable(QStringLiteral("%1: %2 < %3")
                                    .arg(panel->panelTitle())
                                    .arg(panel->width())
                                    .arg(panel->widthKeepingAddressBar())));
        QTRY_VERIFY(panel->findChild<QLineEdit *>(QStringLiteral("PathBar"))->isVisible());
    }
    // The main panel keeps the larger share.
    QVERIFY(panels.at(0)->width() > panels.at(1)->width());
    // A narrower window shrinks every panel alike; the fit follows.
    window->resize(1040, 600);
    for (FilePanel *panel : panels)
        QTRY_VERIFY(panel->width() >= panel->widthKeepingAddressBar());
}

void TestFilePanelManager::panelsGiveWayToTheRoom_data()
{
    QTest::addColumn<PanelLayoutMode>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<int>("expectedStructure");
    // Every panel keeps its least width on screen; past what any
    // arrangement fits, the area asks for no more than the room.
    QTest::addColumn<bool>("fits");
    // What a 1366x768 screen leaves the panel area beside the sidebar and
    // the tools dock, and on a 1600x1000 screen without the dock.
    QTest::newRow("five side by side, laptop with the dock") << PanelLayoutMode::SideBySide << 5 << QSize(890, 560) << 1 << true;
    QTest::newRow("eight side by side, laptop with the dock") << PanelLayoutMode::SideBySide << 8 << QSize(890, 560)
                                                             << 6 << true;
    QTest::newRow("eight side by side, 1600 without the dock") << PanelLayoutMode::SideBySide << 8
                                                              << QSize(1420, 790) << 1 << true;
    QTest::newRow("eight automatic, laptop with the dock") << PanelLayoutMode::Automatic << 8 << QSize(890, 560) << 6 << true;
    QTest::newRow("eight stacked, laptop") << PanelLayoutMode::Stacked << 8 << QSize(1170, 560) << 6 << true;
    QTest::newRow("twenty side by side, laptop with the dock") << PanelLayoutMode::SideBySide << 20
                                                              << QSize(890, 560) << 7 << true;
    QTest::newRow("forty side by side, laptop with the dock") << PanelLayoutMode::SideBySide << 40
                                                             << QSize(890, 560) << 7 << false;
}

void TestFilePanelManager::panelsGiveWayToTheRoom()
{
    QFETCH(PanelLayoutMode, mode);
    QFETCH(int, count);
    QFETCH(QSize, room);
    QFETCH(int, expectedStructure);
    QFETCH(bool, fits);
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    QWidget *area = manager.widget();
    area->resize(room);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area));
    // What a layout holding the area gives it at the least (its minimum,
    // set by its own layout or held to the room).
    const auto leastOfArea = [area] {
        area->layout()->activate();
        return area->minimumSize();
    };
    manager.rebuildLayoutStructure(mode, room, room);
    const QSize leastWithOne = leastOfArea();
    while (manager.panels().size() < count)
        manager.addSubPanel();
    manager.rebuildLayoutStructure(mode, room, room);
    QCOMPARE(manager.currentStructure(), expectedStructure);
    QVERIFY(manager.isCurrentLayoutStructureValid());
    QCOMPARE(manager.layoutMode(), mode);
    const QSize least = leastOfArea();
    QVERIFY2(least.width() <= room.width() && least.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
    const QList<FilePanel *> panels = manager.panels();
    for (FilePanel *panel : fits ? panels : QList<FilePanel *>()) {
        auto *bar = panel->findChild<QLineEdit *>(QStringLiteral("PathBar"));
        QTRY_VERIFY2(bar->isVisible() && bar->width() >= 56 && panel->currentItemView()->isVisible(),
                     qPrintable(QStringLiteral("%1: %2 px, bar %3 px")
                                    .arg(panel->panelTitle())
                                    .arg(panel->width())
                                    .arg(bar->width())));
        QVERIFY(area->rect().contains(QRect(panel->mapTo(area, QPoint(0, 0)), panel->size())));
    }
    // Closing the panels gives the area its least size with one back.
    for (FilePanel *panel : panels) {
        if (panel != manager.mainPanel())
            manager.removePanel(panel);
    }
    manager.rebuildLayoutStructure(mode, room, room);
    QVERIFY(!manager.panelsNarrow());
    QTRY_COMPARE(leastOfArea(), leastWithOne);
}

void TestFilePanelManager::splitterSizesSurviveRebuildAndReload()
{
    const QSize area(1200, 700);
    QList<int> chosen;
    {
        FilePanelManager manager;
        manager.initializeDefaultPanels();
        manager.addSubPanel();
        std::unique_ptr<QWidget> window(manager.widget());
        window->resize(area);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        manager.rebuildLayoutStructure(PanelLayoutMode::SideBySide, area);
        QTRY_COMPARE(manager.splitter()->width(), area.width());
        // No stored state: two halves.
        QVERIFY2(closeTo(manager.splitter()->sizes(), manager.splitter()->sizes().mid(0, 1) + manager.splitter()->sizes().mid(0, 1), 2),
                 qPrintable(listText(manager.splitter()->sizes())));
        manager.splitter()->setSizes({400, 800});
        chosen = manager.splitter()->sizes();
        QVERIFY2(closeTo(chosen, {400, 795}, 10), qPrintable(listText(chosen)));

        // Stacked and back: the side-by-side positions come back.
        manager.rebuildLayoutStructure(PanelLayoutMode::Stacked, area);
        QCOMPARE(manager.currentStructure(), 2);
        QVERIFY(AppSettingsStore::contains(QStringLiteral("ui/panelLayout/layout_1_count_2/outer")));
        manager.rebuildLayoutStructure(PanelLayoutMode::SideBySide, area);
        QCOMPARE(manager.currentStructure(), 1);
        QTRY_COMPARE(manager.splitter()->width(), area.width());
        QVERIFY2(closeTo(manager.splitter()->sizes(), chosen, 2), qPrintable(listText(manager.splitter()->sizes())));

        manager.saveLayoutStates();
        QVERIFY(AppSettingsStore::save());
        window.release(); // the manager deletes its unplaced container
    }
    // A fresh start reads the real settings file again.
    QVERIFY(AppSettingsStore::reload());
    FilePanelManager manager;
    QVERIFY(showTwoSideBySide(manager, area));
    QTRY_COMPARE(manager.splitter()->width(), area.width());
    QVERIFY2(closeTo(manager.splitter()->sizes(), chosen, 2), qPrintable(listText(manager.splitter()->sizes())));
}

void TestFilePanelManager::damagedStateFallsBackToDefaults()
{
    const QSize area(1000, 700);
    const QString key = QStringLiteral("ui/panelLayout/layout_3_count_3/");
    for (const QByteArray &damage : {QByteArray("not a splitter state"), QByteArray()}) {
        AppSettingsStore::setValue(key + QStringLiteral("outer"), damage);
        AppSettingsStore::setValue(key + QStringLiteral("right"), damage);
        FilePanelManager manager;
        manager.initializeDefaultPanels();
        manager.addSubPanel();
        manager.addSubPanel();
        QWidget *window = manager.widget();
        window->resize(area);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        manager.rebuildLayoutStructure(PanelLayoutMode::Automatic, area);
        QCOMPARE(manager.currentStructure(), 3);
        QTRY_COMPARE(manager.splitter()->width(), area.width());
        const QList<int> sizes = manager.splitter()->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // 55 % and 45 % of the width.
        QVERIFY2(qAbs(sizes.value(0) - total * 55 / 100) <= 3, qPrintable(listText(sizes)));
        // The bad value stays until the next save overwrites it.
        QCOMPARE(AppSettingsStore::value(key + QStringLiteral("outer")).toByteArray(), damage);
    }
}

void TestFilePanelManager::stateWithTooFewSizesIsIgnored()
{
    // A side-by-side state saved while the panels were being rearranged held
    // one size for two panels; restoring it left the new panel no room.
    QSplitter one;
    one.addWidget(new QWidget);
    const QByteArray oneSize = one.saveState();
    QCOMPARE(PanelLayoutRules::splitterStateSizeCount(oneSize), 1);
    QCOMPARE(PanelLayoutRules::splitterStateSizeCount(QByteArray("not a splitter state")), -1);
    QCOMPARE(PanelLayoutRules::splitterStateSizeCount(QByteArray()), -1);
    AppSettingsStore::setValue(QStringLiteral("ui/panelLayout/layout_1_count_2/outer"), oneSize);

    const QSize area(1200, 700);
    FilePanelManager manager;
    QVERIFY(showTwoSideBySide(manager, area));
    QTRY_COMPARE(manager.splitter()->width(), area.width());
    const QList<int> sizes = manager.splitter()->sizes();
    QCOMPARE(sizes.size(), 2);
    QVERIFY2(sizes.value(0) > 300 && sizes.value(1) > 300, qPrintable(listText(sizes)));

    // Sizes are only stored for a finished arrangement: now two.
    manager.saveLayoutStates();
    QCOMPARE(PanelLayoutRules::splitterStateSizeCount(
                 AppSettingsStore::value(QStringLiteral("ui/panelLayout/layout_1_count_2/outer")).toByteArray()),
             2);
}

void TestFilePanelManager::focusStaysAcrossRebuild()
{
    FilePanelManager manager;
    manager.initializeDefaultPanels();
    FilePanel *sub = manager.addSubPanel();
    QWidget *window = manager.widget();
    window->resize(1200, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    manager.rebuildLayoutStructure(PanelLayoutMode::SideBySide, QSize(1200, 700));
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *edit = nullptr;
    for (QWidget *candidate : sub->findChildren<QWidget *>()) {
        if (candidate->isVisible() && (candidate->focusPolicy() & Qt::ClickFocus)) {
            edit = candidate;
            break;
        }
    }
    QVERIFY(edit);
    edit->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    manager.rebuildLayoutStructure(PanelLayoutMode::Stacked, QSize(1200, 700));
    QCOMPARE(manager.currentStructure(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QVERIFY(edit->isVisible());
}

void TestFilePanelManager::layoutAudit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("structure");
    QTest::newRow("one 900x600") << 1 << QSize(900, 600) << 0;
    QTest::newRow("two 1200x700") << 2 << QSize(1200, 700) << 1;
    QTest::newRow("two 700x800") << 2 << QSize(700, 800) << 2;
    QTest::newRow("three 1500x800") << 3 << QSize(1500, 800) << 3;
    QTest::newRow("three 1000x1000") << 3 << QSize(1000, 1000) << 4;
    QTest::newRow("four 1600x900") << 4 << QSize(1600, 900) << 5;
    QTest::newRow("five 1800x1000") << 5 << QSize(1800, 1000) << 6;
}

void TestFilePanelManager::layoutAudit()
{
    QFETCH(int, count);
    QFETCH(QSize, size);
    QFETCH(int, structure);
    std::vector<std::unique_ptr<FilePanelManager>> managers;
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            auto manager = std::make_unique<FilePanelManager>();
            manager->initializeDefaultPanels();
            while (manager->panels().size() < count)
                manager->addSubPanel();
            auto window = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(manager->widget());
            window->resize(size);
            manager->rebuildLayoutStructure(PanelLayoutMode::Automatic, size);
            if (manager->currentStructure() != structure)
                qWarning("unexpected structure %d", manager->currentStructure());
            managers.push_back(std::move(manager));
            return window;
        },
        {QStringLiteral("PathBar"), QStringLiteral("PanelTitleLabel")});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestFilePanelManager)
#include "tst_filepanelmanager.moc"
