#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "panels/FilePanel.h"
#include "panels/LocalFolderModel.h"
#include "platform/FolderChangeWatcher.h"
#include "platform/NativePath.h"

#include <QAbstractItemView>
#include <QScrollBar>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A local panel follows the disk by itself: what another program creates,
// renames, rewrites or deletes in the shown folder appears in the panel
// without a refresh, while the user's selection and scroll position stay.
namespace {

// Writes like another program would: straight through the system calls.
bool writeFromOutside(const QString &path, qint64 size)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray chunk(64 * 1024, 'x');
    qint64 left = size;
    bool ok = true;
    while (ok && left > 0) {
        const qint64 part = qMin<qint64>(left, chunk.size());
        ok = ::write(fd, chunk.constData(), size_t(part)) == part;
        left -= part;
    }
    return ::close(fd) == 0 && ok;
}

qint64 shownSize(FilePanel *panel, const QString &path)
{
    auto *model = qobject_cast<LocalFolderModel *>(panel->currentItemView()->model());
    if (!model)
        return -2;
    const QModelIndex index = model->index(path);
    return index.isValid() ? model->size(index) : -1;
}

} // namespace

class TestFilePanelFollowsDisk : public QObject
{
    Q_OBJECT
private slots:
    void init() { AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s); }

    void changesFromOutsideAppearWithSelectionKept()
    {
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/follows-XXXXXX"_s);
        QVERIFY(dir.isValid());
        // Enough rows to scroll.
        for (int i = 0; i < 300; ++i)
            QVERIFY(PelmoraTest::writeFile(dir.filePath(u"row %1.ts"_s.arg(i, 3, 10, QLatin1Char('0'))), "r"));
        const QString big = dir.filePath(u"row 150.ts"_s);
        QVERIFY(writeFromOutside(big, 8 * 1024 * 1024));

        FilePanel panel;
        panel.resize(700, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.navigateTo(dir.path());
        QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 300, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(&panel, big), qint64(8 * 1024 * 1024), 10000);

        panel.selectFileInCurrentView(big);
        QTRY_COMPARE(panel.selectedFilePaths(), QStringList{big});
        QAbstractItemView *view = panel.currentItemView();
        view->scrollTo(view->currentIndex(), QAbstractItemView::PositionAtCenter);
        const int scrolled = view->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        const auto unchangedForTheUser = [&] {
            return panel.selectedFilePaths() == QStringList{big} && view->verticalScrollBar()->value() == scrolled;
        };

        // Created.
        const QString made = dir.filePath(u"zz made.ts"_s);
        QVERIFY(writeFromOutside(made, 10));
        QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 301, 10000);
        QVERIFY(unchangedForTheUser());

        // Renamed.
        const QString renamed = dir.filePath(u"zz renamed.ts"_s);
        QVERIFY(::rename(NativePath::encode(made).constData(), NativePath::encode(renamed).constData()) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(shownSize(&panel, renamed) == 10 && shownSize(&panel, made) == -1, 10000);
        QVERIFY(unchangedForTheUser());

        // Rewritten smaller, then grown: the sizes follow.
        QVERIFY(writeFromOutside(big, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(&panel, big), qint64(1000), 10000);
        QVERIFY(unchangedForTheUser());
        const int fd = ::open(NativePath::encode(renamed).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const QByteArray more(5000, 'm');
        QCOMPARE(::write(fd, more.constData(), size_t(more.size())), ssize_t(more.size()));
        QCOMPARE(::close(fd), 0);
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(&panel, renamed), qint64(5010), 10000);
        QVERIFY(unchangedForTheUser());

        // Deleted.
        QVERIFY(QFile::remove(renamed));
        QTRY_COMPARE_WITH_TIMEOUT(panel.itemCount(), 300, 10000);
        QVERIFY(unchangedForTheUser());
    }

    void watcherFollowsTheFolderItIsGiven()
    {
        QTemporaryDir first(PelmoraTest::sandboxRoot() + u"/watch-a-XXXXXX"_s);
        QTemporaryDir second(PelmoraTest::sandboxRoot() + u"/watch-b-XXXXXX"_s);
        FolderChangeWatcher watcher;
        QSignalSpy changed(&watcher, &FolderChangeWatcher::changed);
        QVERIFY(watcher.setFolder(first.path()));
        QVERIFY(PelmoraTest::writeFile(first.filePath(u"a"_s), "a"));
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);

        // After a switch the new folder is heard.
        QVERIFY(watcher.setFolder(second.path()));
        QCoreApplication::processEvents();
        changed.clear();
        QVERIFY(PelmoraTest::writeFile(second.filePath(u"b"_s), "b"));
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);

        // A folder that does not exist cannot be watched; nothing breaks.
        QVERIFY(!watcher.setFolder(first.filePath(u"not there"_s)));
        QVERIFY(watcher.setFolder(QString()));
    }
};

PELMORA_TEST_MAIN(TestFilePanelFollowsDisk)
#include "tst_filepanelfollowsdisk.moc"
