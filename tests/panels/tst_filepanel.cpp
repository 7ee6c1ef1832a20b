#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/IconSizeSettings.h"
#include "cloud/CloudStorageDetector.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelToolbar.h"
#include "panels/LocalFolderModel.h"
#include "panels/LocalItemDeletion.h"
#include "panels/PanelDriveListWidget.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"
#include "panels/RenameDialog.h"
#include "RenameDialogAnswerer.h"
#include "FixtureCloudEvidenceSource.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "transfer/engine/FileClipboard.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QClipboard>
#include <QImage>
#include <QScopeGuard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

void setSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
}

// A message box that came up and what was pressed.
struct PanelSeenBox
{
    QString title;
    QString text;
};

// Answers every modal message box that comes up while it lives: records it
// and presses `button` (Yes, No, Ok, Cancel...) or the box's first button.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Yes)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    QList<PanelSeenBox> boxes;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        boxes << PanelSeenBox{box->windowTitle(), box->text()};
        QAbstractButton *button = box->button(m_button);
        if (!button)
            button = box->buttons().value(0);
        if (button)
            button->click();
        else
            box->reject();
    }
    QTimer m_timer;
    QMessageBox::StandardButton m_button;
    QPointer<QMessageBox> m_last;
};

LocalFolderModel *fsModelOf(FilePanel &panel)
{
    return panel.findChild<LocalFolderModel *>();
}

RemoteFileModel *remoteModelOf(FilePanel &panel)
{
    return panel.findChild<RemoteFileModel *>();
}

QStackedWidget *stackOf(FilePanel &panel)
{
    return panel.findChild<QStackedWidget *>();
}

PanelDriveListWidget *driveListOf(FilePanel &panel)
{
    return panel.findChild<PanelDriveListWidget *>();
}

QList<QAbstractItemView *> itemViewsOf(FilePanel &panel)
{
    QList<QAbstractItemView *> views;
    views << panel.findChild<PanelTreeView *>();
    for (PanelListView *view : panel.findChildren<PanelListView *>())
        views << view;
    return views;
}

// Shows path and waits until its rows are loaded.
void showFolder(FilePanel &panel, const QString &path, int expectedRows)
{
    QVERIFY(panel.applyRootPath(path, true, false));
    QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), expectedRows, 5000);
    // An empty folder counts 0 rows before its read is in: waited for too.
    const auto *model = panel.findChild<LocalFolderModel *>();
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(model->folderListed(), 5000);
}

// Selects the entry at path in the panel (its folder must be shown).
void selectPath(FilePanel &panel, const QString &path)
{
    panel.selectFileInCurrentView(path);
    QTRY_COMPARE_WITH_TIMEOUT(panel.selectedFilePaths(), QStringList{path}, 5000);
}

RemoteFileEntry remoteEntry(const QString &name, RemoteEntryType type, const QString &path, qint64 size = 0)
{
    RemoteFileEntry entry;
    entry.name = name;
    entry.type = type;
    entry.relativePath = path;
    entry.size = size;
    return entry;
}

// Puts the panel into remote mode the way the LAN browse does: the panel's
// own remote model, filled, shown in its three item views.
RemoteFileModel *enterRemote(FilePanel &panel, bool writable, const QString &share = QStringLiteral("tv"))
{
    RemoteFileModel *model = remoteModelOf(panel);
    model->setPeer(QStringLiteral("dev1"), QStringLiteral("PC1"));
    model->setLocation(share, QStringLiteral("TV録画"), QStringLiteral("a"), writable);
    model->setEntries({remoteEntry(QStringLiteral("b.ts"), RemoteEntryType::File, QStringLiteral("a/b.ts"), 1536),
                       remoteEntry(QStringLiteral("sub"), RemoteEntryType::Directory, QStringLiteral("a/sub")),
                       remoteEntry(QStringLiteral("c.ts"), RemoteEntryType::File, QStringLiteral("a/c.ts"), 10)});
    for (QAbstractItemView *view : itemViewsOf(panel))
        view->setModel(model);
    return model;
}

void selectRemoteRows(FilePanel &panel, const QList<int> &rows)
{
    QAbstractItemView *view = panel.currentItemView();
    view->selectionModel()->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QListWidgetItem *addDriveTile(FilePanel &panel, const QString &path)
{
    auto *item = new QListWidgetItem(path, driveListOf(panel));
    item->setData(DrivePathRole, path);
    item->setData(DriveHeaderRole, false);
    return item;
}

bool invoke(FilePanel &panel, const char *slot)
{
    return QMetaObject::invokeMethod(&panel, slot, Qt::DirectConnection);
}

CloudSyncRootRecord cloudRecord(const QString &path)
{
    CloudSyncRootRecord record;
    record.id = QStringLiteral("Dropbox!fixture");
    record.providerName = QStringLiteral("Dropbox");
    record.displayName = QStringLiteral("Dropbox");
    record.rootPath = path;
    return record;
}

// The process-wide detector answers with these roots until the guard ends.
struct CloudFixture
{
    std::shared_ptr<FixtureCloudEvidenceSource> source = std::make_shared<FixtureCloudEvidenceSource>();
    explicit CloudFixture(const QStringList &roots)
    {
        QList<CloudSyncRootRecord> records;
        for (const QString &root : roots)
            records << cloudRecord(root);
        source->setSyncRoots(records);
        CloudStorageDetector::instance()->setEvidenceSource(source);
        CloudStorageDetector::instance()->detect();
    }
    ~CloudFixture()
    {
        CloudStorageDetector::instance()->setEvidenceSource(std::make_shared<FixtureCloudEvidenceSource>());
        CloudStorageDetector::instance()->detect();
    }
};

// Records the URLs the panel asks the desktop to open, instead of opening them.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    OpenRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// The file panel on the offscreen platform with real temporary folders.
class TestFilePanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Views and refresh
    void constructionAndViewModes();
    void toolbarViewModeMapping_data();
    void toolbarViewModeMapping();
    void applyRootPathOfTheShownFolder();
    void refreshCoalesces();
    void fileCreatedOutsideAppears();
    void rowHeightFollowsIconSize_data();
    void rowHeightFollowsIconSize();
    void activeStyleAndTitles();
    void statusInPcViewAndRemoteMode();
    void sortCoordinatorRefreshesAffectedPanels();

    // Navigation
    void navigation_data();
    void navigation();
    void backToADeletedFolder();
    void affectedPaths();
    void fileSelectedOnceItsFolderLoads();
    void drops_data();
    void drops();
    void activationOpensFoldersAndFiles();
    void launchersAreNeverOpened();
    void remoteActivation();
    void remoteStateInPlaceOfRows_data();
    void remoteStateInPlaceOfRows();
    void remoteSizesReadLikeLocal_data();
    void remoteSizesReadLikeLocal();

    // Clipboard
    void clipboardRoadBetweenPanels_data();
    void clipboardRoadBetweenPanels();
    void lanPayloadIgnoresReservationSetting();
    void filesCopiedElsewherePasteAsCopy();
    void copyLabels_data();
    void copyLabels();
    void nothingWhileTextFieldHasFocus();
    void completeCutRefreshesTheSource();
    void remoteClipboard();
    void copyPath();

    // File commands
    void createAndRenameSelectTheItem();
    void deleteLocal_data();
    void deleteLocal();
    void deleteInsideCloudGoesToTrash();
    void refusedTrashKeepsTheFile();
    void sevenFailuresListFive();
    void deletedLinkSparesTarget();
    void nonUtf8NameRenamedAndDeleted();
    void tenThousandEntryFolder();
    void remoteCommands();
    void remoteAnswers();
    void remoteReadOnlyShare();

    // Properties
    void properties();

    // Screens
    void layoutOfTheThreeViews_data();
    void layoutOfTheThreeViews();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
};

void TestFilePanel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    setSetting(QStringLiteral("operation/deleteConfirmation"), true);
    setSetting(QStringLiteral("operation/pasteToReservation"), false);
    setSetting(QStringLiteral("operation/dragDropDefaultAction"), QStringLiteral("copy"));
    FilePanelFileOperations::clearClipboardState();
    FileClipboard::adopt(FileClipboardPayload());
    QApplication::clipboard()->clear();
}

void TestFilePanel::cleanup()
{
    // Answers still queued for this test's requests must not reach the next one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    m_dir.reset();
}

void TestFilePanel::constructionAndViewModes()
{
    FilePanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("FilePanel"));
    QCOMPARE(panel.minimumWidth(), 180);
    QCOMPARE(panel.minimumHeight(), 120);
    QCOMPARE(panel.viewMode(), FilePanel::Details);
    // Starts at the home folder.
    QCOMPARE(panel.currentPath(), QDir::cleanPath(QDir::homePath()));
    QStackedWidget *stack = stackOf(panel);
    QCOMPARE(stack->count(), 4);
    QVERIFY(qobject_cast<PanelTreeView *>(stack->widget(0)));
    QCOMPARE(qobject_cast<QListView *>(stack->widget(1))->viewMode(), QListView::ListMode);
    QCOMPARE(qobject_cast<QListView *>(stack->widget(2))->viewMode(), QListView::IconMode);
    QCOMPARE(stack->widget(3), driveListOf(panel));
    QCOMPARE(driveListOf(panel)->objectName(), QStringLiteral("FileDriveList"));
    for (QAbstractItemView *view : itemViewsOf(panel))
        QCOMPARE(view->objectName(), QStringLiteral("FileTreeView"));

    QSignalSpy modes(&panel, &FilePanel::viewModeChanged);
    panel.setViewMode(FilePanel::Icons);
    QCOMPARE(stack->currentIndex(), 2);
    QCOMPARE(panel.currentItemView(), stack->widget(2));
    QCOMPARE(panel.findChild<FilePanelToolbar *>()->viewMode(), FilePanelToolbar::Icons);
    panel.setViewMode(FilePanel::List);
    QCOMPARE(stack->currentIndex(), 1);
    panel.setViewMode(FilePanel::Details);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(modes.size(), 3);
    QCOMPARE(modes.at(0).at(0).value<FilePanel::ViewMode>(), FilePanel::Icons);
}

void TestFilePanel::toolbarViewModeMapping_data()
{
    QTest::addColumn<int>("toolbarMode");
    QTest::addColumn<int>("panelMode");
    QTest::addColumn<int>("stackIndex");
    QTest::newRow("toolbar 0 details") << 0 << int(FilePanel::Details) << 0;
    QTest::newRow("toolbar 1 list") << 1 << int(FilePanel::List) << 1;
    QTest::newRow("toolbar 2 icons") << 2 << int(FilePanel::Icons) << 2;
}

void TestFilePanel::toolbarViewModeMapping()
{
    QFETCH(int, toolbarMode);
    QFETCH(int, panelMode);
    QFETCH(int, stackIndex);
    FilePanel panel;
    FilePanelToolbar *toolbar = panel.findChild<FilePanelToolbar *>();
    emit toolbar->viewModeRequested(FilePanelToolbar::ViewMode(toolbarMode));
    QCOMPARE(int(panel.viewMode()), panelMode);
    QCOMPARE(stackOf(panel)->currentIndex(), stackIndex);
    QCOMPARE(int(toolbar->viewMode()), toolbarMode);
}

void TestFilePanel::applyRootPathOfTheShownFolder()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.txt")), "a"));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 1);
    auto *navigation = panel.findChild<FilePanelNavigationController *>();
    const QStringList history = navigation->history();
    QSignalSpy paths(&panel, &FilePanel::currentPathChanged);
    QSignalSpy status(&panel, &FilePanel::statusInfoChanged);
    QVERIFY(panel.applyRootPath(m_dir->path() + QStringLiteral("/"), true, true));
    QCOMPARE(paths.size(), 0);
    QCOMPARE(navigation->history(), history);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);

    // An unusable path changes nothing and, without showErrors, shows nothing.
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(!panel.applyRootPath(path(QStringLiteral("missing")), true, false));
    QCOMPARE(panel.currentPath(), m_dir->path());
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!panel.applyRootPath(path(QStringLiteral("missing")), true, true));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("移動エラー"));
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("有効なフォルダパスを指定してください。"));
}

void TestFilePanel::refreshCoalesces()
{
    FilePanel panel;
    showFolder(panel, m_dir->path(), 0);
    panel.scheduleRefresh();
    auto *timer = panel.findChild<QTimer *>(QStringLiteral("RefreshTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 150);
    QVERIFY(timer->isSingleShot());
    QSignalSpy fired(timer, &QTimer::timeout);
    QSignalSpy status(&panel, &FilePanel::statusInfoChanged);
    panel.scheduleRefresh();
    panel.scheduleRefresh();
    QTRY_COMPARE(fired.size(), 1);
    QCOMPARE(status.size(), 1);
    QVERIFY(!timer->isActive());

    // refresh() cuts a pending refresh short: once, at once, and the timer is stopped.
    panel.scheduleRefresh();
    QVERIFY(timer->isActive());
    panel.refresh();
    QVERIFY(!timer->isActive());
    QCOMPARE(status.size(), 2);
    QCOMPARE(fired.size(), 1);
}

void TestFilePanel::fileCreatedOutsideAppears()
{
    FilePanel panel;
    showFolder(panel, m_dir->path(), 0);
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("outside.ts")), "x"));
    panel.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 1, 5000);
    QTRY_VERIFY(fsModelOf(panel)->index(path(QStringLiteral("outside.ts"))).isValid());
}

void TestFilePanel::rowHeightFollowsIconSize_data()
{
    QTest::addColumn<int>("listIcon");
    QTest::addColumn<int>("gridIcon");
    QTest::addColumn<int>("minHeight");
    QTest::addColumn<int>("listSpacing");
    QTest::addColumn<int>("iconSpacing");
    QTest::newRow("16 / 24") << 16 << 24 << 25 << 1 << 6;
    QTest::newRow("20 / 48") << 20 << 48 << 28 << 2 << 8;
    QTest::newRow("48 / 90") << 48 << 90 << 56 << 4 << 14;
    QTest::newRow("12 / 128") << 12 << 128 << 25 << 1 << 14;
}

void TestFilePanel::rowHeightFollowsIconSize()
{
    QFETCH(int, listIcon);
    QFETCH(int, gridIcon);
    QFETCH(int, minHeight);
    QFETCH(int, listSpacing);
    QFETCH(int, iconSpacing);
    const IconSizeConfig saved = IconSizeSettings::instance()->current();
    IconSizeConfig sizes = saved;
    sizes.fileListIcon = listIcon;
    sizes.fileGridIcon = gridIcon;
    FilePanel panel;
    IconSizeSettings::instance()->setCurrent(sizes, false);
    auto *details = panel.findChild<PanelTreeView *>();
    auto *list = qobject_cast<QListView *>(stackOf(panel)->widget(1));
    auto *icons = qobject_cast<QListView *>(stackOf(panel)->widget(2));
    QCOMPARE(details->iconSize(), QSize(listIcon, listIcon));
    QVERIFY(details->styleSheet().contains(QStringLiteral("min-height: %1px;").arg(minHeight)));
    QVERIFY(details->uniformRowHeights());
    QCOMPARE(list->spacing(), listSpacing);
    QCOMPARE(icons->spacing(), iconSpacing);
    QCOMPARE(icons->iconSize(), QSize(gridIcon, gridIcon));
    QCOMPARE(icons->gridSize(), IconSizeSettings::fileGridCell(gridIcon));
    QVERIFY(icons->styleSheet().isEmpty());
    IconSizeSettings::instance()->setCurrent(saved, false);
}

void TestFilePanel::activeStyleAndTitles()
{
    FilePanel panel;
    QSignalSpy status(&panel, &FilePanel::statusInfoChanged);
    panel.setActive(true);
    QCOMPARE(panel.objectName(), QStringLiteral("FilePanelActive"));
    QCOMPARE(status.size(), 1);
    panel.setActive(true);
    QCOMPARE(status.size(), 1);
    panel.setActive(false);
    QCOMPARE(panel.objectName(), QStringLiteral("FilePanel"));

    auto *title = panel.findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
    panel.setPanelTitle(QStringLiteral("サブパネル 2"));
    QCOMPARE(title->text(), QStringLiteral("サブパネル 2"));
    panel.retranslateUi();
    // The toolbar resets its title; the panel shows its own again.
    QCOMPARE(title->text(), QStringLiteral("サブパネル 2"));
    QCOMPARE(panel.panelTitle(), QStringLiteral("サブパネル 2"));

    FilePanel main;
    main.setMainPanel(true);
    main.setPanelTitle(QStringLiteral("old"));
    main.retranslateUi();
    QCOMPARE(main.panelTitle(), QStringLiteral("メインパネル"));
    QCOMPARE(main.findChild<QLabel *>(QStringLiteral("PanelTitleLabel"))->text(), QStringLiteral("メインパネル"));
}

void TestFilePanel::statusInPcViewAndRemoteMode()
{
    FilePanel panel;
    panel.navigateToPc();
    QVERIFY(panel.isPcView());
    QCOMPARE(panel.currentItemView(), driveListOf(panel));
    driveListOf(panel)->clear(); // the test's own tiles instead of this machine's drives
    auto *heading = new QListWidgetItem(QStringLiteral("ドライブ"), driveListOf(panel));
    heading->setData(DriveHeaderRole, true);
    heading->setFlags(Qt::NoItemFlags);
    addDriveTile(panel, QStringLiteral("/"));
    addDriveTile(panel, m_dir->path());
    QSignalSpy status(&panel, &FilePanel::statusInfoChanged);
    panel.selectAllItems();
    QCOMPARE(panel.itemCount(), 3);
    QCOMPARE(panel.selectedCount(), 2);
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toInt(), 3);
    QCOMPARE(status.last().at(1).toInt(), 2);

    FilePanel remote;
    enterRemote(remote, false);
    QVERIFY(remote.isRemoteMode());
    QCOMPARE(remote.itemCount(), 3);
    QCOMPARE(remote.currentPath(), QStringLiteral("lan:dev1:tv:a"));
    auto *deleteButton = remote.findChild<QToolButton *>(QStringLiteral("PanelDeleteButton"));
    remote.setViewMode(FilePanel::Details); // toolbar state follows the read-only share
    if (deleteButton) {
        QVERIFY(!deleteButton->isEnabled());
        QCOMPARE(deleteButton->toolTip(), QStringLiteral("このLAN共有は読み取り専用です"));
    }
    remote.navigateToPc();
    QVERIFY(!remote.isRemoteMode());
    QVERIFY(remote.applyRootPath(m_dir->path(), true, false));
    if (deleteButton)
        QVERIFY(deleteButton->isEnabled());
}

void TestFilePanel::sortCoordinatorRefreshesAffectedPanels()
{
    FilePanel shown;
    showFolder(shown, m_dir->path(), 0);
    FilePanel other;
    QVERIFY(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    showFolder(other, path(QStringLiteral("elsewhere")), 0);
    emit EndpointSortCoordinator::instance()->localRefreshRequested(m_dir->path());
    auto *timer = shown.findChild<QTimer *>(QStringLiteral("RefreshTimer"));
    QVERIFY(timer && timer->isActive());
    QVERIFY(!other.findChild<QTimer *>(QStringLiteral("RefreshTimer")));
}

// Steps: "nav:<relative path or text>", "up", "back", "forward", "pc".
// Paths starting with "@" are relative to the test folder.
void TestFilePanel::navigation_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("pcView");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("historySize");
    QTest::addColumn<int>("historyIndex");

    const QString pc = FilePanelNavigationController::pcHistoryToken();
    QTest::newRow("pc in small letters") << QStringList{QStringLiteral("nav:pc")} << true << QString() << 2 << 1;
    QTest::newRow("PC with blank") << QStringList{QStringLiteral("nav:PC ")} << true << QString() << 2 << 1;
    QTest::newRow("PC token") << QStringList{QStringLiteral("nav:") + pc} << true << QString() << 2 << 1;
    QTest::newRow("toolbar PC button") << QStringList{QStringLiteral("pc")} << true << QString() << 2 << 1;
    QTest::newRow("PC twice adds no entry")
        << QStringList{QStringLiteral("pc"), QStringLiteral("pc")} << true << QString() << 2 << 1;
    QTest::newRow("into a folder") << QStringList{QStringLiteral("nav:@/a")} << false << QStringLiteral("@/a") << 2 << 1;
    QTest::newRow("a file shows its folder")
        << QStringList{QStringLiteral("nav:@/a/f.txt")} << false << QStringLiteral("@/a") << 2 << 1;
    QTest::newRow("up to the parent")
        << QStringList{QStringLiteral("nav:@/a/b"), QStringLiteral("up")} << false << QStringLiteral("@/a") << 3 << 2;
    QTest::newRow("up from / to the PC view")
        << QStringList{QStringLiteral("nav:/"), QStringLiteral("up")} << true << QString() << 3 << 2;
    QTest::newRow("up in the PC view does nothing")
        << QStringList{QStringLiteral("pc"), QStringLiteral("up")} << true << QString() << 2 << 1;
    QTest::newRow("back and forward")
        << QStringList{QStringLiteral("nav:@/a"), QStringLiteral("nav:@/a/b"), QStringLiteral("back")} << false
        << QStringLiteral("@/a") << 3 << 1;
    QTest::newRow("back to the PC view, forward again")
        << QStringList{QStringLiteral("pc"), QStringLiteral("nav:@/a"), QStringLiteral("back"),
                       QStringLiteral("forward")}
        << false << QStringLiteral("@/a") << 3 << 2;
    QTest::newRow("back to the PC view")
        << QStringList{QStringLiteral("pc"), QStringLiteral("nav:@/a"), QStringLiteral("back")} << true << QString()
        << 3 << 1;
    QTest::newRow("a missing folder changes nothing")
        << QStringList{QStringLiteral("nav:@/a"), QStringLiteral("nav:@/missing")} << false << QStringLiteral("@/a")
        << 2 << 1;
}

void TestFilePanel::navigation()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, pcView);
    QFETCH(QString, shown);
    QFETCH(int, historySize);
    QFETCH(int, historyIndex);
    QVERIFY(QDir().mkpath(path(QStringLiteral("a/b"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a/f.txt")), "f"));
    BoxAnswerer boxes(QMessageBox::Ok);
    FilePanel panel;
    QSignalSpy paths(&panel, &FilePanel::currentPathChanged);
    auto *toolbar = panel.findChild<FilePanelToolbar *>();
    for (QString step : steps) {
        step.replace(QLatin1Char('@'), m_dir->path());
        if (step.startsWith(QLatin1String("nav:")))
            panel.navigateTo(step.mid(4));
        else if (step == QLatin1String("up"))
            emit toolbar->upRequested();
        else if (step == QLatin1String("back"))
            emit toolbar->backRequested();
        else if (step == QLatin1String("forward"))
            emit toolbar->forwardRequested();
        else if (step == QLatin1String("pc"))
            emit toolbar->pcRequested();
    }
    shown.replace(QLatin1Char('@'), m_dir->path());
    QCOMPARE(panel.isPcView(), pcView);
    QCOMPARE(panel.currentPath(), shown);
    if (pcView) {
        QCOMPARE(stackOf(panel)->currentWidget(), driveListOf(panel));
        QCOMPARE(paths.last().at(0).toString(), QString());
    }
    auto *navigation = panel.findChild<FilePanelNavigationController *>();
    QCOMPARE(navigation->history().size(), historySize);
    QCOMPARE(navigation->historyIndex(), historyIndex);
    // Only the typed missing folder warns.
    QCOMPARE(boxes.boxes.size(), steps.contains(QStringLiteral("nav:@/missing")) ? 1 : 0);
}

void TestFilePanel::backToADeletedFolder()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("gone"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("stay"))));
    BoxAnswerer boxes(QMessageBox::Ok);
    FilePanel panel;
    panel.navigateTo(path(QStringLiteral("gone")));
    panel.navigateTo(path(QStringLiteral("stay")));
    QVERIFY(QDir(path(QStringLiteral("gone"))).removeRecursively());
    auto *navigation = panel.findChild<FilePanelNavigationController *>();
    const int index = navigation->historyIndex();
    QSignalSpy paths(&panel, &FilePanel::currentPathChanged);
    panel.goBack();
    QCOMPARE(navigation->historyIndex(), index - 1);
    QCOMPARE(panel.currentPath(), path(QStringLiteral("stay")));
    QCOMPARE(paths.size(), 0);
    QCOMPARE(boxes.boxes.size(), 0);
}

void TestFilePanel::affectedPaths()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("x.txt")), "x"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 2);
    QVERIFY(panel.displaysAffectedPath(m_dir->path() + QStringLiteral("/")));
    QVERIFY(panel.displaysAffectedPath(path(QStringLiteral("x.txt"))));
    QVERIFY(QFile::remove(path(QStringLiteral("x.txt"))));
    QVERIFY(panel.displaysAffectedPath(path(QStringLiteral("x.txt")))); // deleted meanwhile
    QVERIFY(!panel.displaysAffectedPath(path(QStringLiteral("sub"))));
    QVERIFY(!panel.displaysAffectedPath(QStringLiteral("   ")));
    QCOMPARE(FilePanel::normalizedComparePath(QStringLiteral(" /a/B/../C/ ")), QStringLiteral("/a/C"));
    panel.navigateToPc();
    QVERIFY(!panel.displaysAffectedPath(m_dir->path()));
    QVERIFY(!panel.displaysAffectedPath(QStringLiteral("/")));
}

void TestFilePanel::fileSelectedOnceItsFolderLoads()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("fresh"))));
    for (int i = 0; i < 30; ++i)
        QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("fresh/f%1.ts").arg(i, 2, 10, QLatin1Char('0'))), "x"));
    FilePanel panel;
    QSignalSpy activated(&panel, &FilePanel::panelActivated);
    const QString wanted = path(QStringLiteral("fresh/f17.ts"));
    panel.openFolderAndSelectFile(wanted);
    QCOMPARE(panel.currentPath(), path(QStringLiteral("fresh")));
    QCOMPARE(activated.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(panel.selectedFilePaths(), QStringList{wanted}, 5000);
    QCOMPARE(panel.selectedCount(), 1);

    // A folder is shown, nothing is selected; a missing path does nothing.
    panel.openFolderAndSelectFile(m_dir->path());
    QCOMPARE(panel.currentPath(), m_dir->path());
    panel.openFolderAndSelectFile(path(QStringLiteral("nothing.ts")));
    QCOMPARE(panel.currentPath(), m_dir->path());
}

void TestFilePanel::drops_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected"); // "copy", "move" or "none"
    QTest::newRow("ctrl copies") << int(Qt::ControlModifier) << QStringLiteral("move") << QStringLiteral("copy");
    QTest::newRow("shift moves") << int(Qt::ShiftModifier) << QStringLiteral("copy") << QStringLiteral("move");
    QTest::newRow("setting copy") << int(Qt::NoModifier) << QStringLiteral("copy") << QStringLiteral("copy");
    QTest::newRow("setting move") << int(Qt::NoModifier) << QStringLiteral("move") << QStringLiteral("move");
    QTest::newRow("question cancelled") << int(Qt::NoModifier) << QStringLiteral("ask") << QStringLiteral("none");
}

void TestFilePanel::drops()
{
    QFETCH(int, modifiers);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    setSetting(QStringLiteral("operation/dragDropDefaultAction"), setting);
    FilePanel panel;
    showFolder(panel, m_dir->path(), 0);
    QSignalSpy copies(&panel, &FilePanel::copyRequested);
    QSignalSpy moves(&panel, &FilePanel::fileTransferRequested);
    QSignalSpy activated(&panel, &FilePanel::panelActivated);
    BoxAnswerer boxes(QMessageBox::Cancel);
    const QStringList sources{QStringLiteral("/elsewhere/a.ts")};
    QVERIFY(QMetaObject::invokeMethod(&panel, "onExternalDrop", Qt::DirectConnection, Q_ARG(QStringList, sources),
                                      Q_ARG(QString, QString()), Q_ARG(Qt::KeyboardModifiers,
                                                                       Qt::KeyboardModifiers(modifiers))));
    QCOMPARE(activated.size(), 1);
    QCOMPARE(copies.size(), expected == QLatin1String("copy") ? 1 : 0);
    QCOMPARE(moves.size(), expected == QLatin1String("move") ? 1 : 0);
    if (!copies.isEmpty()) {
        QCOMPARE(copies.at(0).at(0).toStringList(), sources);
        QCOMPARE(copies.at(0).at(1).toString(), m_dir->path());
    }
    if (!moves.isEmpty()) {
        QCOMPARE(moves.at(0).at(2).value<TransferOperation>(), TransferOperation::Move);
        QCOMPARE(moves.at(0).at(3).toBool(), false);
    }
    QCOMPARE(boxes.boxes.size(), setting == QLatin1String("ask") ? 1 : 0);

    // Into a LAN share: items of another LAN folder and local files are
    // always copied (the LAN jobs take them on); a share that takes nothing
    // refuses.
    RemoteFileModel *model = enterRemote(panel, true);
    copies.clear();
    const QStringList lanSources{QStringLiteral("lan:dev1:tv:b/x.ts")};
    QVERIFY(QMetaObject::invokeMethod(&panel, "onExternalDrop", Qt::DirectConnection, Q_ARG(QStringList, lanSources),
                                      Q_ARG(QString, QString()), Q_ARG(Qt::KeyboardModifiers, Qt::ShiftModifier)));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.at(0).at(1).toString(), QStringLiteral("lan:dev1:tv:a"));
    const int boxesBefore = int(boxes.boxes.size());
    QVERIFY(QMetaObject::invokeMethod(&panel, "onExternalDrop", Qt::DirectConnection, Q_ARG(QStringList, sources),
                                      Q_ARG(QString, QString()), Q_ARG(Qt::KeyboardModifiers, Qt::ShiftModifier)));
    QCOMPARE(copies.size(), 2);
    QCOMPARE(copies.at(1).at(0).toStringList(), sources);
    QCOMPARE(copies.at(1).at(1).toString(), QStringLiteral("lan:dev1:tv:a"));
    QCOMPARE(int(boxes.boxes.size()), boxesBefore);
    model->setStatus(RemoteFileModel::Loading, QString());
    QVERIFY(QMetaObject::invokeMethod(&panel, "onExternalDrop", Qt::DirectConnection, Q_ARG(QStringList, lanSources),
                                      Q_ARG(QString, QString()), Q_ARG(Qt::KeyboardModifiers, Qt::NoModifier)));
    QCOMPARE(copies.size(), 2);
    QTRY_COMPARE(boxes.boxes.size(), boxesBefore + 1);
    QCOMPARE(boxes.boxes.last().text, QStringLiteral("この共有フォルダは読み取り専用です。"));
}

void TestFilePanel::activationOpensFoldersAndFiles()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("movie.ts")), "x"));
    QVERIFY(QFile::link(path(QStringLiteral("folder")), path(QStringLiteral("to-folder.lnk"))));
    OpenRecorder recorder;
    BoxAnswerer boxes(QMessageBox::Ok);
    FilePanel panel;
    showFolder(panel, m_dir->path(), 3);
    QSignalSpy activated(&panel, &FilePanel::panelActivated);
    LocalFolderModel *model = fsModelOf(panel);

    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, model->index(path(QStringLiteral("movie.ts"))))));
    QCOMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened.at(0).toLocalFile(), path(QStringLiteral("movie.ts")));
    QCOMPARE(activated.size(), 1);

    // A shortcut to a folder navigates there and records history.
    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, model->index(path(QStringLiteral("to-folder.lnk"))))));
    QCOMPARE(panel.currentPath(), path(QStringLiteral("folder")));
    QVERIFY(panel.canGoBack());

    panel.goBack();
    QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 3, 5000);
    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, model->index(path(QStringLiteral("folder"))))));
    QCOMPARE(panel.currentPath(), path(QStringLiteral("folder")));
    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, QModelIndex())));
    QCOMPARE(boxes.boxes.size(), 0);
}

void TestFilePanel::launchersAreNeverOpened()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("run.desktop")),
                                   "[Desktop Entry]\nType=Application\nExec=touch " + path(QStringLiteral("ran")).toUtf8()
                                       + "\n"));
    QVERIFY(QFile::link(path(QStringLiteral("run.desktop")), path(QStringLiteral("go.lnk"))));
    QVERIFY(QFile::link(path(QStringLiteral("run.desktop")), path(QStringLiteral("plain-link"))));
    OpenRecorder recorder;
    BoxAnswerer boxes(QMessageBox::Ok);
    FilePanel panel;
    showFolder(panel, m_dir->path(), 3);
    LocalFolderModel *model = fsModelOf(panel);
    for (const QString &name : {QStringLiteral("run.desktop"), QStringLiteral("go.lnk"), QStringLiteral("plain-link")}) {
        QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                          Q_ARG(QModelIndex, model->index(path(name)))));
    }
    QCOMPARE(recorder.opened.size(), 0);
    QTRY_COMPARE(boxes.boxes.size(), 3);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("エラー"));
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("ファイルを開けませんでした: ") + path(QStringLiteral("run.desktop")));
    // The shortcut names its target.
    QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("ファイルを開けませんでした: ") + path(QStringLiteral("run.desktop")));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("ran"))));
}

void TestFilePanel::remoteActivation()
{
    FilePanel panel;
    RemoteFileModel *model = enterRemote(panel, true);
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, model->index(0, 0))));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("リモートのファイルは、ローカルへコピーしてから開いてください。"));
    // A folder becomes the shown location.
    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, model->index(1, 0))));
    QCOMPARE(model->path(), QStringLiteral("a/sub"));
    QCOMPARE(panel.currentPath(), QStringLiteral("lan:dev1:tv:a/sub"));
    // Its rows are not there yet: the old folder's rows are not left showing,
    // and the loading state is no row either.
    QCOMPARE(model->status(), RemoteFileModel::Loading);
    QCOMPARE(panel.itemCount(), 0);
    // Up goes back to the share's parent folder.
    panel.goUp();
    QCOMPARE(model->path(), QStringLiteral("a"));
    panel.goUp();
    QCOMPARE(model->path(), QString());
    QCOMPARE(model->shareId(), QStringLiteral("tv"));

    // In a failure state a double click on the view (which holds no rows)
    // reconnects; without a LAN worker the manager answers at once that the
    // peer is offline.
    model->setStatus(RemoteFileModel::NoResponse, QStringLiteral("応答なし"));
    QCOMPARE(model->rowCount(), 0);
    QSignalSpy disconnected(LanTransferManager::instance(), &LanTransferManager::browseDisconnected);
    QVERIFY(QMetaObject::invokeMethod(&panel, "onViewBackgroundActivated", Qt::DirectConnection));
    QCOMPARE(disconnected.size(), 1);
    QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("dev1"));
    QCOMPARE(disconnected.at(0).at(1).toString(), QStringLiteral("オフライン"));
    // The row shows that answer rather than staying at "connecting".
    QCOMPARE(model->status(), RemoteFileModel::Offline);
    QCOMPARE(model->statusText(), QStringLiteral("オフライン"));
}

void TestFilePanel::remoteStateInPlaceOfRows_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("loading") << int(RemoteFileModel::Loading) << QString() << QStringLiteral("読み込み中...");
    QTest::newRow("connecting") << int(RemoteFileModel::Connecting) << QStringLiteral("接続中...")
                                << QStringLiteral("接続中...");
    QTest::newRow("connection lost") << int(RemoteFileModel::Offline) << QStringLiteral("接続が切れました。")
                                     << QStringLiteral("接続が切れました。");
    QTest::newRow("listing failed") << int(RemoteFileModel::Failed) << QStringLiteral("共有フォルダが見つかりません。")
                                    << QStringLiteral("共有フォルダが見つかりません。");
}

// A LAN listing under way or failed is the panel's state, drawn over an empty
// view: no row of type folder that could be selected, opened or copied.
void TestFilePanel::remoteStateInPlaceOfRows()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    FilePanel panel;
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    RemoteFileModel *model = enterRemote(panel, true);
    QAbstractItemView *view = panel.currentItemView();
    view->selectAll();
    QCOMPARE(view->selectionModel()->selectedRows().size(), 3);
    model->setStatus(RemoteFileModel::Status(status), text);

    QCOMPARE(view->model()->rowCount(view->rootIndex()), 0);
    QCOMPARE(panel.itemCount(), 0);
    QCOMPARE(model->placeholderText(), shown);
    view->selectAll();
    QCOMPARE(view->selectionModel()->selectedRows().size(), 0);
    // Opening what is there changes nothing: the location stays.
    const QString before = panel.currentPath();
    QVERIFY(QMetaObject::invokeMethod(&panel, "onItemActivated", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, view->model()->index(0, 0))));
    QCOMPARE(panel.currentPath(), before);
    QCOMPARE(int(model->status()), status);

    // The state text is drawn: the view's grab is not the bare background.
    QImage drawn = view->viewport()->grab().toImage();
    model->setEntries({});
    QImage bare = view->viewport()->grab().toImage();
    QVERIFY(drawn != bare);
    model->setStatus(RemoteFileModel::Status(status), text);

    const QStringList problems = PelmoraTest::auditInLanguages(
        [status, text]() -> std::unique_ptr<QWidget> {
            auto panel = std::make_unique<FilePanel>();
            panel->resize(600, 400);
            RemoteFileModel *model = enterRemote(*panel, true);
            model->setStatus(RemoteFileModel::Status(status), text);
            return panel;
        },
        {QStringLiteral("PathBar"), QStringLiteral("PanelTitleLabel")}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("filepanel-remote-state"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestFilePanel::remoteSizesReadLikeLocal_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected"); // empty: as the local panel, whatever it reads
    QTest::newRow("ja 3000000000") << QStringLiteral("ja") << qint64(3000000000) << QString();
    QTest::newRow("en 3000000000") << QStringLiteral("en") << qint64(3000000000) << QStringLiteral("2.79 GB");
    QTest::newRow("ja 1536") << QStringLiteral("ja") << qint64(1536) << QString();
    QTest::newRow("en 1536") << QStringLiteral("en") << qint64(1536) << QStringLiteral("1.50 kB");
    QTest::newRow("en one byte") << QStringLiteral("en") << qint64(1) << QStringLiteral("1 byte");
    QTest::newRow("ja one byte") << QStringLiteral("ja") << qint64(1) << QStringLiteral("1 バイト");
}

// A LAN panel shows a file's size in the words a local panel uses for the
// same size, in the UI language.
void TestFilePanel::remoteSizesReadLikeLocal()
{
    QFETCH(QString, language);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QVERIFY(PelmoraTest::switchLanguage(language));
    const auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
    // A sparse file of that size in a folder of its own.
    const QString folder = path(QStringLiteral("sizes"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/a.ts"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(bytes));
    file.close();

    FilePanel local;
    showFolder(local, folder, 1);
    QAbstractItemModel *localModel = fsModelOf(local);
    QTRY_VERIFY_WITH_TIMEOUT(!localModel->index(0, LocalFolderModel::SizeColumn).data().toString().isEmpty(), 5000);
    const QString localText = localModel->index(0, LocalFolderModel::SizeColumn).data().toString();

    FilePanel remote;
    RemoteFileModel *model = remoteModelOf(remote);
    model->setPeer(QStringLiteral("dev1"), QStringLiteral("PC1"));
    model->setLocation(QStringLiteral("tv"), QStringLiteral("TV"), QString(), true);
    model->setEntries({remoteEntry(QStringLiteral("a.ts"), RemoteEntryType::File, QStringLiteral("a.ts"), bytes)});
    const QString remoteText = model->index(0, 1).data().toString();
    QCOMPARE(remoteText, localText);
    QVERIFY(remoteText != QString::number(bytes));
    if (!expected.isEmpty())
        QCOMPARE(remoteText, expected);
}

void TestFilePanel::clipboardRoadBetweenPanels_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("toReservation");
    QTest::addColumn<QString>("expected"); // copy, move, reserve-copy, reserve-move
    QTest::newRow("copy") << QStringLiteral("copySelectedItems") << false << QStringLiteral("copy");
    QTest::newRow("cut") << QStringLiteral("cutSelectedItems") << false << QStringLiteral("move");
    QTest::newRow("copy into reservations") << QStringLiteral("copySelectedItems") << true
                                            << QStringLiteral("reserve-copy");
    QTest::newRow("cut into reservations") << QStringLiteral("cutSelectedItems") << true
                                           << QStringLiteral("reserve-move");
}

void TestFilePanel::clipboardRoadBetweenPanels()
{
    QFETCH(QString, command);
    QFETCH(bool, toReservation);
    QFETCH(QString, expected);
    setSetting(QStringLiteral("operation/pasteToReservation"), toReservation);
    QVERIFY(QDir().mkpath(path(QStringLiteral("from"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("to"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("from/a.ts")), "a"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("from/b.ts")), "b"));
    FilePanel source;
    FilePanel target;
    showFolder(source, path(QStringLiteral("from")), 2);
    showFolder(target, path(QStringLiteral("to")), 0);
    source.selectAllItems();
    QCOMPARE(source.selectedCount(), 2);
    QSignalSpy feedback(&source, &FilePanel::copyFeedbackRequested);
    QVERIFY(QMetaObject::invokeMethod(&source, command.toLatin1().constData(), Qt::DirectConnection));
    QCOMPARE(feedback.size(), 1);
    const bool cut = command.startsWith(QLatin1String("cut"));
    QCOMPARE(feedback.at(0).at(0).toString(), cut ? QStringLiteral("2項目を切り取りました")
                                                   : QStringLiteral("2項目をコピーしました"));
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), cut ? QStringLiteral("cut") : QStringLiteral("copy"));
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), &source);

    QSignalSpy copies(&target, &FilePanel::copyRequested);
    QSignalSpy moves(&target, &FilePanel::fileTransferRequested);
    QSignalSpy reservations(&target, qOverload<const QStringList &, const QString &, TransferOperation>(
                                         &FilePanel::transferReservationRequested));
    QVERIFY(invoke(target, "pasteClipboardContents"));
    const QStringList sources{path(QStringLiteral("from/a.ts")), path(QStringLiteral("from/b.ts"))};
    QCOMPARE(copies.size(), expected == QLatin1String("copy") ? 1 : 0);
    QCOMPARE(moves.size(), expected == QLatin1String("move") ? 1 : 0);
    QCOMPARE(reservations.size(), expected.startsWith(QLatin1String("reserve")) ? 1 : 0);
    QList<QVariant> arguments = !copies.isEmpty() ? copies.at(0) : !moves.isEmpty() ? moves.at(0) : reservations.at(0);
    QStringList pasted = arguments.at(0).toStringList();
    pasted.sort();
    QCOMPARE(pasted, sources);
    QCOMPARE(arguments.at(1).toString(), path(QStringLiteral("to")));
    if (!moves.isEmpty()) {
        QCOMPARE(moves.at(0).at(2).value<TransferOperation>(), TransferOperation::Move);
        QCOMPARE(moves.at(0).at(3).toBool(), true);
    }
    if (!reservations.isEmpty())
        QCOMPARE(reservations.at(0).at(2).value<TransferOperation>(),
                 expected == QLatin1String("reserve-move") ? TransferOperation::Move : TransferOperation::Copy);

    // The PC view has no folder to paste into.
    target.navigateToPc();
    copies.clear();
    moves.clear();
    reservations.clear();
    QVERIFY(invoke(target, "pasteClipboardContents"));
    QCOMPARE(copies.size() + moves.size() + reservations.size(), 0);
}

void TestFilePanel::lanPayloadIgnoresReservationSetting()
{
    setSetting(QStringLiteral("operation/pasteToReservation"), true);
    FilePanel target;
    showFolder(target, m_dir->path(), 0);
    FileClipboardPayload payload;
    payload.operation = QStringLiteral("cut");
    payload.source = FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("tv"), QStringLiteral("a"));
    FileClipboardItem item;
    item.endpoint = FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("tv"), QStringLiteral("a/b.ts"));
    item.displayName = QStringLiteral("b.ts");
    payload.items << item;
    FileClipboard::set(payload);
    QSignalSpy moves(&target, &FilePanel::fileTransferRequested);
    QSignalSpy reservations(&target, qOverload<const QStringList &, const QString &, TransferOperation>(
                                         &FilePanel::transferReservationRequested));
    QVERIFY(invoke(target, "pasteClipboardContents"));
    QCOMPARE(reservations.size(), 0);
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves.at(0).at(0).toStringList(), QStringList{QStringLiteral("lan:dev1:tv:a/b.ts")});
    QCOMPARE(moves.at(0).at(1).toString(), m_dir->path());
    QCOMPARE(moves.at(0).at(3).toBool(), true);
}

void TestFilePanel::filesCopiedElsewherePasteAsCopy()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("other.ts")), "o"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("to"))));
    // Another program's copy: file URLs, even one that claims a cut.
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path(QStringLiteral("other.ts")))});
    mime->setData(FileClipboard::operationMimeType(), "cut");
    QApplication::clipboard()->setMimeData(mime);

    FilePanel target;
    showFolder(target, path(QStringLiteral("to")), 0);
    QSignalSpy copies(&target, &FilePanel::copyRequested);
    QSignalSpy moves(&target, &FilePanel::fileTransferRequested);
    QVERIFY(invoke(target, "pasteClipboardContents"));
    // Whatever the outside data says, a paste of it never moves.
    QCOMPARE(moves.size(), 0);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.at(0).at(0).toStringList(), QStringList{path(QStringLiteral("other.ts"))});

    // Into a writable LAN share the same paste copies the local paths.
    FilePanel remote;
    enterRemote(remote, true);
    QSignalSpy remoteCopies(&remote, &FilePanel::copyRequested);
    QVERIFY(invoke(remote, "pasteClipboardContents"));
    QCOMPARE(remoteCopies.size(), 1);
    QCOMPARE(remoteCopies.at(0).at(1).toString(), QStringLiteral("lan:dev1:tv:a"));
}

void TestFilePanel::copyLabels_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("shortened");
    QTest::newRow("50 characters copied") << 50 << QStringLiteral("copySelectedItems") << false;
    QTest::newRow("60 characters copied") << 60 << QStringLiteral("copySelectedItems") << true;
    QTest::newRow("60 characters cut") << 60 << QStringLiteral("cutSelectedItems") << true;
}

void TestFilePanel::copyLabels()
{
    QFETCH(int, length);
    QFETCH(QString, command);
    QFETCH(bool, shortened);
    QString name;
    for (int i = 0; i < length; ++i)
        name += QChar(u'ア' + i % 40);
    QVERIFY(PelmoraTest::writeFile(path(name), "x"));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 1);
    selectPath(panel, path(name));
    QSignalSpy feedback(&panel, &FilePanel::copyFeedbackRequested);
    QVERIFY(QMetaObject::invokeMethod(&panel, command.toLatin1().constData(), Qt::DirectConnection));
    QCOMPARE(feedback.size(), 1);
    const QString label = shortened ? name.left(47) + QStringLiteral("...") : name;
    const QString format = command.startsWith(QLatin1String("cut")) ? QStringLiteral("「%1」を切り取りました")
                                                                     : QStringLiteral("「%1」をコピーしました");
    QCOMPARE(feedback.at(0).at(0).toString(), format.arg(label));
}

void TestFilePanel::nothingWhileTextFieldHasFocus()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), "a"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    auto *panel = new FilePanel(&window);
    layout->addWidget(edit);
    layout->addWidget(panel);
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    showFolder(*panel, m_dir->path(), 1);
    selectPath(*panel, path(QStringLiteral("a.ts")));
    window.activateWindow();
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    QSignalSpy feedback(panel, &FilePanel::copyFeedbackRequested);
    QSignalSpy copies(panel, &FilePanel::copyRequested);
    BoxAnswerer boxes(QMessageBox::Yes);
    QVERIFY(invoke(*panel, "copySelectedItems"));
    QVERIFY(invoke(*panel, "cutSelectedItems"));
    QVERIFY(FilePanelFileOperations::clipboardPaths().isEmpty());
    FilePanelFileOperations::setClipboardData({path(QStringLiteral("a.ts"))}, QStringLiteral("copy"), nullptr);
    QVERIFY(invoke(*panel, "pasteClipboardContents"));
    QVERIFY(invoke(*panel, "deleteSelectedItems"));
    QCOMPARE(feedback.size(), 0);
    QCOMPARE(copies.size(), 0);
    QCOMPARE(boxes.boxes.size(), 0);
    QVERIFY(QFileInfo::exists(path(QStringLiteral("a.ts"))));
}

void TestFilePanel::completeCutRefreshesTheSource()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), "a"));
    FilePanel source;
    showFolder(source, m_dir->path(), 1);
    selectPath(source, path(QStringLiteral("a.ts")));
    QVERIFY(invoke(source, "cutSelectedItems"));
    QVERIFY(FilePanelFileOperations::hasStoredState());
    QSignalSpy status(&source, &FilePanel::statusInfoChanged);
    FilePanel::completeCutTransfer();
    QCOMPARE(status.size(), 1); // the source refreshed at once
    QVERIFY(!FilePanelFileOperations::hasStoredState());
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), nullptr);
}

void TestFilePanel::remoteClipboard()
{
    FilePanel panel;
    RemoteFileModel *model = enterRemote(panel, true);
    selectRemoteRows(panel, {0, 1, 2});
    QSignalSpy feedback(&panel, &FilePanel::copyFeedbackRequested);
    QVERIFY(invoke(panel, "copySelectedItems"));
    QCOMPARE(feedback.size(), 1);
    QCOMPARE(feedback.at(0).at(0).toString(), QStringLiteral("コピー: 3 項目\n") + model->breadcrumb());
    FileClipboardPayload payload = FileClipboard::current();
    QCOMPARE(payload.operation, QStringLiteral("copy"));
    QCOMPARE(payload.items.size(), 3);
    QCOMPARE(payload.items.at(1).endpoint.toString(), QStringLiteral("lan:dev1:tv:a/sub"));
    QCOMPARE(payload.items.at(1).type, TransferItemType::Directory);
    QCOMPARE(payload.items.at(0).size, 1536);
    // A remote copy empties the panels' own state.
    QVERIFY(!FilePanelFileOperations::hasStoredState());

    const QList<FileItemRef> refs = panel.selectedItemRefs();
    QCOMPARE(refs.size(), 3);
    QCOMPARE(refs.at(1).isDirectory, true);
    QCOMPARE(panel.selectedFilePaths(), panel.selectedRemoteEndpointStrings());

    // Only share rows selected: nothing changes, nothing is said.
    FilePanel shares;
    RemoteFileModel *shareModel = remoteModelOf(shares);
    shareModel->setPeer(QStringLiteral("dev2"), QStringLiteral("PC2"));
    LanShareInfo info;
    info.id = QStringLiteral("s1");
    info.displayName = QStringLiteral("共有");
    shareModel->setShares({info});
    for (QAbstractItemView *view : itemViewsOf(shares))
        view->setModel(shareModel);
    selectRemoteRows(shares, {0});
    QSignalSpy shareFeedback(&shares, &FilePanel::copyFeedbackRequested);
    QVERIFY(invoke(shares, "copySelectedItems"));
    QCOMPARE(shareFeedback.size(), 0);
    QCOMPARE(FileClipboard::current().items.size(), 3);

    // A cut in a read-only share is refused with a message.
    model->setLocation(QStringLiteral("tv"), QStringLiteral("TV録画"), QStringLiteral("a"), false);
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(invoke(panel, "cutSelectedItems"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("読み取り専用の共有では切り取りできません。"));
    QCOMPARE(FileClipboard::current().operation, QStringLiteral("copy"));
    // Pasting into it is refused as well.
    QVERIFY(invoke(panel, "pasteClipboardContents"));
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("この共有フォルダは読み取り専用です。"));
}

void TestFilePanel::copyPath()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), "a"));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 1);
    selectPath(panel, path(QStringLiteral("a.ts")));
    QSignalSpy feedback(&panel, &FilePanel::copyFeedbackRequested);
    QVERIFY(invoke(panel, "copySelectedPath"));
    QCOMPARE(QApplication::clipboard()->text(), path(QStringLiteral("a.ts")));
    QCOMPARE(feedback.at(0).at(0).toString(), QStringLiteral("パスをコピーしました"));
    const QList<FileItemRef> refs = panel.selectedItemRefs();
    QCOMPARE(refs.size(), 1);
    QCOMPARE(refs.at(0).size, 1);
    QCOMPARE(refs.at(0).displayName, QStringLiteral("a.ts"));

    // A drive tile gives its root.
    panel.navigateToPc();
    addDriveTile(panel, QStringLiteral("/media/disk"))->setSelected(true);
    QVERIFY(invoke(panel, "copySelectedPath"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/media/disk"));
    QCOMPARE(panel.selectedFilePaths(), QStringList{QStringLiteral("/media/disk")});

    // A remote entry: device, share and path with backslashes; two entries: the breadcrumb.
    FilePanel remote;
    RemoteFileModel *model = enterRemote(remote, true);
    selectRemoteRows(remote, {0});
    QVERIFY(invoke(remote, "copySelectedPath"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("PC1\\tv\\a\\b.ts"));
    selectRemoteRows(remote, {0, 2});
    QVERIFY(invoke(remote, "copySelectedPath"));
    QCOMPARE(QApplication::clipboard()->text(), model->breadcrumb());
}

void TestFilePanel::createAndRenameSelectTheItem()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("old.ts")), "o"));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 1);

    PelmoraTest::answerRenameDialog(QStringLiteral("新しいフォルダ"));
    QVERIFY(invoke(panel, "createNewFolder"));
    QVERIFY(QFileInfo(path(QStringLiteral("新しいフォルダ"))).isDir());
    QTRY_COMPARE_WITH_TIMEOUT(panel.selectedFilePaths(), QStringList{path(QStringLiteral("新しいフォルダ"))}, 5000);

    PelmoraTest::answerRenameDialog(QStringLiteral("memo"));
    QVERIFY(invoke(panel, "createNewFile"));
    QTRY_VERIFY(!panel.selectedFilePaths().isEmpty());
    QCOMPARE(panel.selectedFilePaths().size(), 1);
    QVERIFY(QFileInfo(panel.selectedFilePaths().at(0)).isFile());
    QVERIFY(panel.selectedFilePaths().at(0).startsWith(path(QStringLiteral("memo"))));

    selectPath(panel, path(QStringLiteral("old.ts")));
    PelmoraTest::answerRenameDialog(QStringLiteral("new"));
    QVERIFY(invoke(panel, "renameSelectedItem"));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("new.ts"))));
    QTRY_COMPARE_WITH_TIMEOUT(panel.selectedFilePaths(), QStringList{path(QStringLiteral("new.ts"))}, 5000);

    // Cancelled: nothing changes. In the PC view new folder does nothing.
    PelmoraTest::answerRenameDialog(QString(), false);
    QVERIFY(invoke(panel, "createNewFolder"));
    panel.navigateToPc();
    QVERIFY(invoke(panel, "createNewFolder"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

void TestFilePanel::deleteLocal_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("confirmed") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("declined") << true << int(QMessageBox::No) << false;
    QTest::newRow("without question") << false << int(QMessageBox::No) << true;
}

void TestFilePanel::deleteLocal()
{
    QFETCH(bool, confirm);
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    setSetting(QStringLiteral("operation/deleteConfirmation"), confirm);
    QDir(LocalItemDeletion::homeTrashFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder/inner"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("folder/inner/x.ts")), "x"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("file.ts")), "f"));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 2);
    panel.selectAllItems();
    QSignalSpy activated(&panel, &FilePanel::panelActivated);
    BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QCOMPARE(activated.size(), 1);
    QCOMPARE(boxes.boxes.size(), confirm ? 1 : 0);
    if (confirm) {
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("削除確認"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("2 件の項目を削除します。よろしいですか？"));
    }
    QCOMPARE(!QFileInfo::exists(path(QStringLiteral("folder"))), deleted);
    QCOMPARE(!QFileInfo::exists(path(QStringLiteral("file.ts"))), deleted);
    // Outside cloud roots deletion is permanent: the trash stays empty.
    QVERIFY(QDir(LocalItemDeletion::homeTrashFolder() + QStringLiteral("/files"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty());
    if (deleted)
        QTRY_COMPARE(panel.itemCount(), 0);
}

void TestFilePanel::deleteInsideCloudGoesToTrash()
{
    QDir(LocalItemDeletion::homeTrashFolder()).removeRecursively();
    QTemporaryDir home(QDir::homePath() + QStringLiteral("/panelXXXXXX"));
    const QString holder = home.filePath(QStringLiteral("stuff"));
    const QString cloud = holder + QStringLiteral("/Dropbox");
    QVERIFY(QDir().mkpath(cloud));
    QVERIFY(PelmoraTest::writeFile(cloud + QStringLiteral("/clip.ts"), "c"));
    QVERIFY(PelmoraTest::writeFile(cloud + QStringLiteral("/other.ts"), "o"));
    CloudFixture fixture({cloud});
    FilePanel panel;
    BoxAnswerer boxes(QMessageBox::Yes);

    // A file inside the root.
    showFolder(panel, cloud, 2);
    selectPath(panel, cloud + QStringLiteral("/clip.ts"));
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.boxes.at(0).text.endsWith(QStringLiteral("ゴミ箱へ移せない場合は削除しません。")));
    QCOMPARE(PelmoraTest::readFile(LocalItemDeletion::homeTrashFolder() + QStringLiteral("/files/clip.ts")),
             QByteArray("c"));

    // The folder that holds the root counts as cloud too: it goes to the trash whole.
    showFolder(panel, home.path(), 1);
    selectPath(panel, holder);
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QCOMPARE(boxes.boxes.size(), 2);
    QVERIFY(boxes.boxes.at(1).text.endsWith(QStringLiteral("ゴミ箱へ移せない場合は削除しません。")));
    QVERIFY(!QFileInfo::exists(holder));
    QCOMPARE(PelmoraTest::readFile(LocalItemDeletion::homeTrashFolder() + QStringLiteral("/files/stuff/Dropbox/other.ts")),
             QByteArray("o"));
}

void TestFilePanel::refusedTrashKeepsTheFile()
{
    QDir(LocalItemDeletion::homeTrashFolder()).removeRecursively();
    QVERIFY(PelmoraTest::writeFile(LocalItemDeletion::homeTrashFolder(), "not a folder"));
    QTemporaryDir home(QDir::homePath() + QStringLiteral("/panelXXXXXX"));
    const QString cloud = home.filePath(QStringLiteral("Dropbox"));
    QVERIFY(QDir().mkpath(cloud));
    QVERIFY(PelmoraTest::writeFile(cloud + QStringLiteral("/clip.ts"), "c"));
    CloudFixture fixture({cloud});
    setSetting(QStringLiteral("operation/deleteConfirmation"), false);
    FilePanel panel;
    showFolder(panel, cloud, 1);
    selectPath(panel, cloud + QStringLiteral("/clip.ts"));
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("削除エラー"));
    QCOMPARE(boxes.boxes.at(0).text,
             QStringLiteral("一部の項目を削除できませんでした。\n\n") + cloud
                 + QStringLiteral("/clip.ts\n\nゴミ箱へ移せなかったため、クラウド上の項目は削除していません。"));
    QCOMPARE(PelmoraTest::readFile(cloud + QStringLiteral("/clip.ts")), QByteArray("c"));
    QFile::remove(LocalItemDeletion::homeTrashFolder());
}

void TestFilePanel::sevenFailuresListFive()
{
    QDir(LocalItemDeletion::homeTrashFolder()).removeRecursively();
    QVERIFY(PelmoraTest::writeFile(LocalItemDeletion::homeTrashFolder(), "not a folder"));
    QTemporaryDir home(QDir::homePath() + QStringLiteral("/panelXXXXXX"));
    const QString cloud = home.filePath(QStringLiteral("Dropbox"));
    QStringList names;
    for (int i = 1; i <= 7; ++i) {
        names << cloud + QStringLiteral("/f%1.ts").arg(i);
        QVERIFY(PelmoraTest::writeFile(names.last(), "x"));
    }
    CloudFixture fixture({cloud});
    setSetting(QStringLiteral("operation/deleteConfirmation"), false);
    FilePanel panel;
    showFolder(panel, cloud, 7);
    panel.selectAllItems();
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    const QStringList lines = boxes.boxes.at(0).text.split(QLatin1Char('\n'));
    QStringList listed;
    for (const QString &line : lines) {
        if (line.startsWith(cloud))
            listed << line;
    }
    QCOMPARE(listed.size(), 5);
    for (const QString &name : names)
        QVERIFY(QFileInfo::exists(name));
    QFile::remove(LocalItemDeletion::homeTrashFolder());
}

void TestFilePanel::deletedLinkSparesTarget()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("target/deep"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("target/deep/keep.ts")), "k"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("shown"))));
    QVERIFY(QFile::link(path(QStringLiteral("target")), path(QStringLiteral("shown/link"))));
    setSetting(QStringLiteral("operation/deleteConfirmation"), false);
    FilePanel panel;
    showFolder(panel, path(QStringLiteral("shown")), 1);
    panel.selectAllItems();
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QVERIFY(!NativeFileStatus::exists(path(QStringLiteral("shown/link"))));
    QCOMPARE(PelmoraTest::readFile(path(QStringLiteral("target/deep/keep.ts"))), QByteArray("k"));
}

void TestFilePanel::remoteCommands()
{
    FilePanel panel;
    enterRemote(panel, true);
    QSignalSpy requests(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    BoxAnswerer boxes(QMessageBox::Yes);

    PelmoraTest::answerRenameDialog(QStringLiteral("新規"));
    QVERIFY(invoke(panel, "createNewFolder"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("dev1"));
    QCOMPARE(requests.at(0).at(1).toString(), QStringLiteral("createDirectory"));
    QJsonObject payload = requests.at(0).at(2).toJsonObject();
    QCOMPARE(payload.value(QStringLiteral("name")).toString(), QStringLiteral("新規"));
    QCOMPARE(payload.value(QStringLiteral("shareId")).toString(), QStringLiteral("tv"));
    QCOMPARE(payload.value(QStringLiteral("relativePath")).toString(), QStringLiteral("a"));

    PelmoraTest::answerRenameDialog(QStringLiteral("memo.txt"));
    QVERIFY(invoke(panel, "createNewFile"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).at(1).toString(), QStringLiteral("createFile"));

    selectRemoteRows(panel, {0});
    PelmoraTest::answerRenameDialog(QStringLiteral("renamed"));
    QVERIFY(invoke(panel, "renameSelectedItem"));
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(2).at(1).toString(), QStringLiteral("rename"));
    payload = requests.at(2).at(2).toJsonObject();
    QCOMPARE(payload.value(QStringLiteral("relativePath")).toString(), QStringLiteral("a/b.ts"));
    QCOMPARE(payload.value(QStringLiteral("newName")).toString(), QStringLiteral("renamed.ts"));

    // The unchanged name sends nothing.
    PelmoraTest::answerRenameDialog(QStringLiteral("b"));
    QVERIFY(invoke(panel, "renameSelectedItem"));
    QCOMPARE(requests.size(), 3);

    selectRemoteRows(panel, {2, 1});
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(3).at(1).toString(), QStringLiteral("delete"));
    const QJsonArray items = requests.at(3).at(2).toJsonObject().value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 2);
    PanelSeenBox question;
    for (const PanelSeenBox &box : boxes.boxes) {
        if (box.title == QStringLiteral("削除確認"))
            question = box;
    }
    QCOMPARE(question.title, QStringLiteral("削除確認"));
    QCOMPARE(question.text, QStringLiteral("PC1 上の\n2件の項目を削除します。よろしいですか？"));
}

void TestFilePanel::remoteAnswers()
{
    FilePanel panel;
    enterRemote(panel, true);
    selectRemoteRows(panel, {0});
    setSetting(QStringLiteral("operation/deleteConfirmation"), false);
    BoxAnswerer boxes(QMessageBox::Ok);

    // The stand-in LAN manager has no connection: this panel's own request is
    // answered "disconnected", and the panel says so without refreshing.
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("LAN"));
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("接続が切れました。"));
    QVERIFY(!panel.findChild<QTimer *>(QStringLiteral("RefreshTimer")));

    // A foreign answer about this peer only refreshes (no message).
    emit FileEndpointOps::instance()->finished(QStringLiteral("foreign"), false, QStringLiteral("io_error"),
                                               QStringLiteral("x"), QStringLiteral("dev1"), QString(), QString());
    auto *timer = panel.findChild<QTimer *>(QStringLiteral("RefreshTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(boxes.boxes.size(), 1);
    timer->stop();
    // Another share of the same peer, or another peer: no refresh.
    emit FileEndpointOps::instance()->finished(QStringLiteral("f2"), true, QString(), QString(),
                                               QStringLiteral("dev1"), QStringLiteral("other"), QString());
    emit FileEndpointOps::instance()->finished(QStringLiteral("f3"), true, QString(), QString(),
                                               QStringLiteral("dev9"), QString(), QString());
    QVERIFY(!timer->isActive());
    emit FileEndpointOps::instance()->finished(QStringLiteral("f4"), true, QString(), QString(),
                                               QStringLiteral("dev1"), QStringLiteral("tv"), QString());
    QVERIFY(timer->isActive());
    timer->stop();

    // A refusal inside the call (an unsafe name) is shown at once.
    QSignalSpy requests(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    selectRemoteRows(panel, {1});
    PelmoraTest::answerRenameDialog(QStringLiteral("CON"));
    QVERIFY(invoke(panel, "renameSelectedItem"));
    QCOMPARE(requests.size(), 0);
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("この名前は使えません。"));
}

void TestFilePanel::remoteReadOnlyShare()
{
    FilePanel panel;
    enterRemote(panel, false);
    selectRemoteRows(panel, {0});
    QSignalSpy requests(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    BoxAnswerer boxes(QMessageBox::Ok);
    for (const char *slot : {"createNewFolder", "createNewFile", "renameSelectedItem", "deleteSelectedItems"})
        QVERIFY(invoke(panel, slot));
    QTRY_COMPARE(boxes.boxes.size(), 4);
    for (const PanelSeenBox &box : boxes.boxes)
        QCOMPARE(box.text, QStringLiteral("この共有フォルダへの書き込みは許可されていません。"));
    QCOMPARE(requests.size(), 0);
}

void TestFilePanel::properties()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), QByteArray(1536, 'x')));
    FilePanel panel;
    showFolder(panel, m_dir->path(), 1);
    selectPath(panel, path(QStringLiteral("a.ts")));
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(invoke(panel, "showSelectedProperties"));
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("プロパティ"));
    QVERIFY(boxes.boxes.at(0).text.startsWith(QStringLiteral("名前: a.ts\n種類: ファイル\n場所: ") + path(QStringLiteral("a.ts"))
                                              + QStringLiteral("\nサイズ: 1536 バイト\n")));

    // Drive tiles: an unreadable one and a real one.
    panel.navigateToPc();
    QListWidgetItem *missing = addDriveTile(panel, QStringLiteral("/no-such-drive"));
    QListWidgetItem *root = addDriveTile(panel, m_dir->path());
    missing->setSelected(true);
    QVERIFY(invoke(panel, "showSelectedProperties"));
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("パス: /no-such-drive\n情報が取得できません。"));
    missing->setSelected(false);
    root->setSelected(true);
    QVERIFY(invoke(panel, "showSelectedProperties"));
    QTRY_COMPARE(boxes.boxes.size(), 3);
    QVERIFY(boxes.boxes.at(2).text.startsWith(QStringLiteral("ドライブ: ")));
    QVERIFY(boxes.boxes.at(2).text.contains(QStringLiteral("\n総容量: ")));
    // Two tiles: no box.
    missing->setSelected(true);
    QVERIFY(invoke(panel, "showSelectedProperties"));
    QCOMPARE(boxes.boxes.size(), 3);

    // A remote share entry.
    FilePanel remote;
    RemoteFileModel *model = remoteModelOf(remote);
    model->setPeer(QStringLiteral("dev1"), QStringLiteral("PC1"));
    LanShareInfo share;
    share.id = QStringLiteral("tv");
    share.displayName = QStringLiteral("TV録画");
    model->setShares({share});
    for (QAbstractItemView *view : itemViewsOf(remote))
        view->setModel(model);
    selectRemoteRows(remote, {0});
    QVERIFY(invoke(remote, "showSelectedProperties"));
    QTRY_COMPARE(boxes.boxes.size(), 4);
    QVERIFY(boxes.boxes.at(3).text.startsWith(QStringLiteral("名前: TV録画\n種類: 共有フォルダ\nデバイス: PC1\n共有: tv\n")));
}

void TestFilePanel::nonUtf8NameRenamedAndDeleted()
{
    // A Shift_JIS name ("録画") and a Latin-1 one: not UTF-8, listed all the same.
    const QByteArray folder = NativePath::encode(m_dir->path());
    const QByteArray sjis = folder + "/\x98\x5e\x89\xe6.ts";
    const QByteArray latin = folder + "/caf\xe9.ts";
    for (const QByteArray &raw : {sjis, latin}) {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("plain.ts")), "p"));
    setSetting(QStringLiteral("operation/deleteConfirmation"), false);
    FilePanel panel;
    showFolder(panel, m_dir->path(), 3);
    LocalFolderModel *model = fsModelOf(panel);
    const QString latinPath = NativePath::decode(latin);
    const QModelIndex row = model->index(latinPath);
    QVERIFY(row.isValid());
    QCOMPARE(row.data().toString(), QStringLiteral("caf\uFFFD.ts"));

    // Renamed through the panel: the file with exactly those bytes moves.
    selectPath(panel, latinPath);
    PelmoraTest::answerRenameDialog(QStringLiteral("cafe"));
    QVERIFY(invoke(panel, "renameSelectedItem"));
    QVERIFY(!NativeFileStatus::exists(latinPath));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("cafe.ts"))));
    QTRY_COMPARE_WITH_TIMEOUT(panel.selectedFilePaths(), QStringList{path(QStringLiteral("cafe.ts"))}, 5000);

    // Deleted through the panel: only the selected name goes.
    const QString sjisPath = NativePath::decode(sjis);
    selectPath(panel, sjisPath);
    BoxAnswerer boxes(QMessageBox::Ok);
    QVERIFY(invoke(panel, "deleteSelectedItems"));
    QVERIFY(!NativeFileStatus::exists(sjisPath));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("plain.ts"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("cafe.ts"))));
    QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 2, 5000);
    QCOMPARE(boxes.boxes.size(), 0);
}

void TestFilePanel::tenThousandEntryFolder()
{
    constexpr int Count = 10000;
    const QByteArray folder = NativePath::encode(m_dir->path());
    for (int i = 0; i < Count; ++i) {
        const QByteArray name = folder + "/録画 " + QByteArray::number(i) + ".ts";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    FilePanel panel;
    panel.resize(900, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy status(&panel, &FilePanel::statusInfoChanged);
    QSignalSpy loaded(fsModelOf(panel), &LocalFolderModel::directoryLoaded);
    QVERIFY(panel.applyRootPath(m_dir->path(), true, false));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
    QCOMPARE(panel.itemCount(), Count);
    QCOMPARE(fsModelOf(panel)->index(0, 0).data().toString(), QStringLiteral("録画 0.ts"));
    panel.selectAllItems();
    QCOMPARE(panel.selectedCount(), Count);
    QCOMPARE(status.last().at(0).toInt(), Count);
    QCOMPARE(status.last().at(1).toInt(), Count);
    // The selection reaches the last row, with its exact path.
    panel.currentItemView()->scrollToBottom();
    QCOMPARE(panel.selectedFilePaths().last(), path(QStringLiteral("録画 9999.ts")));
}

void TestFilePanel::layoutOfTheThreeViews_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("size");
    for (const QSize &size : {QSize(180, 120), QSize(900, 600)}) {
        const QByteArray suffix = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
        QTest::newRow("details " + suffix) << int(FilePanel::Details) << size;
        QTest::newRow("icons " + suffix) << int(FilePanel::Icons) << size;
        QTest::newRow("list " + suffix) << int(FilePanel::List) << size;
    }
}

void TestFilePanel::layoutOfTheThreeViews()
{
    QFETCH(int, mode);
    QFETCH(QSize, size);
    for (int i = 0; i < 12; ++i)
        QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("録画 %1.ts").arg(i)), "x"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("フォルダ"))));
    const QString folder = m_dir->path();
    int unfilled = 0; // panels that never listed the folder
    const QStringList problems = PelmoraTest::auditInLanguages(
        [mode, size, folder, &unfilled]() -> std::unique_ptr<QWidget> {
            auto panel = std::make_unique<FilePanel>();
            panel->setPanelTitle(QStringLiteral("パネル 1"));
            panel->setViewMode(FilePanel::ViewMode(mode));
            panel->resize(size);
            panel->applyRootPath(folder, true, false);
            if (!QTest::qWaitFor([&panel] { return panel->itemCount() == 13; }, PELMORA_TEST_WAIT_MS))
                ++unfilled;
            return panel;
        },
        {QStringLiteral("PathBar"), QStringLiteral("PanelTitleLabel")});
    QVERIFY2(unfilled == 0, "a panel never listed the folder's 13 entries");
    // The views themselves are never clipped or blank.
    for (const QString &problem : problems) {
        QVERIFY2(!problem.contains(QLatin1String("FileTreeView")) && !problem.contains(QLatin1String("one colour"))
                     && !problem.contains(QLatin1String("single colour")),
                 qPrintable(problem));
    }
    // The shown view draws its rows: its grab is not one single colour.
    FilePanel shown;
    shown.setViewMode(FilePanel::ViewMode(mode));
    shown.resize(size);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QVERIFY(shown.applyRootPath(folder, true, false));
    QTRY_COMPARE_WITH_TIMEOUT(shown.itemCount(), 13, 5000);
    QAbstractItemView *view = shown.currentItemView();
    QVERIFY(view->isVisible());
    QVERIFY(view->viewport()->width() > 0 && view->viewport()->height() > 0);
    // List and icon views lay their items out a moment after the rows arrive.
    const auto drawn = [view] {
        const QImage image = view->viewport()->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(drawn(), "the shown view is blank", 5000);

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestFilePanel)
#include "tst_filepanel.moc"
