// The PC drive view of a file panel: the tiles, their layout, activation and
// the drive commands.
#include "panels/FilePanel.h"

#include <QDir>
#include <QStorageInfo>

namespace {

QString cleanRoot(const QString &path)
{
    QString root = QDir::fromNativeSeparators(path);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

} // namespace

QString FilePanel::displayNameForDrivePath(const QString &path, bool isNetwork)
{
    const QString root = cleanRoot(path);
    const QStorageInfo storage(root);
    const QString label = storage.isValid() ? storage.name() : QString();
    if (isNetwork)
        return label.isEmpty() ? root : label;
    return QStringLiteral("%1 (%2)").arg(label.isEmpty() ? tr("ローカル ディスク") : label, root);
}
