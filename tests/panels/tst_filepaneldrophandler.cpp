#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanelDropHandler.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativePath.h"
#include "transfer/engine/FileClipboard.h"

#include <QDragEnterEvent>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <functional>

namespace {
void setDropSetting(const QString &word)
{
    AppSettingsStore::setValue(QStringLiteral("operation/dragDropDefaultAction"), word);
}

QMimeData *urlData(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

// Drag data as another program would offer it: the endpoint format written
// by hand, with or without file URLs.
QMimeData *foreignEndpointData(const QByteArray &lines, const QStringList &urlPaths)
{
    QMimeData *mime = urlPaths.isEmpty() ? new QMimeData : urlData(urlPaths);
    mime->setData(FileClipboard::endpointsMimeType(), lines);
    return mime;
}

RemoteFileEntry remoteRow(const QString &name, RemoteEntryType type, const QString &path)
{
    RemoteFileEntry entry;
    entry.name = name;
    entry.type = type;
    entry.relativePath = path;
    return entry;
}

// A remote view at share "rec" of device "dev1", folder "TV".
struct RemoteView
{
    RemoteFileModel model;
    QTreeView view;
    explicit RemoteView(bool writable, bool loaded = true)
    {
        model.setPeer(QStringLiteral("dev1"), QStringLiteral("PC"));
        model.setLocation(QStringLiteral("rec"), QStringLiteral("録画"), QStringLiteral("TV"), writable);
        model.setEntries({remoteRow(QStringLiteral("sub"), RemoteEntryType::Directory, QStringLiteral("TV/sub")),
                          remoteRow(QStringLiteral("a.ts"), RemoteEntryType::File, QStringLiteral("TV/a.ts"))});
        if (!loaded)
            model.setStatus(RemoteFileModel::Loading, QString());
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
    }
    // Drag data the model itself makes for its rows (this process's drag).
    QMimeData *ownDragData() { return model.mimeData({model.index(0, 0), model.index(1, 0)}); }
};

// A local view over a real folder with a sub-folder and a file.
struct LocalView
{
    QTemporaryDir dir;
    LocalFolderModel model;
    QListView view;
    QModelIndex folderIndex;
    QModelIndex fileIndex;
    LocalView()
    {
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("a.ts")), "x");
        view.setModel(&model);
        view.setRootIndex(model.setRootPath(dir.path()));
        view.resize(400, 300);
        view.show();
    }
    bool loaded()
    {
        if (!QTest::qWaitFor([this] { return model.rowCount(view.rootIndex()) == 2; }, 10000))
            return false;
        folderIndex = model.index(dir.filePath(QStringLiteral("sub")));
        fileIndex = model.index(dir.filePath(QStringLiteral("a.ts")));
        return folderIndex.isValid() && fileIndex.isValid();
    }
    QPoint pointOf(const QModelIndex &index) const { return view.visualRect(index).center(); }
};

// Answers the question box as soon as it shows.
void answerQuestion(const std::function<void(QMessageBox *)> &answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        answer(box);
    });
    timer->start();
}

QPushButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

struct DropRecord
{
    int interactions = 0;
    int drops = 0;
    QStringList paths;
    QString target;
    Qt::KeyboardModifiers modifiers;
    FilePanelDropHandler::InteractionCallback interaction() { return [this] { ++interactions; }; }
    FilePanelDropHandler::ExternalDropCallback external()
    {
        return [this](const QStringList &p, const QString &t, Qt::KeyboardModifiers m) {
            ++drops;
            paths = p;
            target = t;
            modifiers = m;
        };
    }
};
} // namespace

class TestFilePanelDropHandler : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { setDropSetting(QStringLiteral("copy")); }

    void actionForDrag_data();
    void actionForDrag();
    void localViewAcceptsUrlsWithTheAction_data();
    void localViewAcceptsUrlsWithTheAction();
    void localViewIgnoresOtherDrags();
    void remoteViewDecides_data();
    void remoteViewDecides();
    void dropTargets();
    void remoteDropTargets();
    void dropOfOwnEndpointList();
    void foreignEndpointListFallsBackToUrls();
    void foreignEndpointListAloneIsRefused();
    void emptyEndpointLinesFallBackToUrls();
    void dropWithoutPathsIsRejected();
    void dropOfANameThatIsNotUtf8();
    void dropOfUrls_data();
    void dropOfUrls();
    void effectiveActionWithoutQuestion_data();
    void effectiveActionWithoutQuestion();
    void effectiveActionAsks_data();
    void effectiveActionAsks();
};

void TestFilePanelDropHandler::actionForDrag_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("action");
    QTest::newRow("control, setting move") << int(Qt::ControlModifier) << "move" << int(Qt::CopyAction);
    QTest::newRow("control and shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << "move"
                                       << int(Qt::CopyAction);
    QTest::newRow("shift, setting copy") << int(Qt::ShiftModifier) << "copy" << int(Qt::MoveAction);
    QTest::newRow("none, setting move") << int(Qt::NoModifier) << "move" << int(Qt::MoveAction);
    QTest::newRow("none, setting copy") << int(Qt::NoModifier) << "copy" << int(Qt::CopyAction);
    QTest::newRow("none, setting ask") << int(Qt::NoModifier) << "ask" << int(Qt::CopyAction);
    QTest::newRow("alt only, setting move") << int(Qt::AltModifier) << "move" << int(Qt::MoveAction);
}

void TestFilePanelDropHandler::actionForDrag()
{
    QFETCH(int, modifiers);
    QFETCH(QString, setting);
    setDropSetting(setting);
    QTEST(int(FilePanelDropHandler::dropActionForDrag(Qt::KeyboardModifiers(modifiers))), "action");
}

void TestFilePanelDropHandler::localViewAcceptsUrlsWithTheAction_data()
{
    actionForDrag_data();
}

void TestFilePanelDropHandler::localViewAcceptsUrlsWithTheAction()
{
    QFETCH(int, modifiers);
    QFETCH(QString, setting);
    QFETCH(int, action);
    setDropSetting(setting);
    LocalView local;
    QVERIFY(local.loaded());
    std::unique_ptr<QMimeData> mime(urlData({QStringLiteral("/elsewhere/x.ts")}));
    const QPoint at = local.pointOf(local.folderIndex);

    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                          Qt::KeyboardModifiers(modifiers));
    enter.ignore();
    FilePanelDropHandler::handleDragEnter(&enter, &local.view);
    QVERIFY(enter.isAccepted());

    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                        Qt::KeyboardModifiers(modifiers));
    move.ignore();
    FilePanelDropHandler::handleDragMove(&move, &local.view);
    QVERIFY(move.isAccepted());
    QCOMPARE(int(move.dropAction()), action);
}

void TestFilePanelDropHandler::localViewIgnoresOtherDrags()
{
    LocalView local;
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    FilePanelDropHandler::handleDragEnter(&enter, &local.view);
    QVERIFY(!enter.isAccepted());
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    FilePanelDropHandler::handleDragMove(&move, &local.view);
    QVERIFY(!move.isAccepted());
}

void TestFilePanelDropHandler::remoteViewDecides_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("data"); // "urls", "own endpoints", "text"
    QTest::addColumn<bool>("accepted");
    QTest::newRow("writable share, urls") << true << true << "urls" << true;
    QTest::newRow("writable share, own endpoints") << true << true << "own endpoints" << true;
    QTest::newRow("writable share, plain text") << true << true << "text" << false;
    QTest::newRow("read-only share, urls") << false << true << "urls" << false;
    QTest::newRow("read-only share, own endpoints") << false << true << "own endpoints" << false;
    QTest::newRow("share still loading") << true << false << "urls" << false;
}

void TestFilePanelDropHandler::remoteViewDecides()
{
    QFETCH(bool, writable);
    QFETCH(bool, loaded);
    QFETCH(QString, data);
    QFETCH(bool, accepted);
    RemoteView remote(writable, loaded);
    RemoteView source(true);
    std::unique_ptr<QMimeData> mime;
    if (data == QLatin1String("urls")) {
        mime.reset(urlData({QStringLiteral("/data/a.ts")}));
    } else if (data == QLatin1String("own endpoints")) {
        mime.reset(source.ownDragData());
    } else {
        mime.reset(new QMimeData);
        mime->setText(QStringLiteral("x"));
    }
    QVERIFY(mime);
    // Whatever the modifiers, a remote view only ever copies.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                          Qt::ShiftModifier);
    enter.ignore();
    FilePanelDropHandler::handleDragEnter(&enter, &remote.view);
    QCOMPARE(enter.isAccepted(), accepted);
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                        Qt::ShiftModifier);
    move.accept();
    FilePanelDropHandler::handleDragMove(&move, &remote.view);
    QCOMPARE(move.isAccepted(), accepted);
    if (accepted) {
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QCOMPARE(move.dropAction(), Qt::CopyAction);
    }
}

void TestFilePanelDropHandler::dropTargets()
{
    LocalView local;
    QVERIFY(local.loaded());
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&local.view, local.pointOf(local.folderIndex)),
             local.dir.filePath(QStringLiteral("sub")));
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&local.view, local.pointOf(local.fileIndex)), local.dir.path());
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&local.view, QPoint(390, 290)), local.dir.path());
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(nullptr, QPoint()), QString());

    // A view without a root shows nothing to drop into.
    LocalFolderModel model;
    QListView bare;
    bare.setModel(&model);
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&bare, QPoint(390, 290)), QString());

    // Through a proxy the folder model behind it still decides.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&local.model);
    QListView proxied;
    proxied.setModel(&proxy);
    proxied.resize(400, 300);
    proxied.show();
    const QModelIndex folder = proxy.mapFromSource(local.folderIndex);
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&proxied, proxied.visualRect(folder).center()),
             local.dir.filePath(QStringLiteral("sub")));
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&proxied, QPoint(390, 290)), local.dir.path());
}

void TestFilePanelDropHandler::remoteDropTargets()
{
    RemoteView remote(true);
    const QPoint folder = remote.view.visualRect(remote.model.index(0, 0)).center();
    const QPoint file = remote.view.visualRect(remote.model.index(1, 0)).center();
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&remote.view, folder), QStringLiteral("lan:dev1:rec:TV/sub"));
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&remote.view, file), QStringLiteral("lan:dev1:rec:TV"));
    RemoteView readOnly(false);
    QCOMPARE(FilePanelDropHandler::resolveDropTarget(&readOnly.view, folder), QString());
}

void TestFilePanelDropHandler::dropOfOwnEndpointList()
{
    setDropSetting(QStringLiteral("move"));
    RemoteView source(true);
    std::unique_ptr<QMimeData> mime(source.ownDragData());
    QVERIFY(RemoteFileModel::isOwnDragData(mime.get()));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    DropRecord record;
    QVERIFY(FilePanelDropHandler::handleDrop(&drop, QStringLiteral("/data/in"), record.interaction(), record.external()));
    QCOMPARE(record.interactions, 1);
    QCOMPARE(record.drops, 1);
    QCOMPARE(record.paths, (QStringList{QStringLiteral("lan:dev1:rec:TV/sub"), QStringLiteral("lan:dev1:rec:TV/a.ts")}));
    QCOMPARE(record.target, QStringLiteral("/data/in"));
    QCOMPARE(record.modifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
}

void TestFilePanelDropHandler::foreignEndpointListFallsBackToUrls()
{
    // Another program names a LAN item and a local file it did not drag.
    std::unique_ptr<QMimeData> mime(
        foreignEndpointData("lan:dev1:rec:TV/a.ts\nlocal:/home/user/secret", {QStringLiteral("/data/picked.ts")}));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    DropRecord record;
    QVERIFY(FilePanelDropHandler::handleDrop(&drop, QStringLiteral("/data/in"), record.interaction(), record.external()));
    QCOMPARE(record.paths, QStringList{QStringLiteral("/data/picked.ts")});
    QVERIFY(drop.isAccepted());

    // Over a view it is judged by its URLs as well.
    LocalView local;
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    FilePanelDropHandler::handleDragMove(&move, &local.view);
    QCOMPARE(move.dropAction(), Qt::MoveAction);
}

void TestFilePanelDropHandler::foreignEndpointListAloneIsRefused()
{
    std::unique_ptr<QMimeData> mime(foreignEndpointData("lan:dev1:rec:TV/a.ts", {}));
    RemoteView remote(true);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    FilePanelDropHandler::handleDragEnter(&enter, &remote.view);
    QVERIFY(!enter.isAccepted());
    LocalView local;
    QDragEnterEvent localEnter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    localEnter.ignore();
    FilePanelDropHandler::handleDragEnter(&localEnter, &local.view);
    QVERIFY(!localEnter.isAccepted());

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    DropRecord record;
    QVERIFY(FilePanelDropHandler::handleDrop(&drop, QStringLiteral("/data/in"), record.interaction(), record.external()));
    QVERIFY(!drop.isAccepted());
    QCOMPARE(record.interactions, 0);
    QCOMPARE(record.drops, 0);
}

void TestFilePanelDropHandler::emptyEndpointLinesFallBackToUrls()
{
    RemoteView source(true);
    std::unique_ptr<QMimeData> mime(source.ownDragData());
    mime->setData(FileClipboard::endpointsMimeType(), "\n\n");
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/data/a.ts"))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    DropRecord record;
    FilePanelDropHandler::handleDrop(&drop, QStringLiteral("/data/in"), record.interaction(), record.external());
    QCOMPARE(record.paths, QStringList{QStringLiteral("/data/a.ts")});
    // The drag carried the endpoint format: reported as copy.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
}

void TestFilePanelDropHandler::dropWithoutPathsIsRejected()
{
    RemoteView source(true);
    std::unique_ptr<QMimeData> mime(source.ownDragData());
    mime->setData(FileClipboard::endpointsMimeType(), "\n \n");
    mime->setUrls({QUrl(QStringLiteral("https://example.org/a.ts"))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    drop.accept();
    DropRecord record;
    QVERIFY(FilePanelDropHandler::handleDrop(&drop, QString(), record.interaction(), record.external()));
    QVERIFY(!drop.isAccepted());
    QCOMPARE(record.interactions + record.drops, 0);
}

void TestFilePanelDropHandler::dropOfANameThatIsNotUtf8()
{
    // A file manager writes the name's bytes percent-encoded.
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file:///data/%98%5E%89%E6.ts")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    DropRecord record;
    FilePanelDropHandler::handleDrop(&drop, QStringLiteral("/in"), record.interaction(), record.external());
    QCOMPARE(record.paths.size(), 1);
    QCOMPARE(NativePath::encode(record.paths.first()), QByteArray("/data/\x98\x5e\x89\xe6.ts"));
}

void TestFilePanelDropHandler::dropOfUrls_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("reported");
    QTest::newRow("local, shift") << "/data/in" << int(Qt::ShiftModifier) << "copy" << int(Qt::MoveAction);
    QTest::newRow("local, setting move") << "/data/in" << int(Qt::NoModifier) << "move" << int(Qt::MoveAction);
    QTest::newRow("local, control") << "/data/in" << int(Qt::ControlModifier) << "move" << int(Qt::CopyAction);
    QTest::newRow("LAN target, shift") << "lan:dev1:rec:TV" << int(Qt::ShiftModifier) << "move" << int(Qt::CopyAction);
    QTest::newRow("empty target, shift") << "" << int(Qt::ShiftModifier) << "copy" << int(Qt::MoveAction);
}

void TestFilePanelDropHandler::dropOfUrls()
{
    QFETCH(QString, target);
    QFETCH(int, modifiers);
    QFETCH(QString, setting);
    setDropSetting(setting);
    std::unique_ptr<QMimeData> mime(urlData({QStringLiteral("/data/a.ts"), QStringLiteral("/data/b.ts")}));
    QList<QUrl> urls = mime->urls();
    urls.insert(1, QUrl(QStringLiteral("https://example.org/x")));
    mime->setUrls(urls);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                    Qt::KeyboardModifiers(modifiers));
    DropRecord record;
    QVERIFY(FilePanelDropHandler::handleDrop(&drop, target, record.interaction(), record.external()));
    QCOMPARE(record.paths, (QStringList{QStringLiteral("/data/a.ts"), QStringLiteral("/data/b.ts")}));
    QCOMPARE(record.target, target);
    QVERIFY(drop.isAccepted());
    QTEST(int(drop.dropAction()), "reported");
}

void TestFilePanelDropHandler::effectiveActionWithoutQuestion_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("operation");
    QTest::newRow("control beats ask") << int(Qt::ControlModifier) << "ask" << int(TransferOperation::Copy);
    QTest::newRow("shift beats ask") << int(Qt::ShiftModifier) << "ask" << int(TransferOperation::Move);
    QTest::newRow("setting copy") << int(Qt::NoModifier) << "copy" << int(TransferOperation::Copy);
    QTest::newRow("setting move") << int(Qt::NoModifier) << "move" << int(TransferOperation::Move);
    QTest::newRow("unknown setting") << int(Qt::NoModifier) << "delete" << int(TransferOperation::Copy);
}

void TestFilePanelDropHandler::effectiveActionWithoutQuestion()
{
    QFETCH(int, modifiers);
    QFETCH(QString, setting);
    QFETCH(int, operation);
    setDropSetting(setting);
    const auto result = FilePanelDropHandler::resolveEffectiveDragDropAction(nullptr, Qt::KeyboardModifiers(modifiers));
    QVERIFY(result.has_value());
    QCOMPARE(int(*result), operation);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestFilePanelDropHandler::effectiveActionAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("operation"); // -1: none
    QTest::newRow("copy") << "コピー" << int(TransferOperation::Copy);
    QTest::newRow("move") << "移動" << int(TransferOperation::Move);
    QTest::newRow("cancel") << "cancel" << -1;
    QTest::newRow("closed") << "close" << -1;
}

void TestFilePanelDropHandler::effectiveActionAsks()
{
    QFETCH(QString, answer);
    QFETCH(int, operation);
    setDropSetting(QStringLiteral("ask"));
    QWidget parent;
    QString title;
    QString question;
    QStringList buttons;
    answerQuestion([&](QMessageBox *box) {
        title = box->windowTitle();
        question = box->text();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        if (answer == QLatin1String("cancel"))
            box->button(QMessageBox::Cancel)->click();
        else if (answer == QLatin1String("close"))
            box->close();
        else
            buttonWithText(box, answer)->click();
    });
    const auto result = FilePanelDropHandler::resolveEffectiveDragDropAction(&parent, Qt::NoModifier);
    QCOMPARE(title, QStringLiteral("ドラッグ&ドロップ"));
    QCOMPARE(question, QStringLiteral("ドロップした項目をコピーしますか、移動しますか？"));
    QVERIFY(buttons.contains(QStringLiteral("コピー")));
    QVERIFY(buttons.contains(QStringLiteral("移動")));
    QCOMPARE(buttons.size(), 3);
    if (operation < 0) {
        QVERIFY(!result.has_value());
    } else {
        QVERIFY(result.has_value());
        QCOMPARE(int(*result), operation);
    }
}

PELMORA_TEST_MAIN(TestFilePanelDropHandler)
#include "tst_filepaneldrophandler.moc"
