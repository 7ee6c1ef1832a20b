#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "panels/FilePanel.h"
#include "panels/LocalFolderModel.h"
#include "platform/FolderChangeWatcher.h"
#include "platform/NativePath.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QScrollBar>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A local panel follows the disk by itself: what another program creates,
// renames, rewrites or deletes in the shown folder appears in the panel
// without a refresh, while the user's selection and scroll position stay;
// a shown folder replaced at its path, by itself or with any folder above
// it, is followed there.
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

// How the shown folder is replaced at its path by another program.
enum ShownFolderReplacement {
    RemovedAndMadeAgain,   // deleted with what it held and made again at once
    RemovedThenMadeLater,  // deleted, the panels show it gone, then made again
    RenamedOver,           // emptied, and a new folder renamed over it
    MovedAsideForAnother,  // renamed away, and a new folder renamed to its name
    DriveMountedOver,      // a drive mounted on the folder
    DriveMountedAgain,     // the drive on it unmounted and another mounted in its place
    DriveMountedTwoUp,     // a drive mounted two levels above it, the path made again on the drive at once
};

bool replacementMounts(int how)
{
    return how == DriveMountedOver || how == DriveMountedAgain || how == DriveMountedTwoUp;
}

// The shown folder's name is not valid UTF-8, as a recording folder named
// on another system may be: the path is followed by its exact bytes.
QByteArray replacedFolderName()
{
    return QByteArray("shown \x83\x5e recordings");
}

bool makeFolderFromOutside(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

bool mountDriveFromOutside(const QByteArray &path, QString *why = nullptr)
{
    if (::mount("pelmora-test", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") == 0)
        return true;
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// `count` panels, shown on the offscreen screen, each showing `shown`.
std::vector<std::unique_ptr<FilePanel>> panelsShowing(const QByteArray &shown, int count)
{
    std::vector<std::unique_ptr<FilePanel>> panels;
    for (int i = 0; i < count; ++i) {
        panels.push_back(std::make_unique<FilePanel>());
        panels.back()->resize(600, 400);
        panels.back()->show();
        panels.back()->navigateTo(NativePath::decode(shown));
    }
    return panels;
}

int listedByAll(const std::vector<std::unique_ptr<FilePanel>> &panels, int expected)
{
    for (const auto &panel : panels) {
        if (panel->itemCount() != expected)
            return panel->itemCount();
    }
    return expected;
}

// Two panels show a folder holding three entries; another program then
// replaces the folder as `how` says and makes 30 subfolders in the new one,
// and one more after both panels listed those. Mounting rows need a mount
// namespace of their own. Answers what went wrong, or nothing.
QString followShownFolderReplacement(int how, const QString &root)
{
    const QByteArray base = NativePath::encode(root);
    // Two levels above the shown folder, where a drive may be mounted.
    const QByteArray drive = base + "/drive \x83\x5e";
    const QByteArray inner = drive + "/inner";
    const QByteArray shown = how == DriveMountedTwoUp ? inner + '/' + replacedFolderName()
                                                      : base + '/' + replacedFolderName();
    const QByteArray fresh = base + "/made elsewhere";
    const auto entry = [](const QByteArray &folder, int number) {
        return folder + "/sub " + QByteArray::number(number).rightJustified(2, '0');
    };
    if (how == DriveMountedTwoUp && !(makeFolderFromOutside(drive) && makeFolderFromOutside(inner)))
        return u"cannot make the folders above the shown one"_s;
    if (!makeFolderFromOutside(shown))
        return u"cannot make the shown folder"_s;
    if (how == DriveMountedAgain && !mountDriveFromOutside(shown))
        return u"cannot mount the first drive"_s;
    for (int i = 1; i <= 3; ++i) {
        if (!makeFolderFromOutside(shown + "/old " + QByteArray::number(i)))
            return u"cannot fill the shown folder"_s;
    }

    const std::vector<std::unique_ptr<FilePanel>> panels = panelsShowing(shown, 2);
    const auto waitForAll = [&](int expected) {
        return QTest::qWaitFor([&] { return listedByAll(panels, expected) == expected; }, 20000);
    };
    if (!waitForAll(3))
        return u"the shown folder lists %1 entries, not its 3"_s.arg(listedByAll(panels, 3));

    namespace fs = std::filesystem;
    std::error_code error;
    switch (how) {
    case RemovedAndMadeAgain:
        fs::remove_all(fs::path(shown.toStdString()), error);
        if (error || !makeFolderFromOutside(shown))
            return u"cannot remove and make the folder again"_s;
        break;
    case RemovedThenMadeLater:
        fs::remove_all(fs::path(shown.toStdString()), error);
        if (error)
            return u"cannot remove the folder"_s;
        if (!waitForAll(0))
            return u"the removed folder still lists %1 entries"_s.arg(listedByAll(panels, 0));
        if (!makeFolderFromOutside(shown))
            return u"cannot make the folder again"_s;
        break;
    case RenamedOver:
    case MovedAsideForAnother:
        if (!makeFolderFromOutside(fresh))
            return u"cannot make the new folder"_s;
        for (int i = 1; i <= 30; ++i) {
            if (!makeFolderFromOutside(entry(fresh, i)))
                return u"cannot fill the new folder"_s;
        }
        if (how == RenamedOver) {
            // rename(2) replaces only an empty folder.
            for (int i = 1; i <= 3; ++i)
                ::rmdir(QByteArray(shown + "/old " + QByteArray::number(i)).constData());
        } else if (::rename(shown.constData(), (base + "/moved aside").constData()) != 0) {
            return u"cannot move the folder aside"_s;
        }
        if (::rename(fresh.constData(), shown.constData()) != 0)
            return u"cannot rename the new folder over the shown one"_s;
        break;
    case DriveMountedAgain:
        if (::umount2(shown.constData(), 0) != 0)
            return u"cannot unmount the first drive"_s;
        [[fallthrough]];
    case DriveMountedOver:
        if (!mountDriveFromOutside(shown))
            return u"cannot mount the drive"_s;
        break;
    case DriveMountedTwoUp:
        if (!mountDriveFromOutside(drive))
            return u"cannot mount the drive"_s;
        if (!makeFolderFromOutside(inner) || !makeFolderFromOutside(shown))
            return u"cannot make the path on the drive"_s;
        break;
    default:
        return u"unknown replacement"_s;
    }
    if (how != RenamedOver && how != MovedAsideForAnother) {
        for (int i = 1; i <= 30; ++i) {
            if (!makeFolderFromOutside(entry(shown, i)))
                return u"cannot make subfolder %1"_s.arg(i);
        }
    }
    if (!waitForAll(30))
        return u"the replaced folder lists %1 of its 30 entries"_s.arg(listedByAll(panels, 30));
    // The panels go on following the new folder.
    if (!makeFolderFromOutside(entry(shown, 31)))
        return u"cannot make the 31st subfolder"_s;
    if (!waitForAll(31))
        return u"a folder made in the replaced folder afterwards is not listed (%1 of 31)"_s.arg(
            listedByAll(panels, 31));
    return QString();
}

// How a folder above the shown one changes.
enum PathChange {
    ChainMadeAgainAtOnce, // deleted with all below it, and the chain down to the shown folder made again at once
    ChainMadeAtOnceLater, // deleted with all below it; once the panels show it gone, the chain made at once
    RenamedAwayAndMadeAgain, // renamed away, and the path down to the shown folder made again at once
    AnotherTreeRenamedIn,    // renamed away, and a tree made elsewhere renamed into its place
    ChainMadeAroundARead,    // deleted; the chain made again just before the panels read the folder and
                             // deleted again just after, before they hear of either; then made at once
};

// One name on the way down: not valid UTF-8, as names made on another system may be.
QByteArray levelName(int level)
{
    return "level \x83\x5e " + QByteArray::number(level).rightJustified(2, '0');
}

// The folders from `top` down to the shown folder, `depth` levels below it.
QList<QByteArray> chainBelow(const QByteArray &top, int depth)
{
    QList<QByteArray> chain;
    QByteArray path = top;
    for (int level = 1; level < depth; ++level) {
        path += '/' + levelName(level);
        chain.append(path);
    }
    chain.append(path + '/' + replacedFolderName());
    return chain;
}

// As `mkdir -p` makes a path: each folder as soon as the one above it is there.
bool makeChain(const QList<QByteArray> &chain)
{
    for (const QByteArray &folder : chain) {
        if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

QByteArray roundEntry(const QByteArray &folder, int round, int number)
{
    return folder + "/round " + QByteArray::number(round) + " entry " + QByteArray::number(number);
}

bool fillFolder(const QByteArray &folder, int round, int count)
{
    for (int i = 1; i <= count; ++i) {
        if (!makeFolderFromOutside(roundEntry(folder, round, i)))
            return false;
    }
    return true;
}

// A temporary folder holding a chain of folders from levelName(0) down to
// a shown folder `depth` levels below it, which holds three entries of
// round 0; removed with all in it on leaving.
class FilledChain
{
public:
    FilledChain(const QString &pattern, int depth)
        : m_dir(pattern)
        , top(NativePath::encode(m_dir.path()) + '/' + levelName(0))
        , path(QList<QByteArray>{top} + chainBelow(top, depth))
        , shown(path.constLast())
    {
        m_ok = m_dir.isValid() && makeChain(path) && fillFolder(shown, 0, 3);
    }
    bool ok() const { return m_ok; }

private:
    PelmoraTest::SandboxFolder m_dir;
    bool m_ok = false;

public:
    const QByteArray top;
    const QList<QByteArray> path; // top first
    const QByteArray shown;
};

// Runs a shell command line the way a restore or a recorder changes folders:
// `rm -rf`, `mkdir -p` and `mv` in a process of their own, the paths passed
// as bytes ($1, $2, ...). True when it succeeded.
bool runShell(const QByteArray &script, const QList<QByteArray> &arguments)
{
    std::vector<QByteArray> words{"sh", "-c", script, "sh"};
    words.insert(words.end(), arguments.cbegin(), arguments.cend());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QList<QByteArray> roundEntries(const QByteArray &folder, int round, int count)
{
    QList<QByteArray> entries;
    for (int i = 1; i <= count; ++i)
        entries.append(roundEntry(folder, round, i));
    return entries;
}

// Every panel lists `count` entries, the last of them made in `round`.
bool listsRound(const std::vector<std::unique_ptr<FilePanel>> &panels, const QByteArray &folder, int round,
                int count)
{
    const QString last = NativePath::decode(roundEntry(folder, round, count));
    for (const auto &panel : panels) {
        auto *model = qobject_cast<LocalFolderModel *>(panel->currentItemView()->model());
        if (!model || panel->itemCount() != count || !model->index(last).isValid())
            return false;
    }
    return true;
}

// No panel is reading its folder or has rows still to show.
bool allIdle(const std::vector<std::unique_ptr<FilePanel>> &panels)
{
    for (const auto &panel : panels) {
        auto *model = qobject_cast<LocalFolderModel *>(panel->currentItemView()->model());
        if (!model || model->isLoading())
            return false;
    }
    return true;
}

// Runs a change on a thread of its own, as another program makes it, while
// the panels go on handling what they hear of it; it is joined on leaving.
class ChangeFromOutside
{
public:
    explicit ChangeFromOutside(std::function<bool()> change)
        : m_thread([this, change = std::move(change)] {
            m_ok = change();
            m_done = true;
        })
    {
    }
    ~ChangeFromOutside() { m_thread.join(); }
    bool done() const { return m_done; }
    bool ok() const { return m_ok; }

private:
    std::atomic_bool m_done{false};
    std::atomic_bool m_ok{false};
    std::thread m_thread;
};

// What this process holds open: files, and inotify watches over all its inotify instances.
struct OpenHandles
{
    int files = 0;
    int watches = 0;
    bool operator==(const OpenHandles &other) const { return files == other.files && watches == other.watches; }
};

[[maybe_unused]] char *toString(const OpenHandles &handles)
{
    return QTest::toString(u"%1 files, %2 inotify watches"_s.arg(handles.files).arg(handles.watches));
}

OpenHandles openHandles()
{
    OpenHandles handles;
    const QStringList fds =
        QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        ++handles.files;
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
        if (::readlink(link.constData(), target, sizeof target - 1) <= 0
            || std::strcmp(target, "anon_inode:inotify") != 0)
            continue;
        QFile info(u"/proc/self/fdinfo/"_s + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = info.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("inotify wd:"))
                ++handles.watches;
        }
    }
    return handles;
}

// Constructs a watcher and names the inotify instances it opened: the
// descriptors of "anon_inode:inotify" that were not open before.
QList<int> inotifyDescriptors()
{
    QList<int> found;
    const QStringList fds =
        QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
        if (::readlink(link.constData(), target, sizeof target - 1) > 0
            && std::strcmp(target, "anon_inode:inotify") == 0)
            found.append(fd.toInt());
    }
    return found;
}

// The bytes of events waiting to be read on the descriptors.
int queuedBytes(const QList<int> &fds)
{
    int total = 0;
    for (const int fd : fds) {
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) == 0)
            total += queued;
    }
    return total;
}

// Makes and removes `count` files in `folder`, straight through the system calls.
bool churnNames(const QByteArray &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray name = folder + "/churn " + QByteArray::number(i % 16);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::close(fd) != 0 || ::unlink(name.constData()) != 0)
            return false;
    }
    return true;
}

// Exit code of a helper whose machine allows no private mount namespace.
constexpr int NoMountNamespace = 77;

// Runs a mounting row in a mount namespace of its own, so nothing is
// mounted where the rest of the machine sees it; the namespace and its
// mounts end with this process.
int followsDiskHelper(const QStringList &arguments)
{
    const int how = arguments.value(0).toInt();
    const QString root = arguments.value(1);
    QString why;
    if (!PelmoraTest::enterPrivateMountNamespace(&why)) {
        std::printf("%s\n", qPrintable(why));
        return NoMountNamespace;
    }
    const QByteArray probe = NativePath::encode(root) + "/probe";
    if (!makeFolderFromOutside(probe) || !mountDriveFromOutside(probe, &why)) {
        std::printf("a tmpfs cannot be mounted: %s\n", qPrintable(why));
        return NoMountNamespace;
    }
    ::umount2(probe.constData(), 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "panels_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const QString problem = followShownFolderReplacement(how, root);
    std::printf("%s\n", qPrintable(problem));
    std::fflush(stdout);
    return problem.isEmpty() ? 0 : 1;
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

    // A folder replaced at its path (deleted and made again, renamed over,
    // a drive mounted in its place or above it) is read again once the
    // changes settle, and followed afterwards, in every panel that shows it.
    void replacedShownFolderIsFollowed_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("removed and made again at once") << int(RemovedAndMadeAgain);
        QTest::newRow("removed, then made again") << int(RemovedThenMadeLater);
        QTest::newRow("a new folder renamed over it") << int(RenamedOver);
        QTest::newRow("moved aside for a new folder") << int(MovedAsideForAnother);
        QTest::newRow("a drive mounted on it") << int(DriveMountedOver);
        QTest::newRow("another drive mounted in its place") << int(DriveMountedAgain);
        QTest::newRow("a drive mounted two levels above it") << int(DriveMountedTwoUp);
    }

    void replacedShownFolderIsFollowed()
    {
        QFETCH(int, how);
        const PelmoraTest::SandboxFolder dir(u"replaced-XXXXXX"_s);
        QVERIFY(dir.isValid());
        if (!replacementMounts(how)) {
            const QString problem = followShownFolderReplacement(how, dir.path());
            // The panels are gone; so are their folder reads.
            QThreadPool::globalInstance()->waitForDone();
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            return;
        }
        const PelmoraTest::HelperResult result =
            PelmoraTest::runHelper({QString::number(how), dir.path()}, 180000);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        if (result.exitCode == NoMountNamespace)
            QSKIP(qPrintable(u"this machine cannot mount a tmpfs in a private mount namespace (%1)"_s.arg(
                QString::fromLocal8Bit(result.standardOutput.trimmed()))));
        QVERIFY2(result.exitCode == 0,
                 (result.standardOutput + result.standardError.right(2000)).constData());
    }

    // A folder above the shown one changes, round after round: it is deleted
    // and the chain down to the shown folder made again at once (as a
    // restore or a recorder making dated folders does), renamed away and the
    // path made again, or moved aside for a tree made elsewhere. Every panel
    // lists what is at its path then, and still follows its folder when that
    // alone is deleted and made again; watches and open files stay as many
    // as before.
    void changedPathAboveShownFolderIsFollowed_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("depth"); // from the changed folder down to the shown one
        QTest::addColumn<int>("rounds");
        QTest::newRow("a chain 12 levels deep made again at once") << int(ChainMadeAgainAtOnce) << 12 << 6;
        QTest::newRow("a chain 40 levels deep made again at once") << int(ChainMadeAgainAtOnce) << 40 << 6;
        QTest::newRow("a chain 12 levels deep made at once after it went") << int(ChainMadeAtOnceLater) << 12 << 6;
        QTest::newRow("a chain 40 levels deep made at once after it went") << int(ChainMadeAtOnceLater) << 40 << 6;
        QTest::newRow("two levels up renamed away, the path made again") << int(RenamedAwayAndMadeAgain) << 2 << 6;
        QTest::newRow("two levels up moved aside for another tree") << int(AnotherTreeRenamedIn) << 2 << 4;
        QTest::newRow("a chain 12 levels deep made just before a read and removed just after")
            << int(ChainMadeAroundARead) << 12 << 5;
    }

    void changedPathAboveShownFolderIsFollowed()
    {
        QFETCH(int, how);
        QFETCH(int, depth);
        QFETCH(int, rounds);
        const PelmoraTest::SandboxFolder dir(u"path-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QByteArray base = NativePath::encode(dir.path());
        const QByteArray top = base + '/' + levelName(0);
        const QList<QByteArray> chain = chainBelow(top, depth);
        const QByteArray shown = chain.constLast();
        QVERIFY(makeFolderFromOutside(top));
        QVERIFY(makeChain(chain));
        QVERIFY(fillFolder(shown, 0, 3));

        std::vector<std::unique_ptr<FilePanel>> panels = panelsShowing(shown, 2);
        const auto listed = [&panels] {
            QStringList counts;
            for (const auto &panel : panels)
                counts.append(QString::number(panel->itemCount()));
            return counts.join(u", "_s);
        };
        QTRY_VERIFY2(listsRound(panels, shown, 0, 3), qPrintable(listed()));
        QThreadPool::globalInstance()->waitForDone();
        const OpenHandles before = openHandles();

        namespace fs = std::filesystem;
        for (int round = 1; round <= rounds; ++round) {
            const int count = 2 + round % 4;
            const QByteArray away = base + "/away " + QByteArray::number(round);
            // Made by `mkdir -p` as a restore or a recorder making dated
            // folders does, each folder as soon as the one above it is there.
            const QList<QByteArray> entries = roundEntries(shown, round, count);
            QByteArray script;
            QList<QByteArray> arguments;
            switch (how) {
            case ChainMadeAgainAtOnce:
                script = R"(top=$1 shown=$2; shift 2; rm -rf -- "$top" && mkdir -p -- "$shown" && mkdir -- "$@")";
                arguments = QList<QByteArray>{top, shown} + entries;
                break;
            case ChainMadeAtOnceLater: {
                std::error_code error;
                fs::remove_all(fs::path(top.toStdString()), error);
                QVERIFY(!error);
                QTRY_COMPARE(listedByAll(panels, 0), 0);
                script = R"(shown=$1; shift; mkdir -p -- "$shown" && mkdir -- "$@")";
                arguments = QList<QByteArray>{shown} + entries;
                break;
            }
            case ChainMadeAroundARead: {
                std::error_code error;
                fs::remove_all(fs::path(top.toStdString()), error);
                QVERIFY(!error);
                QTRY_COMPARE(listedByAll(panels, 0), 0);
                QTRY_VERIFY(allIdle(panels));
                // Made again and read by the panels, then deleted again
                // before the panels have heard of any of it: the paths
                // they walk afterwards are the same as before.
                QVERIFY(makeFolderFromOutside(top) && makeChain(chain) && fillFolder(shown, round, count));
                for (const auto &panel : panels)
                    panel->refresh();
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::sendPostedEvents();
                QCOMPARE(listedByAll(panels, count), count);
                fs::remove_all(fs::path(top.toStdString()), error);
                QVERIFY(!error);
                QTRY_VERIFY2(listedByAll(panels, 0) == 0,
                             qPrintable(u"round %1: the panels list %2 entries of a folder that is gone"_s.arg(
                                 QString::number(round), listed())));
                script = R"(shown=$1; shift; mkdir -p -- "$shown" && mkdir -- "$@")";
                arguments = QList<QByteArray>{shown} + entries;
                break;
            }
            case RenamedAwayAndMadeAgain:
                script = R"(top=$1 away=$2 shown=$3; shift 3; mv -- "$top" "$away" && mkdir -p -- "$shown" && mkdir -- "$@")";
                arguments = QList<QByteArray>{top, away, shown} + entries;
                break;
            case AnotherTreeRenamedIn: {
                const QByteArray ready = base + "/ready " + QByteArray::number(round);
                const QList<QByteArray> readyChain = chainBelow(ready, depth);
                QVERIFY(makeFolderFromOutside(ready) && makeChain(readyChain)
                        && fillFolder(readyChain.constLast(), round, count));
                script = R"(mv -- "$1" "$2" && mv -- "$3" "$1")";
                arguments = QList<QByteArray>{top, away, ready};
                break;
            }
            default:
                QFAIL("unknown change");
            }
            {
                ChangeFromOutside outside([&script, &arguments] { return runShell(script, arguments); });
                QTRY_VERIFY(outside.done());
                QVERIFY2(outside.ok(), qPrintable(u"round %1: the change failed"_s.arg(round)));
            }
            QTRY_VERIFY2(listsRound(panels, shown, round, count),
                         qPrintable(u"round %1: the panels list %2 entries, not %3"_s.arg(
                             QString::number(round), listed(), QString::number(count))));

            // The shown folder alone deleted and made again is followed as well.
            const int again = 6 + round % 3;
            {
                const QList<QByteArray> made = QList<QByteArray>{shown} + roundEntries(shown, 1000 + round, again);
                ChangeFromOutside outside([&made] {
                    return runShell(R"(rm -rf -- "$1" && mkdir -- "$@")", made);
                });
                QTRY_VERIFY(outside.done());
                QVERIFY2(outside.ok(), qPrintable(u"round %1: the remake failed"_s.arg(round)));
            }
            QTRY_VERIFY2(listsRound(panels, shown, 1000 + round, again),
                         qPrintable(u"round %1 made again: the panels list %2 entries, not %3"_s.arg(
                             QString::number(round), listed(), QString::number(again))));
        }
        // Watches of folders that left the path are gone.
        QThreadPool::globalInstance()->waitForDone();
        QTRY_COMPARE(openHandles(), before);
        panels.clear();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Four panels follow their folder through many changes at and above it,
    // and hold as many open files and inotify watches afterwards as before.
    void manyChangesLeaveOpenHandlesFlat()
    {
        const FilledChain folders(u"handles-XXXXXX"_s, 3);
        QVERIFY(folders.ok());
        const QByteArray &top = folders.top;
        const QList<QByteArray> &path = folders.path;
        const QByteArray &shown = folders.shown;
        std::vector<std::unique_ptr<FilePanel>> panels = panelsShowing(shown, 4);
        QTRY_VERIFY(listsRound(panels, shown, 0, 3));
        QThreadPool::globalInstance()->waitForDone();
        const OpenHandles before = openHandles();

        for (int round = 1; round <= 40; ++round) {
            // Every fourth change replaces the folders above as well.
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::path((round % 4 == 0 ? top : shown).toStdString()), error);
            QVERIFY(!error);
            const int count = 2 + round % 3;
            QVERIFY(makeChain(path) && fillFolder(shown, round, count));
            QTRY_VERIFY2(listsRound(panels, shown, round, count), qPrintable(u"round %1"_s.arg(round)));
        }
        QThreadPool::globalInstance()->waitForDone();
        QTRY_COMPARE(openHandles(), before);
        panels.clear();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Where inotify refuses (the user's watch limit reached, or no
    // inotify instance to be had), a panel still follows its folder, by
    // looking at the folders on its path every second, and the user is told
    // once that changes are seen more slowly.
    void refusedInotifyStillFollows_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("fromCall");
        const int addWatch = int(FolderChangeWatcher::InotifyCall::AddWatch);
        QTest::newRow("watch limit reached from the first watch") << addWatch << ENOSPC << 1;
        // The shown folder lies 12 levels deep, so this falls on the panels' walks of its path.
        QTest::newRow("watch limit reached at the 28th watch") << addWatch << ENOSPC << 28;
        QTest::newRow("no inotify instance to be had") << int(FolderChangeWatcher::InotifyCall::Init) << EMFILE << 1;
    }

    void refusedInotifyStillFollows()
    {
        QFETCH(int, call);
        QFETCH(int, error);
        QFETCH(int, fromCall);
        const FilledChain folders(u"refused-XXXXXX"_s, 12);
        QVERIFY(folders.ok());
        const QByteArray &shown = folders.shown;

        FolderChangeWatcher::failInotifyForTesting(FolderChangeWatcher::InotifyCall(call), error, fromCall);
        const auto restore = qScopeGuard([call] {
            FolderChangeWatcher::failInotifyForTesting(FolderChangeWatcher::InotifyCall(call), 0);
        });
        std::vector<std::unique_ptr<FilePanel>> panels = panelsShowing(shown, 2);
        // The panels tell it after the turn of the event loop in which they were made.
        std::vector<std::unique_ptr<QSignalSpy>> told;
        for (const auto &panel : panels)
            told.push_back(std::make_unique<QSignalSpy>(panel.get(), &FilePanel::statusMessageRequested));
        const auto timesTold = [&told] {
            qsizetype count = 0;
            for (const auto &spy : told)
                count += spy->count();
            return count;
        };
        QTRY_VERIFY(listsRound(panels, shown, 0, 3));
        QTRY_COMPARE(timesTold(), 1);

        // Each round adds one folder, named so that it is the last one listsRound() looks for.
        for (int round = 1; round <= 3; ++round) {
            QVERIFY(makeFolderFromOutside(roundEntry(shown, round, 3 + round)));
            QElapsedTimer clock;
            clock.start();
            QTRY_VERIFY_WITH_TIMEOUT(listsRound(panels, shown, round, 3 + round), 3000);
            qInfo("round %d: listed after %lld ms", round, static_cast<long long>(clock.elapsed()));
        }
        QCOMPARE(timesTold(), 1);
        panels.clear();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Names other programs make and remove in the folders above the shown
    // one (the system's temporary folder on a busy machine) wake nothing:
    // none of them is even queued for the watcher. Only while the next
    // folder of the path is missing does the folder above it hear names,
    // so the missing folder is followed once it is made.
    void namesMadeAboveWakeNothing_data()
    {
        QTest::addColumn<bool>("shownMissing");
        QTest::newRow("the shown folder there") << false;
        QTest::newRow("the shown folder missing, then made") << true;
    }

    void namesMadeAboveWakeNothing()
    {
        QFETCH(bool, shownMissing);
        const PelmoraTest::SandboxFolder dir(u"above-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QByteArray base = NativePath::encode(dir.path());
        const QByteArray middle = base + "/middle";
        const QByteArray shown = middle + "/shown";
        QCOMPARE(::mkdir(middle.constData(), 0755), 0);
        if (!shownMissing)
            QCOMPARE(::mkdir(shown.constData(), 0755), 0);

        const QList<int> before = inotifyDescriptors();
        FolderChangeWatcher watcher;
        QList<int> own = inotifyDescriptors();
        own.removeIf([&before](int fd) { return before.contains(fd); });
        QVERIFY(!own.isEmpty());
        QSignalSpy changed(&watcher, &FolderChangeWatcher::changed);
        QCOMPARE(watcher.setFolder(NativePath::decode(shown)), !shownMissing);
        QTRY_COMPARE(queuedBytes(own), 0);
        QCoreApplication::processEvents();
        changed.clear();

        // Beside the path, two levels and one level above the shown folder.
        QVERIFY(churnNames(base, 2000));
        QVERIFY(churnNames(middle, shownMissing ? 0 : 2000));
        QCOMPARE(queuedBytes(own), 0);
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 0);

        if (shownMissing) {
            QCOMPARE(::mkdir(shown.constData(), 0755), 0);
            QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), 10000);
            QVERIFY(!changed.isEmpty());
            // Watched now, the folder above it is quiet again for names
            // made beside it.
            QTRY_COMPARE(queuedBytes(own), 0);
            QVERIFY(churnNames(middle, 2000));
            QCOMPARE(queuedBytes(own), 0);
        }
        // The shown folder itself is heard.
        changed.clear();
        QVERIFY(writeFromOutside(NativePath::decode(shown + "/made"), 10));
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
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

PELMORA_TEST_MAIN_WITH_HELPER(TestFilePanelFollowsDisk, followsDiskHelper)
#include "tst_filepanelfollowsdisk.moc"
