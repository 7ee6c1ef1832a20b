#include "update/UpdateManifest.h"

#include "app/JsonFileIO.h"
#include "update/UpdateConfig.h"
#include "update/UpdateSafePath.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
void updateManifestSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
} // namespace

bool UpdateManifest::validateFiles(const PackageManifest &manifest, QString *error)
{
    if (manifest.format != 1 || manifest.product != QLatin1String("Pelmora")) {
        updateManifestSetError(error, QStringLiteral("unsupported package manifest"));
        return false;
    }
    if (manifest.files.isEmpty()) {
        updateManifestSetError(error, QStringLiteral("package manifest has no files"));
        return false;
    }
    const QString program = UpdateConfig::programFileName();
    bool listsProgram = false;
    for (const QString &file : manifest.files) {
        if (!UpdateSafePath::entryNameIsSafe(file, error))
            return false;
        if (UpdateSafePath::isProtectedUserDataPath(file)) {
            updateManifestSetError(error, QStringLiteral("manifest lists protected user data"));
            return false;
        }
        listsProgram = listsProgram || file == program;
    }
    if (!listsProgram) {
        updateManifestSetError(error, QStringLiteral("manifest is missing %1").arg(program));
        return false;
    }
    return true;
}

bool UpdateManifest::loadFromFile(const QString &path, PackageManifest *manifest, QString *error)
{
    if (!manifest)
        return false;
    *manifest = PackageManifest();
    const JsonFileIO::LoadResult loaded =
        JsonFileIO::load(path, JsonFileIO::Root::Any, 4 * 1024 * 1024, JsonFileIO::BrokenCopy::Skip);
    if (loaded.missing() || loaded.status == JsonFileIO::LoadStatus::Unreadable) {
        updateManifestSetError(error, QStringLiteral("package manifest is missing"));
        return false;
    }
    if (!loaded.ok() || !loaded.document.isObject()) {
        updateManifestSetError(error, QStringLiteral("package manifest is invalid"));
        return false;
    }
    const QJsonObject object = loaded.object();
    manifest->format = object.value(QStringLiteral("format")).toInt(0);
    manifest->product = object.value(QStringLiteral("product")).toString();
    manifest->version = object.value(QStringLiteral("version")).toString();
    manifest->platform = object.value(QStringLiteral("platform")).toString();
    const QJsonArray files = object.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files) {
        if (value.isString() && !value.toString().isEmpty())
            manifest->files.append(value.toString());
    }
    return validateFiles(*manifest, error);
}

bool UpdateManifest::saveToFile(const QString &path, const PackageManifest &manifest, QString *error)
{
    if (!validateFiles(manifest, error))
        return false;
    QJsonObject object;
    object.insert(QStringLiteral("format"), manifest.format);
    object.insert(QStringLiteral("product"), manifest.product);
    object.insert(QStringLiteral("version"), manifest.version);
    object.insert(QStringLiteral("platform"),
                  manifest.platform.isEmpty() ? UpdateConfig::platformId() : manifest.platform);
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(manifest.files));
    if (!JsonFileIO::save(path, object)) {
        updateManifestSetError(error, QStringLiteral("could not write package manifest"));
        return false;
    }
    return true;
}
