#include "lan/protocol/LanItemEnumerator.h"

#include "transfer/LanPathSafety.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

namespace {

QString lanItemEnumeratorText(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}

void lanItemEnumeratorSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool lanItemEnumeratorCancelled(const std::atomic<bool> *cancel, QString *error)
{
    if (cancel && cancel->load()) {
        lanItemEnumeratorSetError(error, lanItemEnumeratorText("列挙がキャンセルされました。"));
        return true;
    }
    return false;
}

// A relative path that cannot be written as JSON text, or that the peer's
// path rules refuse. Shown to people with U+FFFD for bytes that are no text.
bool lanItemEnumeratorRefuseUnsendable(const QString &relativePath, bool checkRules, QString *error)
{
    const bool notText = NativePath::hasEscapedBytes(relativePath);
    if (!notText && (!checkRules || LanPathSafety::isSafeRelativePath(relativePath, nullptr)))
        return false;
    lanItemEnumeratorSetError(
        error, lanItemEnumeratorText("送信できないパスです: %1").arg(NativePath::displayText(relativePath)));
    return true;
}

bool lanItemEnumeratorAddFile(const QString &localPath, const QString &relativePath, QList<TransferItem> *items,
                              QString *error)
{
    const NativeStat st = NativeStat::query(localPath, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime,
                                            false);
    if (!st.ok || !st.regularFile)
        return true; // a link or a special file: skipped without a message
    if (lanItemEnumeratorRefuseUnsendable(relativePath, true, error))
        return false;
    if (::access(NativePath::encode(localPath).constData(), R_OK) != 0) {
        lanItemEnumeratorSetError(error, lanItemEnumeratorText("読み取りできません: %1")
                                             .arg(NativePath::displayText(QDir::toNativeSeparators(localPath))));
        return false;
    }
    TransferItem item;
    item.relativePath = LanPathSafety::toProtocolPath(relativePath);
    item.type = TransferItemType::File;
    item.size = st.size;
    item.modifiedTime = st.modifiedMs;
    item.expectedMetadata = true;
    item.localPath = localPath;
    items->append(item);
    return true;
}

bool lanItemEnumeratorAddTree(const QString &localPath, const QString &relativePath, const std::atomic<bool> *cancel,
                              QList<TransferItem> *items, QString *error)
{
    const NativeStat st = NativeStat::query(localPath, NativeStat::Type | NativeStat::ModifiedTime, false);
    if (!st.ok || !st.directory)
        return true; // a link (or something swapped in meanwhile): no item
    // The folder's own path is not held to the path rules (its files are),
    // but it travels as JSON text all the same.
    if (lanItemEnumeratorRefuseUnsendable(relativePath, false, error))
        return false;
    TransferItem folder;
    folder.relativePath = relativePath;
    folder.type = TransferItemType::Directory;
    folder.size = 0;
    folder.modifiedTime = st.modifiedMs;
    folder.expectedMetadata = false;
    folder.localPath = localPath;
    items->append(folder);

    // An unreadable folder lists nothing; that is no failure.
    NativeDirectoryReader reader(localPath);
    if (!reader.isOpen())
        return true;
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        if (lanItemEnumeratorCancelled(cancel, error))
            return false;
        const QString name = NativePath::decode(entry.name);
        const QString childLocal = localPath + QLatin1Char('/') + name;
        const QString childRelative = relativePath + QLatin1Char('/') + name;
        NativeDirectoryReader::Kind kind = entry.kind;
        bool ok = true;
        if (kind == NativeDirectoryReader::Kind::Directory)
            ok = lanItemEnumeratorAddTree(childLocal, childRelative, cancel, items, error);
        else if (kind == NativeDirectoryReader::Kind::Regular)
            ok = lanItemEnumeratorAddFile(childLocal, childRelative, items, error);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool LanItemEnumerator::enumerate(const QList<QString> &paths, const std::atomic<bool> *cancel,
                                  QList<TransferItem> *items, QString *error)
{
    if (!items)
        return false;
    items->clear();
    if (paths.isEmpty()) {
        lanItemEnumeratorSetError(error, lanItemEnumeratorText("送信する項目がありません。"));
        return false;
    }
    for (const QString &path : paths) {
        if (lanItemEnumeratorCancelled(cancel, error))
            return false;
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
        const NativeStat followed = NativeStat::query(absolute, NativeStat::Type, true);
        if (path.isEmpty() || !followed.ok) {
            lanItemEnumeratorSetError(error, lanItemEnumeratorText("存在しません: %1")
                                                 .arg(NativePath::displayText(QDir::toNativeSeparators(path))));
            return false;
        }
        if (LanPathSafety::isSymlinkOrJunction(absolute))
            continue;
        const QString name = absolute.section(QLatin1Char('/'), -1);
        bool ok = true;
        if (followed.directory)
            ok = lanItemEnumeratorAddTree(absolute, name, cancel, items, error);
        else if (followed.regularFile)
            ok = lanItemEnumeratorAddFile(absolute, name, items, error);
        if (!ok)
            return false;
    }
    if (!items->isEmpty())
        return true;
    lanItemEnumeratorSetError(error, lanItemEnumeratorText("送信できるファイルまたはフォルダーがありません。"));
    return false;
}
