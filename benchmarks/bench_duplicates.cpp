// Speed of the duplicate-file scan against jdupes -r over the same generated
// tree of 20,000 files, warm (the files in the page cache; one untimed run of
// each first):
//   - 1,200 originals with one to three copies each (known groups);
//   - 600 same-size sets of an original, one true copy and two near-copies,
//     one differing only in the middle, one only in the last byte (100 of
//     these sets between 256 KiB and 1 MiB, the rest small);
//   - 400 empty files, 400 hard links (half to unique files, half to group
//     members), and unique files of random content whose sizes collide.
// A round runs the scanner and jdupes once each, alternating which goes
// first. Printed: the median time of each, the median ratio scanner/jdupes
// (target: at most 1.0) and the load. The groups of both must be the same
// (compared by file identity: of two hard links each may name either, and
// jdupes sometimes names both)
// and must be exactly the known groups; the program fails otherwise.
//
// jdupes comes from Debian ("apt-get install jdupes"). PELMORA_BENCH_ROUNDS
// sets the rounds (default 7); PELMORA_BENCH_DIR the folder for the tree.

#include "BenchDuplicateScan.h"
#include "BenchFiles.h"
#include "BenchStats.h"
#include "platform/NativePath.h"
#include "search/DuplicateFileScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Identity = QPair<quint64, quint64>;

struct Tree
{
    QString root;
    int expectedGroups = 0;
    QSet<QString> nearCopies; // paths that must never be grouped
};

class ByteSource
{
public:
    explicit ByteSource(quint64 seed)
        : m_state(seed | 1)
    {
    }
    QByteArray bytes(qsizetype size)
    {
        QByteArray out(size, Qt::Uninitialized);
        for (qsizetype k = 0; k < size; k += 8) {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            std::memcpy(out.data() + k, &m_state, size_t(std::min<qsizetype>(8, size - k)));
        }
        return out;
    }

private:
    quint64 m_state;
};

Tree generateTree(const QString &base)
{
    Tree tree;
    tree.root = base + QStringLiteral("/dups");
    std::mt19937 rng(20261214);
    ByteSource source(0x9e3779b97f4a7c15ull);
    int written = 0;
    auto folderFor = [&](int n) {
        const QString folder = tree.root + QStringLiteral("/d%1/s%2").arg(n % 40).arg(n % 3);
        QDir().mkpath(folder);
        return folder;
    };
    auto put = [&](const QString &name, const QByteArray &bytes) {
        const QString path = folderFor(written) + QLatin1Char('/') + name;
        PelmoraBench::writeRawFile(path, bytes);
        ++written;
        return path;
    };
    QStringList uniqueFiles, groupFiles;

    for (int i = 0; i < 1200; ++i) {
        const QByteArray bytes = source.bytes(qsizetype(1024) * (1 + qsizetype(rng() % 32)) + qsizetype(rng() % 1024));
        groupFiles << put(QStringLiteral("orig%1.bin").arg(i), bytes);
        const int copies = 1 + int(rng() % 3);
        for (int c = 0; c < copies; ++c)
            put(QStringLiteral("orig%1_copy%2.bin").arg(i).arg(c), bytes);
        ++tree.expectedGroups;
    }
    for (int i = 0; i < 600; ++i) {
        const qsizetype size = i < 100 ? qsizetype(256 * 1024) + qsizetype(rng() % (768 * 1024))
                                       : qsizetype(4096) + qsizetype(rng() % (60 * 1024));
        const QByteArray bytes = source.bytes(size);
        put(QStringLiteral("near%1.bin").arg(i), bytes);
        put(QStringLiteral("near%1_copy.bin").arg(i), bytes);
        QByteArray middle = bytes;
        middle[size / 2] = char(middle[size / 2] ^ 0x5a);
        tree.nearCopies << put(QStringLiteral("near%1_middle.bin").arg(i), middle);
        QByteArray end = bytes;
        end[size - 1] = char(end[size - 1] ^ 0x5a);
        tree.nearCopies << put(QStringLiteral("near%1_end.bin").arg(i), end);
        ++tree.expectedGroups;
    }
    for (int i = 0; i < 400; ++i)
        put(QStringLiteral("empty%1.txt").arg(i), {});
    const int links = 400;
    const int uniques = 20000 - written - links;
    for (int i = 0; i < uniques; ++i) {
        const qsizetype size = qsizetype(1024) * (1 + qsizetype(rng() % 32));
        uniqueFiles << put(QStringLiteral("unique%1.dat").arg(i), source.bytes(size));
    }
    for (int i = 0; i < links; ++i) {
        const QString &target = i % 2 ? uniqueFiles.at(int(rng() % uniqueFiles.size()))
                                      : groupFiles.at(int(rng() % groupFiles.size()));
        const QString link = folderFor(written) + QStringLiteral("/link%1.bin").arg(i);
        ::link(NativePath::encode(target).constData(), NativePath::encode(link).constData());
        ++written;
    }
    std::fprintf(stderr, "tree: %d files below %s\n", written, qPrintable(tree.root));
    return tree;
}

Identity identityOf(const QString &path)
{
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

using Grouping = QList<QList<Identity>>;

Grouping normalised(const QList<QStringList> &groups)
{
    Grouping out;
    for (const QStringList &g : groups) {
        QList<Identity> ids;
        for (const QString &p : g)
            ids << identityOf(p);
        // jdupes sometimes lists two hard links of one file in a group;
        // the scanner takes a file once. Both name the same files.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        out << ids;
    }
    std::sort(out.begin(), out.end());
    return out;
}

double runJdupes(const QString &root, const QString &outputPath)
{
    const std::string rootBytes = NativePath::encode(root).toStdString();
    const std::string outBytes = NativePath::encode(outputPath).toStdString();
    std::vector<std::string> args = {"jdupes", "-r", "-q", rootBytes};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outBytes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = timer.nsecsElapsed() / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? ms : -1;
}

QList<QStringList> jdupesGroups(const QString &outputPath)
{
    QFile f(outputPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> groups;
    QStringList current;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty()) {
            if (current.size() >= 2)
                groups << current;
            current.clear();
        } else {
            current << NativePath::decode(line);
        }
    }
    return groups;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (::access("/usr/bin/jdupes", X_OK) != 0) {
        std::fprintf(stderr, "jdupes is not installed (apt-get install jdupes)\n");
        return 1;
    }
    const QString base = qEnvironmentVariable("PELMORA_BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(base + QStringLiteral("/bench_duplicates-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a folder below %s\n", qPrintable(base));
        return 1;
    }
    const Tree tree = generateTree(dir.path());
    const QString out = dir.path() + QStringLiteral("/jdupes.txt");
    const int rounds = PelmoraBench::rounds(7);

    // Warm both up once; the groups are checked against the known ones.
    double ms = 0;
    const QList<QStringList> ours = PelmoraBench::scanDuplicateGroups(tree.root, &ms);
    runJdupes(tree.root, out);
    const Grouping mine = normalised(ours);
    const Grouping theirs = normalised(jdupesGroups(out));
    bool ok = true;
    if (mine != theirs) {
        std::fprintf(stderr, "FAIL: groups differ from jdupes (%lld against %lld)\n", qlonglong(mine.size()),
                     qlonglong(theirs.size()));
        ok = false;
        const QList<QStringList> jd = jdupesGroups(out);
        for (const QStringList &g : jd) {
            if (!mine.contains(normalised({g}).first())) {
                std::fprintf(stderr, "  jdupes only: %s\n", qPrintable(g.join(QLatin1Char(' '))));
                break;
            }
        }
        for (const QStringList &g : ours) {
            if (!theirs.contains(normalised({g}).first())) {
                std::fprintf(stderr, "  scanner only: %s\n", qPrintable(g.join(QLatin1Char(' '))));
                break;
            }
        }
    }
    if (ours.size() != tree.expectedGroups) {
        std::fprintf(stderr, "FAIL: %lld groups, %d known\n", qlonglong(ours.size()), tree.expectedGroups);
        ok = false;
    }
    for (const QStringList &g : ours) {
        for (const QString &p : g) {
            if (tree.nearCopies.contains(p)) {
                std::fprintf(stderr, "FAIL: near-copy grouped: %s\n", qPrintable(p));
                ok = false;
            }
        }
    }

    std::vector<double> engine, tool, ratio;
    for (int round = 0; round < rounds; ++round) {
        double e = 0, t = 0;
        if (round % 2 == 0) {
            PelmoraBench::scanDuplicateGroups(tree.root, &e);
            t = runJdupes(tree.root, out);
        } else {
            t = runJdupes(tree.root, out);
            PelmoraBench::scanDuplicateGroups(tree.root, &e);
        }
        engine.push_back(e);
        tool.push_back(t);
        ratio.push_back(e / t);
        std::printf("round %d: scanner %.1f ms, jdupes %.1f ms, ratio %.2f\n", round + 1, e, t, e / t);
    }
    std::printf("duplicates warm, %lld groups: scanner median %.1f ms, jdupes median %.1f ms, median ratio %.2f "
                "(target <= 1.0); load %s\n",
                qlonglong(ours.size()), PelmoraBench::median(engine), PelmoraBench::median(tool),
                PelmoraBench::median(ratio), qPrintable(loadAverage()));
    std::printf("groups %s\n", ok ? "identical to jdupes and to the known groups" : "WRONG");
    return ok ? 0 : 1;
}
