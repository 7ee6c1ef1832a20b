#include "transfer/engine/PlacedFileSettlement.h"

#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"

#include <sys/stat.h>
#include <unistd.h>

bool PlacedFileSettlement::dropPlacedFile(const PlacedFileRecord &record)
{
    if (!record.placedFileIsThere())
        return false;
    return ::unlink(NativePath::encode(record.destination).constData()) == 0;
}

PlacedFileSettlement::Outcome PlacedFileSettlement::settle(const PlacedFileRecord &record, QString *logLine)
{
    const QString name = PathText::fileName(record.source);
    const auto say = [&](const QString &line) {
        if (logLine)
            *logLine = line;
    };
    if (!record.placedFileIsThere()) {
        say(QStringLiteral("[Recovery] the interrupted run's copy is not in place, nothing settled file=%1").arg(name));
        return Outcome::NotPlaced;
    }
    SourceMetadataSnapshot current;
    const SourceMetadataGuard::AtRemoval look =
        SourceMetadataGuard::lookBeforeRemoval(
        record.source, record.sourceStat(), SourceMetadataGuard::CopyAt::path(record.destination), &current);
    switch (look) {
    case SourceMetadataGuard::AtRemoval::Unchanged:
        if (!record.move) {
            say(QStringLiteral("[Recovery] copy finished by the interrupted run counted done file=%1").arg(name));
            return Outcome::CopyDone;
        }
        if (!TransferCommon::deletePath(record.source)) {
            say(QStringLiteral("[Recovery] source of a finished move could not be removed, both kept file=%1").arg(name));
            return Outcome::Undecided;
        }
        say(QStringLiteral("[Recovery] move finished by the interrupted run completed, its source removed file=%1")
                .arg(name));
        return Outcome::MoveFinished;
    case SourceMetadataGuard::AtRemoval::Missing:
        // Taken away meanwhile: the copy is the one left, and it is whole.
        say(QStringLiteral("[Recovery] source of the interrupted run's copy is gone, its copy kept file=%1").arg(name));
        return record.move ? Outcome::MoveFinished : Outcome::CopyDone;
    case SourceMetadataGuard::AtRemoval::Changed:
        if (!dropPlacedFile(record)) {
            say(QStringLiteral("[Recovery] source changed but the interrupted run's copy could not be removed file=%1")
                    .arg(name));
            return Outcome::Undecided;
        }
        say(QStringLiteral("[Recovery] source changed since the interrupted run read it: kept whole, that run's "
                           "copy removed file=%1 readSize=%2 currentSize=%3")
                .arg(name, QString::number(record.sourceSize), QString::number(current.size)));
        return Outcome::CopyDropped;
    case SourceMetadataGuard::AtRemoval::Unknown:
        break;
    }
    say(QStringLiteral("[Recovery] source could not be looked at, it and the interrupted run's copy kept file=%1")
            .arg(name));
    return Outcome::Undecided;
}
