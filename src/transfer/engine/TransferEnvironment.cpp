#include "transfer/engine/TransferEnvironment.h"

#include "app/AppSettingsStore.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/VolumeUtils.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

int TransferEnvironment::nameConflictPolicy()
{
    const QString v = AppSettingsStore::value(QStringLiteral("operation/nameConflictPolicy"),
                                              QStringLiteral("ask-overwrite"))
                          .toString()
                          .toLower();
    if (v == QLatin1String("auto-rename"))
        return 1;
    if (v == QLatin1String("skip"))
        return 2;
    return 0;
}

bool TransferEnvironment::moveProgressPriority()
{
    return AppSettingsStore::value(QStringLiteral("operation/moveProgressPriority"), false).toBool();
}

bool TransferEnvironment::entryVisible(const QString &path)
{
    return !path.isEmpty() && TransferCommon::entryExists(path);
}

bool TransferEnvironment::entryIsDirectory(const QString &path)
{
    return TransferCommon::isRealDirectory(path);
}

bool TransferEnvironment::cloudEntryAttributes(const QString &path, bool *isDirectory)
{
    struct stat st;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || ::lstat(encoded.constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool TransferEnvironment::allowsFastRenameMove(const QString &source, const QString &destination)
{
    return VolumeUtils::compareVolumes(source, destination) == 0;
}
