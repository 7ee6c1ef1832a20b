#include "update/UpdateZip.h"

#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateConfig.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSafePath.h"

#include <sys/stat.h>

namespace {
void updateZipSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool updateZipIsPlainFile(const QString &path)
{
    struct stat info;
    return ::lstat(NativePath::encode(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace

bool UpdateZip::safeExtract(const QString &archivePath, const QString &destination, QString *error)
{
    std::string failure;
    if (PortableZip::extract(NativePath::encode(archivePath).toStdString(), NativePath::encode(destination).toStdString(),
                             &failure))
        return true;
    updateZipSetError(error, QString::fromStdString(failure));
    return false;
}

bool UpdateZip::packageRootLooksValid(const QString &root, QString *error)
{
    const QString program = UpdateConfig::programFileName();
    const QString updater = UpdateConfig::updaterProgramFileName();
    for (const QString &name : {program, updater}) {
        const QString path = root + QLatin1Char('/') + name;
        if (!updateZipIsPlainFile(path) || UpdateSafePath::isReparsePoint(path)) {
            updateZipSetError(error, QStringLiteral("%1 is missing").arg(name));
            return false;
        }
    }
    PackageManifest manifest;
    if (!UpdateManifest::loadFromFile(root + QStringLiteral("/package_manifest.json"), &manifest, error))
        return false;
    if (!manifest.files.contains(updater)) {
        updateZipSetError(error, QStringLiteral("manifest is missing %1").arg(updater));
        return false;
    }
    return true;
}

bool UpdateZip::extractUpdatePackage(const QString &archivePath, const QString &destination, QString *error)
{
    if (!safeExtract(archivePath, destination, error))
        return false;
    if (packageRootLooksValid(destination, error))
        return true;
    PortableZip::removeTree(NativePath::encode(destination).toStdString());
    return false;
}
