#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/OwnedPartialSearch.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A search for a killed run's partial files on a share, stopped again and
// again right in front of one of them (the program killed after a slice's
// save, or the share's daemon dying), with recordings it had read already
// removed on the server before it goes on: every partial file of the run is
// found all the same, and nothing else is removed. The share is bindfs in a
// helper child's private mount namespace.
namespace {

constexpr int ResumeNoMountNamespace = 77;
constexpr int ResumeCycles = 3;
const QString ResumeRunId = u"6c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"_s;

enum class ResumeStop { Killed, ShareDied };

bool resumePresent(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

QString runResume(const QString &root, ResumeStop stop, PelmoraTest::FuseShare &share)
{
    const QString backing = root + u"/nas-backing"_s;
    const QString mountPoint = root + u"/nas"_s;
    const QString folder = u"/録画"_s;
    const QString own = u".pelmora-partial."_s + ResumeRunId;
    QStringList user;
    for (int i = 0; i < 200; ++i)
        user.append(u"rec %1.ts"_s.arg(i));
    // Folders among the candidates: a whole tree passed would be lost.
    QStringList candidates;
    for (int i = 0; i < 8; ++i)
        candidates.append(i % 2 ? u"season %1"_s.arg(i) : u"cut %1.ts"_s.arg(i) + own);
    for (const QString &name : std::as_const(user)) {
        if (!PelmoraTest::writeFile(backing + folder + u"/"_s + name, "the user's"))
            return u"cannot write %1"_s.arg(name);
    }
    for (const QString &name : std::as_const(candidates)) {
        const QString path = name.startsWith(u"season"_s) ? name + u"/ep.ts"_s + own : name;
        if (!PelmoraTest::writeFile(backing + folder + u"/"_s + path, "partial"))
            return u"cannot write %1"_s.arg(path);
    }
    if (!QDir().mkpath(mountPoint))
        return u"cannot make the mount point"_s;
    QString why;
    if (!share.mount(backing, mountPoint, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);

    StrandedPartial entry;
    entry.path = mountPoint + folder;
    entry.executionId = ResumeRunId;
    entry.searchFolder = true;
    auto search = std::make_unique<OwnedPartialSearch>(entry);
    QStringList removedUser;
    // Candidates in the order the listing gives them, each stopped in front
    // of once: the last three, each with recordings before it still to
    // remove.
    const QStringList order = PelmoraTest::listingOrder(backing + folder);
    QStringList targets;
    for (const QString &name : order) {
        if (!candidates.contains(name))
            continue;
        const qsizetype before = std::count_if(order.cbegin(), order.cbegin() + order.indexOf(name),
                                               [](const QString &n) { return n.startsWith(u"rec "_s); });
        if (before >= 2 * ResumeCycles)
            targets.append(name);
    }
    if (targets.size() < ResumeCycles)
        return u"the listing puts too few candidates after recordings: %1"_s.arg(order.join(u", "_s));
    targets = targets.mid(targets.size() - ResumeCycles);
    for (int cycle = 0; cycle < ResumeCycles; ++cycle) {
        const QStringList now = PelmoraTest::listingOrder(backing + folder);
        const qsizetype at = now.indexOf(targets.at(cycle));
        // The first step after a stop opens the folder and reads one entry;
        // every step reads one: stopped with every entry before it read.
        for (qsizetype i = 0; i < at; ++i) {
            const OwnedPartialSearch::Result result = search->step(60000, 1);
            if (result.step != OwnedPartialSearch::Step::More)
                return u"cycle %1: the search stopped early (step %2 error %3)"_s.arg(
                    QString::number(cycle), QString::number(int(result.step)), QString::number(result.error));
        }
        const QString target = backing + folder + u"/"_s + targets.at(cycle);
        if (!resumePresent(target))
            return u"cycle %1: the entry it stopped in front of went early"_s.arg(cycle);
        if (stop == ResumeStop::ShareDied)
            share.kill();
        else
            search = std::make_unique<OwnedPartialSearch>(search->progress()); // as the next start reads it
        // Recordings it had read, removed on the server meanwhile.
        int removed = 0;
        for (qsizetype i = 0; i < at && removed < 2; ++i) {
            if (now.at(i).startsWith(u"rec "_s) && QFile::remove(backing + folder + u"/"_s + now.at(i))) {
                removedUser.append(now.at(i));
                ++removed;
            }
        }
        if (removed == 0)
            return u"cycle %1: no recording before the entry"_s.arg(cycle);
        if (stop == ResumeStop::ShareDied) {
            OwnedPartialSearch::Result result{OwnedPartialSearch::Step::More, 0};
            for (int i = 0; i < 10000 && result.step == OwnedPartialSearch::Step::More; ++i)
                result = search->step(60000, 1);
            if (result.step != OwnedPartialSearch::Step::Failed || !OwnedPartialSearch::isShareGoneError(result.error))
                return u"cycle %1: the dead share was not noticed (step %2 error %3)"_s.arg(
                    QString::number(cycle), QString::number(int(result.step)), QString::number(result.error));
            if (!share.remount(&why))
                return u"the share cannot be mounted again: %1"_s.arg(why);
        }
    }
    OwnedPartialSearch::Step step = OwnedPartialSearch::Step::More;
    for (int i = 0; i < 10000 && step == OwnedPartialSearch::Step::More; ++i)
        step = search->step(60000, 50).step;
    if (step != OwnedPartialSearch::Step::Done)
        return u"the search did not end (step %1)"_s.arg(int(step));
    int left = 0;
    for (const QString &name : std::as_const(candidates)) {
        const QString path = backing + folder + u"/"_s + (name.startsWith(u"season"_s) ? name + u"/ep.ts"_s + own : name);
        if (resumePresent(path))
            ++left;
    }
    for (const QString &name : std::as_const(user)) {
        if (!removedUser.contains(name) && !resumePresent(backing + folder + u"/"_s + name))
            return u"the user's %1 was removed"_s.arg(name);
    }
    std::printf("%d stops with recordings removed before each: %d of %lld partial files left\n", ResumeCycles, left,
                static_cast<long long>(candidates.size()));
    if (left != 0)
        return u"%1 partial files of the run are left"_s.arg(left);
    return QString();
}

int resumeHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "search-resume-helper",
        [&arguments] {
            PelmoraTest::FuseShare share;
            const QString problem = runResume(
                arguments.at(0), arguments.at(1) == u"died"_s ? ResumeStop::ShareDied : ResumeStop::Killed, share);
            share.unmount();
            return problem;
        },
        ResumeNoMountNamespace);
}

} // namespace

class TestOwnedPartialSearchResumes : public QObject
{
    Q_OBJECT
private slots:
    void everyPartialIsFoundAfterStops_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("killed after a slice's save") << u"killed"_s;
        QTest::newRow("the share's daemon died and came back") << u"died"_s;
    }

    void everyPartialIsFoundAfterStops()
    {
        QFETCH(QString, stop);
        PelmoraTest::runScenarioHelper(u"search-resume"_s, {stop}, 240000, ResumeNoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestOwnedPartialSearchResumes, resumeHelper)
#include "tst_ownedpartialsearchresumes.moc"
