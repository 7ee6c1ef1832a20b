#include "transfer/engine/DirectTransferPrep.h"

#include "app/MessageBoxHelper.h"
#include "platform/PathText.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>

namespace {

// Same listing as the folder copy (readdir, names that are not UTF-8 too, no
// hidden entries, links as entries of their own); only folders that exist at
// the target can hold conflicts below them.
void collectConflicts(const QString &sourceDir, const QString &targetDir, QStringList *conflicts)
{
    QList<TransferCommon::ListedEntry> entries;
    if (!TransferCommon::listFolder(sourceDir, false, &entries))
        return;
    for (const TransferCommon::ListedEntry &entry : std::as_const(entries)) {
        const QString inTarget = PathText::childPath(targetDir, entry.name);
        if (!TransferCommon::entryExists(inTarget))
            continue;
        conflicts->append(QDir::toNativeSeparators(inTarget));
        if (entry.kind == TransferCommon::EntryKind::Directory)
            collectConflicts(PathText::childPath(sourceDir, entry.name), inTarget, conflicts);
    }
}

} // namespace

QStringList DirectTransferPrep::conflictingPaths(const QStringList &sources, const QString &destinationFolder)
{
    QStringList conflicts;
    const QString destination = QDir::cleanPath(destinationFolder);
    for (const QString &source : sources) {
        if (!TransferCommon::entryExists(source))
            continue;
        const QString clean = QDir::cleanPath(source);
        const QString target = PathText::childPath(destination, clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1));
        if (!TransferCommon::entryExists(target))
            continue;
        conflicts.append(QDir::toNativeSeparators(target));
        if (TransferCommon::isRealDirectory(source))
            collectConflicts(TransferCommon::absoluteClean(source), target, &conflicts);
    }
    conflicts.removeDuplicates();
    return conflicts;
}

QString DirectTransferPrep::questionText(const QStringList &conflicts, TransferOperation operation)
{
    QString names = conflicts.mid(0, kListedNames).join(QLatin1Char('\n'));
    if (conflicts.size() > kListedNames)
        names += tr("\n...他 %1 件").arg(conflicts.size() - kListedNames);
    return operation == TransferOperation::Move
        ? tr("同名の項目が存在します。上書きして移動しますか？\n\n%1").arg(names)
        : tr("同名ファイルまたはフォルダが既に存在します。上書きしてコピーしますか？\n\n%1").arg(names);
}

bool DirectTransferPrep::confirmNameConflicts(QWidget *parent, const QStringList &sources,
                                              const QString &destinationFolder, TransferOperation operation)
{
    if (TransferEnvironment::nameConflictPolicy() != 0)
        return true;
    const QStringList conflicts = conflictingPaths(sources, destinationFolder);
    if (conflicts.isEmpty())
        return true;
    return MessageBoxHelper::question(parent, tr("上書き確認"), questionText(conflicts, operation),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
