#include "archive/ArchiveBackend.h"

#include "archive/ArchiveCommandTemplate.h"
#include "archive/ArchiveFormatRegistry.h"
#include "platform/NativeFileStatus.h"

#include <QJsonArray>

bool ArchiveBackend::executableAvailable() const
{
    if (kind == ArchiveBackendKind::WindowsAssociated)
        return true;
    return executablePath.startsWith(QLatin1Char('/')) && NativeFileStatus::isFile(executablePath);
}

bool ArchiveBackend::supportsCompress(const QString &formatId) const
{
    return canCompress && compressFormatIds.contains(formatId);
}

bool ArchiveBackend::supportsExtract(const QString &formatId) const
{
    if (!canExtract)
        return false;
    return formatId.isEmpty() || extractFormatIds.isEmpty() || extractFormatIds.contains(formatId);
}

QString ArchiveBackend::kindId(ArchiveBackendKind kind)
{
    switch (kind) {
    case ArchiveBackendKind::SevenZip:
        return QStringLiteral("sevenzip");
    case ArchiveBackendKind::WindowsAssociated:
        return QStringLiteral("windows-associated");
    case ArchiveBackendKind::Custom:
        return QStringLiteral("custom");
    case ArchiveBackendKind::Detected:
        return QStringLiteral("detected");
    }
    return QStringLiteral("custom");
}

ArchiveBackendKind ArchiveBackend::kindFromId(const QString &id)
{
    if (id == QLatin1String("sevenzip"))
        return ArchiveBackendKind::SevenZip;
    if (id == QLatin1String("windows-associated"))
        return ArchiveBackendKind::WindowsAssociated;
    if (id == QLatin1String("detected"))
        return ArchiveBackendKind::Detected;
    return ArchiveBackendKind::Custom;
}

bool ArchiveBackend::prepareTemplates(QString *error)
{
    QString compressError;
    QString extractError;
    compressArguments.clear();
    extractArguments.clear();
    const bool compressOk = ArchiveCommandTemplate::split(compressTemplate, &compressArguments, &compressError);
    const bool extractOk = ArchiveCommandTemplate::split(extractTemplate, &extractArguments, &extractError);
    if (!compressOk) {
        compressArguments.clear();
        canCompress = false;
    }
    if (!extractOk) {
        extractArguments.clear();
        canExtract = false;
    }
    if (error)
        *error = !compressOk ? compressError : extractError;
    return compressOk && extractOk;
}

bool ArchiveBackend::validateCustom(QString *error) const
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (displayName.trimmed().isEmpty())
        return fail(tr("名前を入力してください。"));
    if (!executablePath.startsWith(QLatin1Char('/')))
        return fail(tr("実行ファイルは絶対パスで指定してください: %1").arg(executablePath));
    if (ArchiveCommandTemplate::isShellProgram(executablePath))
        return fail(tr("シェルはアーカイバとして登録できません: %1").arg(executablePath));
    if (!NativeFileStatus::isFile(executablePath))
        return fail(tr("実行ファイルが見つかりません: %1").arg(executablePath));
    if (!canCompress && !canExtract)
        return fail(tr("圧縮か展開の少なくとも一方を有効にしてください。"));
    QStringList arguments;
    QString templateError;
    if (canCompress) {
        if (!ArchiveCommandTemplate::split(compressTemplate, &arguments, &templateError))
            return fail(tr("圧縮コマンド: %1").arg(templateError));
        if (isCli && !ArchiveCommandTemplate::containsPlaceholder(arguments, QStringLiteral("{archive}")))
            return fail(tr("圧縮コマンドには {archive} が必要です。"));
    }
    if (canExtract && !ArchiveCommandTemplate::split(extractTemplate, &arguments, &templateError))
        return fail(tr("展開コマンド: %1").arg(templateError));
    if (successExitCodes.isEmpty())
        return fail(tr("成功とみなす終了コードを1つ以上指定してください。"));
    return true;
}

QJsonObject ArchiveBackend::toJson() const
{
    QJsonArray codes;
    for (int code : successExitCodes)
        codes.append(code);
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kindId(kind)},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("executablePath"), executablePath},
        {QStringLiteral("isCli"), isCli},
        {QStringLiteral("canCompress"), canCompress},
        {QStringLiteral("canExtract"), canExtract},
        {QStringLiteral("compressFormats"), QJsonArray::fromStringList(compressFormatIds)},
        {QStringLiteral("extractFormats"), QJsonArray::fromStringList(extractFormatIds)},
        {QStringLiteral("compressTemplate"), compressTemplate},
        {QStringLiteral("extractTemplate"), extractTemplate},
        {QStringLiteral("successExitCodes"), codes},
    };
}

ArchiveBackend ArchiveBackend::fromJson(const QJsonObject &object)
{
    ArchiveBackend b;
    b.id = object.value(QStringLiteral("id")).toString();
    b.kind = ArchiveBackendKind::Custom;
    b.displayName = object.value(QStringLiteral("displayName")).toString();
    b.executablePath = object.value(QStringLiteral("executablePath")).toString();
    b.isCli = object.value(QStringLiteral("isCli")).toBool(true);
    b.canCompress = object.value(QStringLiteral("canCompress")).toBool();
    b.canExtract = object.value(QStringLiteral("canExtract")).toBool();
    auto formats = [&object](const char *key) {
        QStringList ids;
        for (const QJsonValue &v : object.value(QLatin1String(key)).toArray()) {
            const QString formatId = v.toString().trimmed().toLower();
            if (ArchiveFormatRegistry::formatById(formatId).isValid() && !ids.contains(formatId))
                ids << formatId;
        }
        return ids;
    };
    b.compressFormatIds = formats("compressFormats");
    b.extractFormatIds = formats("extractFormats");
    if (b.canCompress && b.compressFormatIds.isEmpty())
        b.compressFormatIds = {QStringLiteral("zip")};
    b.compressTemplate = object.value(QStringLiteral("compressTemplate")).toString();
    b.extractTemplate = object.value(QStringLiteral("extractTemplate")).toString();
    b.successExitCodes.clear();
    for (const QJsonValue &v : object.value(QStringLiteral("successExitCodes")).toArray()) {
        if (v.isDouble() && !b.successExitCodes.contains(v.toInt()))
            b.successExitCodes << v.toInt();
    }
    if (b.successExitCodes.isEmpty())
        b.successExitCodes = {0};
    return b;
}

ArchiveBackend ArchiveBackend::preparedForUse() const
{
    ArchiveBackend b = *this;
    b.kind = ArchiveBackendKind::Custom;
    // A program that is not named absolutely, or is a shell, is never run.
    if (!b.executablePath.startsWith(QLatin1Char('/')) || ArchiveCommandTemplate::isShellProgram(b.executablePath)) {
        b.canCompress = false;
        b.canExtract = false;
    }
    b.prepareTemplates();
    return b;
}
