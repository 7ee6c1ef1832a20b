// What the record of a file put in place costs a run that moves single
// files, each its own task: a move from another file system (/dev/shm by
// default) into the system temp folder (a disk), by copy, sync and delete,
// with and without the record written to a recovery journal of 1 and of
// 1,000 items. Only files of 64 MiB and up are recorded (moves and copies
// alike) unless the run files a watch folder's recordings; the default file
// is just above that. The record is one save of the journal with its sync,
// in the journal's folder. Then a folder of small files (PELMORA_BENCH_TREE_FILES,
// default 2,000, of 16 KiB), whose files are recorded in batches.
//
// Last, the save of one record alone (a watch job's recording) into a
// journal that holds 1 and 1,024 records already, side by side in
// alternating rounds (PELMORA_BENCH_RECORD_SAVES saves a round, default 20).
//
// Printed: median milliseconds per file (per folder) over the rounds for each case.
// PELMORA_BENCH_FILES (default 6), PELMORA_BENCH_FILE_KB (default 65600),
// PELMORA_BENCH_ROUNDS (default 5) and PELMORA_BENCH_OTHER_FS (default
// /dev/shm) change the run.

#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativePath.h"
#include "reservations/TransferReservationItem.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

int envInt(const char *name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

bool beginJournal(int items)
{
    QList<TransferReservationItem> list;
    for (int i = 0; i < items; ++i) {
        TransferReservationItem item;
        item.sourcePaths = {QStringLiteral("/srv/rec/番組 %1 の録画ファイル.ts").arg(i)};
        item.destinationDir = QStringLiteral("/srv/out/ドラマ");
        item.operation = TransferOperation::Move;
        list.append(item);
    }
    return TransferRecoveryJournal::begin(list, {}, {}, ReservationKind::Transfer, QString());
}

// `files` files of `size` bytes named <prefix><i>.ts in folder.
bool writeFiles(const QString &folder, const QString &prefix, int files, qint64 size)
{
    QDir().mkpath(folder);
    const QByteArray bytes(size, 'r');
    for (int i = 0; i < files; ++i) {
        QFile f(folder + QStringLiteral("/%1%2.ts").arg(prefix, QString::number(i)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// A run's context, writing its records to the current journal when asked.
void prepareContext(TransferOperationContext &context, std::atomic<bool> *cancel, std::atomic<bool> *skip, bool record)
{
    const QString id = TransferRecoveryJournal::currentExecutionId();
    context.cancelRequested = cancel;
    context.skipRequested = skip;
    context.executionId = id;
    if (record)
        context.notePlacements = [id](const QList<PlacedFileRecord> &r) { TransferRecoveryJournal::notePlacedFiles(r, id); };
}

// Milliseconds per file of moving `files` files of `bytes` one task each.
double moveRound(const QString &from, const QString &to, int files, qint64 size, bool record)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    if (!writeFiles(from, QStringLiteral("ep"), files, size))
        return -1;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < files; ++i) {
        TransferOperationContext context;
        prepareContext(context, &cancel, &skip, record);
        const QString name = QStringLiteral("/ep%1.ts").arg(i);
        QString error;
        if (!MoveOperation::runToPath(context, from + name, to + name, &error)) {
            std::fprintf(stderr, "move failed: %s\n", qPrintable(error));
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1.0e6 / files;
}

// Milliseconds of moving one folder of `files` small files.
double treeRound(const QString &from, const QString &to, int files, bool record)
{
    QDir(to).removeRecursively();
    QDir(from).removeRecursively();
    const QString tree = from + QStringLiteral("/season");
    QDir().mkpath(to);
    if (!writeFiles(tree, QStringLiteral("clip"), files, 16 * 1024))
        return -1;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    TransferOperationContext context;
    prepareContext(context, &cancel, &skip, record);
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!MoveOperation::runToPath(context, tree, to + QStringLiteral("/season"), &error)) {
        std::fprintf(stderr, "move failed: %s\n", qPrintable(error));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1.0e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

PlacedFileRecord sampleRecord(const QString &folder, int i)
{
    struct stat st = {};
    st.st_mode = S_IFREG | 0644;
    st.st_ino = ino_t(1000 + i);
    st.st_size = 1 << 20;
    return PlacedFileRecord::of(folder + QStringLiteral("/rec/番組 %1 の録画ファイル.ts").arg(i),
                                folder + QStringLiteral("/out/番組 %1 の録画ファイル.ts").arg(i), true, st, st);
}

// Milliseconds of each of `saves` saves of one record into a journal that
// held `held` records first (appended into `out`).
bool recordSaves(const QString &folder, int held, int saves, std::vector<double> *out)
{
    if (!beginJournal(1))
        return false;
    const QString id = TransferRecoveryJournal::currentExecutionId();
    QList<PlacedFileRecord> first;
    for (int i = 0; i < held; ++i)
        first.append(sampleRecord(folder, i));
    if (!TransferRecoveryJournal::notePlacedFiles(first, id))
        return false;
    for (int i = 0; i < saves; ++i) {
        const PlacedFileRecord record = sampleRecord(folder, held + i);
        QElapsedTimer timer;
        timer.start();
        if (!TransferRecoveryJournal::notePlacedFile(record, id))
            return false;
        out->push_back(double(timer.nsecsElapsed()) / 1.0e6);
    }
    return TransferRecoveryJournal::clear();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(data.path()));
    const int files = envInt("PELMORA_BENCH_FILES", 6);
    const qint64 size = qint64(envInt("PELMORA_BENCH_FILE_KB", 65600)) * 1024;
    const int rounds = envInt("PELMORA_BENCH_ROUNDS", 5);
    const QString otherFs = qEnvironmentVariableIsEmpty("PELMORA_BENCH_OTHER_FS")
                                ? QStringLiteral("/dev/shm")
                                : qEnvironmentVariable("PELMORA_BENCH_OTHER_FS");
    QTemporaryDir work;
    QTemporaryDir other(otherFs + QStringLiteral("/pelmora-bench-XXXXXX"));
    if (!work.isValid() || !other.isValid())
        return 1;
    const QString from = other.path() + QStringLiteral("/src");
    const QString to = work.path() + QStringLiteral("/dst");
    std::printf("%d moves of %lld KiB files, %s -> %s, %d rounds (median ms per file)\n", files, size / 1024,
                qPrintable(from), qPrintable(to), rounds);
    for (const int items : {1, 1000}) {
        if (!beginJournal(items))
            return 1;
        std::vector<double> without;
        std::vector<double> with;
        for (int r = 0; r < rounds; ++r) {
            // Alternating which goes first.
            if (r % 2 == 0) {
                without.push_back(moveRound(from, to, files, size, false));
                with.push_back(moveRound(from, to, files, size, true));
            } else {
                with.push_back(moveRound(from, to, files, size, true));
                without.push_back(moveRound(from, to, files, size, false));
            }
        }
        const double a = median(without);
        const double b = median(with);
        std::printf("journal of %4d items: move %.1f ms, move with record %.1f ms (+%.1f%%)\n", items, a, b,
                    a > 0 ? (b - a) * 100.0 / a : 0.0);
        TransferRecoveryJournal::clear();
    }
    const int treeFiles = envInt("PELMORA_BENCH_TREE_FILES", 2000);
    if (!beginJournal(1))
        return 1;
    std::vector<double> without;
    std::vector<double> with;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            without.push_back(treeRound(from, to, treeFiles, false));
            with.push_back(treeRound(from, to, treeFiles, true));
        } else {
            with.push_back(treeRound(from, to, treeFiles, true));
            without.push_back(treeRound(from, to, treeFiles, false));
        }
    }
    const double a = median(without);
    const double b = median(with);
    std::printf("folder of %d files of 16 KiB: move %.1f ms, with batched records %.1f ms (+%.1f%%)\n", treeFiles, a,
                b, a > 0 ? (b - a) * 100.0 / a : 0.0);
    TransferRecoveryJournal::clear();

    const int saves = envInt("PELMORA_BENCH_RECORD_SAVES", 20);
    std::vector<double> small;
    std::vector<double> full;
    for (int r = 0; r < rounds; ++r) {
        const bool ok = r % 2 == 0 ? recordSaves(work.path(), 1, saves, &small) && recordSaves(work.path(), 1024, saves, &full)
                                   : recordSaves(work.path(), 1024, saves, &full) && recordSaves(work.path(), 1, saves, &small);
        if (!ok)
            return 1;
    }
    const double one = median(small);
    const double many = median(full);
    std::printf("one record's save: journal of 1 record %.3f ms, of 1024 records %.3f ms (%.2fx)\n", one, many,
                one > 0 ? many / one : 0.0);
    return 0;
}
