#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "dialogs/FolderSortReservationDialog.h"
#include "lan/ui/DestinationEndpointWidget.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "panels/FilePanel.h"
#include "platform/NativePath.h"
#include "reservations/TransferPreferences.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

class TestFilePanelFolderSort : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void collectFiles_data();
    void collectFiles();
    void nonUtf8NamesAreKept();
    void canSort();
    void selectedFoldersBecomeOneReservation();
    void shownFolderWhenNothingSelected();
    void cancelRaisesNothing();
    void noFilesShowsMessage();
    void remoteFolders_data();
    void remoteFolders();
    void remoteShareListDoesNothing();
};

namespace {

// Calls `answer` on the next top-level widget of type T that becomes visible.
template<typename T>
void answerNext(QObject *context, std::function<void(T *)> answer)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, answer] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<T *>(w); found && found->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(found);
                return;
            }
        }
    });
    timer->start();
}

struct FolderTree
{
    QTemporaryDir root;
    explicit FolderTree()
    {
        QDir(root.path()).mkpath(QStringLiteral("a/sub"));
        QDir(root.path()).mkpath(QStringLiteral("b"));
        QDir(root.path()).mkpath(QStringLiteral("out"));
        PelmoraTest::writeFile(path(QStringLiteral("a/2.ts")), "2");
        PelmoraTest::writeFile(path(QStringLiteral("a/1.ts")), "1");
        PelmoraTest::writeFile(path(QStringLiteral("a/.hidden.ts")), "h");
        PelmoraTest::writeFile(path(QStringLiteral("a/sub/deep.ts")), "d");
        PelmoraTest::writeFile(path(QStringLiteral("b/3.ts")), "3");
        PelmoraTest::writeFile(path(QStringLiteral("top.ts")), "t");
    }
    QString path(const QString &relative) const { return root.filePath(relative); }
};

bool waitForListing(FilePanel &panel, const QString &folder, int count)
{
    panel.navigateTo(folder);
    return QTest::qWaitFor([&] { return panel.currentPath() == folder && panel.itemCount() == count; }, 10000);
}

RemoteFileEntry folderSortRemoteRow(const QString &name, RemoteEntryType type, bool readable = true)
{
    RemoteFileEntry entry;
    entry.name = name;
    entry.type = type;
    entry.relativePath = QStringLiteral("a/") + name;
    entry.readable = readable;
    return entry;
}

// Shows the panel's remote model as a LAN peer's share would.
RemoteFileModel *folderSortGoRemote(FilePanel &panel, bool writable, const QString &share, const QString &shareName)
{
    RemoteFileModel *model = panel.findChild<RemoteFileModel *>();
    model->setPeer(QStringLiteral("dev1"), QStringLiteral("PC1"));
    model->setLocation(share, shareName, QStringLiteral("a"), writable);
    model->setEntries({folderSortRemoteRow(QStringLiteral("Season.2"), RemoteEntryType::Directory),
                       folderSortRemoteRow(QStringLiteral("Locked"), RemoteEntryType::Directory, false),
                       folderSortRemoteRow(QStringLiteral("b.ts"), RemoteEntryType::File)});
    for (PanelTreeView *view : panel.findChildren<PanelTreeView *>())
        view->setModel(model);
    for (PanelListView *view : panel.findChildren<PanelListView *>())
        view->setModel(model);
    return model;
}

} // namespace

void TestFilePanelFolderSort::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("panelfoldersort"));
    AppSettingsStore::reload();
}

void TestFilePanelFolderSort::collectFiles_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("hidden included, subfolder not entered")
        << QStringLiteral("a") << QStringList{QStringLiteral("a/.hidden.ts"), QStringLiteral("a/1.ts"), QStringLiteral("a/2.ts")};
    QTest::newRow("missing folder") << QStringLiteral("nothing") << QStringList();
    QTest::newRow("a file is no folder") << QStringLiteral("top.ts") << QStringList();
}

void TestFilePanelFolderSort::collectFiles()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    FolderTree tree;
    QStringList absolute;
    for (const QString &e : expected)
        absolute.append(tree.path(e));
    QCOMPARE(collectFilesInFolder(tree.path(folder)), absolute);
}

void TestFilePanelFolderSort::nonUtf8NamesAreKept()
{
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/bad\xff\xfe.ts";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    const QString path = NativePath::decode(raw);
    QCOMPARE(NativePath::encode(path), raw);
    const QStringList files = collectFilesInFolder(dir.path());
    QCOMPARE(files.size(), 1);
    QCOMPARE(NativePath::encode(files.first()), raw);
}

void TestFilePanelFolderSort::canSort()
{
    FolderTree tree;
    FilePanel panel;
    QVERIFY(waitForListing(panel, tree.root.path(), 4));
    QVERIFY(panel.canSortCurrentFolder());
    QVERIFY(!panel.canSortSelectedFolders());
    panel.selectFileInCurrentView(tree.path(QStringLiteral("top.ts")));
    QVERIFY(!panel.canSortSelectedFolders());
    panel.selectFileInCurrentView(tree.path(QStringLiteral("a")));
    QVERIFY(panel.canSortSelectedFolders());
    panel.navigateToPc();
    QVERIFY(!panel.canSortCurrentFolder());
}

void TestFilePanelFolderSort::selectedFoldersBecomeOneReservation()
{
    FolderTree tree;
    persistDistributionDestinationEndpoint(FileEndpointId::local(tree.path(QStringLiteral("out"))), TransferOperation::Move);
    FilePanel panel;
    QVERIFY(waitForListing(panel, tree.root.path(), 4));
    panel.selectAllItems();
    QSignalSpy raised(&panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
    QString presetPath;
    TransferOperation presetOperation = TransferOperation::Copy;
    answerNext<FolderSortReservationDialog>(this, [&](FolderSortReservationDialog *dialog) {
        presetPath = dialog->destinationEndpoint().path;
        presetOperation = dialog->operation();
        if (dialog->tryAccept())
            dialog->accept();
    });
    panel.sortFilesInSelectedFolders();
    QCOMPARE(presetPath, tree.path(QStringLiteral("out")));
    QCOMPARE(presetOperation, TransferOperation::Move);
    QCOMPARE(raised.count(), 1);
    const auto item = raised.at(0).at(0).value<TransferReservationItem>();
    QCOMPARE(item.kind, ReservationKind::SortDistribution);
    QStringList files = item.sourcePaths;
    QCOMPARE(files, (QStringList{tree.path(QStringLiteral("a/.hidden.ts")), tree.path(QStringLiteral("a/1.ts")),
                                 tree.path(QStringLiteral("a/2.ts")), tree.path(QStringLiteral("b/3.ts"))}));
    QCOMPARE(item.sourceEndpointIds.size(), 3); // a, b and out
    QCOMPARE(item.destinationDir, tree.path(QStringLiteral("out")));
    QCOMPARE(item.destinationEndpointId, FileEndpointId::local(tree.path(QStringLiteral("out"))).toString());
    QCOMPARE(item.sourceDisplay, QStringLiteral("このPC / %1").arg(tree.path(QStringLiteral("a"))));
    QCOMPARE(item.destinationDisplay, QStringLiteral("このPC / %1").arg(tree.path(QStringLiteral("out"))));
    QCOMPARE(item.operation, TransferOperation::Move);
    QVERIFY(!item.applySortRules);
    QCOMPARE(loadLastFolderDistributionDestination(), tree.path(QStringLiteral("out")));
}

void TestFilePanelFolderSort::shownFolderWhenNothingSelected()
{
    FolderTree tree;
    FilePanel panel;
    QVERIFY(waitForListing(panel, tree.path(QStringLiteral("a")), 3)); // the hidden file is not shown
    QSignalSpy raised(&panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
    const QString out = tree.path(QStringLiteral("out"));
    answerNext<FolderSortReservationDialog>(this, [&](FolderSortReservationDialog *dialog) {
        dialog->findChild<QLineEdit *>()->setText(out);
        emit dialog->findChild<QLineEdit *>()->editingFinished();
        if (dialog->tryAccept())
            dialog->accept();
    });
    panel.sortFilesInSelectedFolders();
    QCOMPARE(raised.count(), 1);
    const auto item = raised.at(0).at(0).value<TransferReservationItem>();
    QCOMPARE(item.sourcePaths.size(), 3);
    QCOMPARE(item.sourceEndpointIds, QStringList{FileEndpointId::local(tree.path(QStringLiteral("a"))).toString()});
    QCOMPARE(loadLastDistributionDestinationEndpoint(), FileEndpointId::local(out));
}

void TestFilePanelFolderSort::cancelRaisesNothing()
{
    FolderTree tree;
    FilePanel panel;
    QVERIFY(waitForListing(panel, tree.path(QStringLiteral("a")), 3)); // the hidden file is not shown
    QSignalSpy raised(&panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
    answerNext<FolderSortReservationDialog>(this, [](FolderSortReservationDialog *dialog) { dialog->reject(); });
    panel.sortFilesInSelectedFolders();
    QCOMPARE(raised.count(), 0);
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("sort/lastDistributionDestination")));
}

void TestFilePanelFolderSort::noFilesShowsMessage()
{
    FolderTree tree;
    FilePanel panel;
    QVERIFY(waitForListing(panel, tree.path(QStringLiteral("b")), 1));
    panel.selectFileInCurrentView(tree.path(QStringLiteral("b/3.ts")));
    QDir(tree.path(QStringLiteral("out"))).mkpath(QStringLiteral("empty"));
    QVERIFY(waitForListing(panel, tree.path(QStringLiteral("out")), 1));
    QString text;
    answerNext<QMessageBox>(this, [&](QMessageBox *box) {
        text = box->text();
        box->done(QMessageBox::Ok);
    });
    panel.sortFilesInSelectedFolders();
    QCOMPARE(text, QStringLiteral("フォルダ内に振り分け対象のファイルがありません。"));
}

void TestFilePanelFolderSort::remoteFolders_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("shareName");
    QTest::addColumn<bool>("selectFolder");
    QTest::addColumn<QString>("sourceDisplay");
    QTest::newRow("selected folder, named share") << true << QStringLiteral("TV録画") << true
                                                 << QStringLiteral("PC1 / TV録画 / a / Season.2");
    QTest::newRow("shown folder, read-only share") << false << QStringLiteral("TV録画") << false
                                                  << QStringLiteral("PC1 / TV録画 / a");
    QTest::newRow("unnamed share") << true << QString() << true << QStringLiteral("PC1 / rec/a/Season.2");
}

void TestFilePanelFolderSort::remoteFolders()
{
    QFETCH(bool, writable);
    QFETCH(QString, shareName);
    QFETCH(bool, selectFolder);
    QFETCH(QString, sourceDisplay);
    FolderTree tree;
    // A LAN source distributes only by rule sets chosen here.
    SortRuleRepository rules;
    SortRuleSet drama;
    drama.name = QStringLiteral("Drama");
    QVERIFY(rules.upsert(drama));
    // A local panel beside the remote one gives the first destination.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *local = new FilePanel(&window);
    auto *remote = new FilePanel(&window);
    layout->addWidget(remote);
    layout->addWidget(local);
    QVERIFY(waitForListing(*local, tree.path(QStringLiteral("out")), 0));
    folderSortGoRemote(*remote, writable, QStringLiteral("rec"), shareName);
    QVERIFY(remote->isRemoteMode());
    QVERIFY(remote->canSortCurrentFolder());
    QVERIFY(!remote->canSortSelectedFolders());
    if (selectFolder) {
        remote->selectAllItems();
        QVERIFY(remote->canSortSelectedFolders());
    }

    QSignalSpy raised(remote, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
    QString presetPath;
    bool moveEnabled = true;
    QString summary;
    answerNext<FolderSortReservationDialog>(this, [&](FolderSortReservationDialog *dialog) {
        presetPath = dialog->destinationEndpoint().path;
        for (QRadioButton *radio : dialog->findChildren<QRadioButton *>()) {
            if (radio->text() == QStringLiteral("移動"))
                moveEnabled = radio->isEnabled();
        }
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("対象フォルダ")))
                summary = label->text();
        }
        dialog->findChild<SortRuleSetSelectionWidget *>()->setAllChecked(true);
        if (dialog->tryAccept())
            dialog->accept();
    });
    remote->sortFilesInSelectedFolders();
    QCOMPARE(presetPath, tree.path(QStringLiteral("out")));
    QCOMPARE(moveEnabled, writable);
    QCOMPARE(summary, QStringLiteral("対象フォルダ: 1 件"));
    QCOMPARE(raised.count(), 1);
    const auto item = raised.at(0).at(0).value<TransferReservationItem>();
    QCOMPARE(item.kind, ReservationKind::SortDistribution);
    QVERIFY(item.sourcePaths.isEmpty());
    // Only the readable folder of the selection; the shown folder without one.
    const QString folder = selectFolder ? QStringLiteral("a/Season.2") : QStringLiteral("a");
    QCOMPARE(item.sourceEndpointIds,
             QStringList{FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("rec"), folder).toString()});
    QCOMPARE(item.sourceDisplay, sourceDisplay);
    QCOMPARE(item.destinationDir, tree.path(QStringLiteral("out")));
    QCOMPARE(item.destinationEndpointId, FileEndpointId::local(tree.path(QStringLiteral("out"))).toString());
    QCOMPARE(loadLastDistributionDestinationEndpoint(), FileEndpointId::local(tree.path(QStringLiteral("out"))));
    QVERIFY(item.applySortRules);
    QCOMPARE(item.selectedRuleSetIds, QStringList{drama.id});
}

void TestFilePanelFolderSort::remoteShareListDoesNothing()
{
    FilePanel panel;
    RemoteFileModel *model = folderSortGoRemote(panel, true, QString(), QString());
    QVERIFY(model->shareId().isEmpty());
    QVERIFY(!panel.canSortCurrentFolder());
    panel.selectAllItems();
    QVERIFY(!panel.canSortSelectedFolders());
    QSignalSpy raised(&panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
    QSignalSpy activated(&panel, &FilePanel::panelActivated);
    panel.sortFilesInSelectedFolders();
    QCOMPARE(raised.count(), 0);
    QCOMPARE(activated.count(), 0);
}

PELMORA_TEST_MAIN(TestFilePanelFolderSort)
#include "tst_filepanelfoldersort.moc"
