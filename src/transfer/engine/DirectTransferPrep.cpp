#include "transfer/engine/DirectTransferPrep.h"

#include "app/MessageBoxHelper.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

QStringList DirectTransferPrep::conflictingPaths(const QStringList &sources, const QString &destinationFolder)
{
    QStringList conflicts;
    const QDir destination(destinationFolder);
    for (const QString &source : sources) {
        if (!TransferCommon::entryExists(source))
            continue;
        const QFileInfo sourceInfo(source);
        const QString target = destination.filePath(sourceInfo.fileName());
        if (TransferCommon::entryExists(target))
            conflicts.append(QDir::toNativeSeparators(target));
        if (!TransferCommon::isRealDirectory(source))
            continue;
        const QDir sourceDir(sourceInfo.absoluteFilePath());
        // Same listing as the folder copy: no hidden entries; links are
        // entries of their own and are not descended into.
        QDirIterator it(sourceDir.absolutePath(), QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString inTarget = QDir(target).filePath(sourceDir.relativeFilePath(it.filePath()));
            if (TransferCommon::entryExists(inTarget))
                conflicts.append(QDir::toNativeSeparators(inTarget));
        }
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
