#pragma once

#include "lan/protocol/RemoteFileEntry.h"
#include "panels/LocalFolderModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The texts of a file panel's boxes and feedback, built from plain values so
// they can be checked without a widget: copy labels, the properties texts of
// local items, LAN entries and drives, and the delete question and report.
class FilePanelTexts
{
public:
    // The text itself when it has at most maximum characters, else its first
    // (maximum - 3) characters followed by "...".
    static QString truncateCopyLabel(const QString &text, int maximum);

    // "%1 %2 (%3 バイト)": two decimals in steps of 1024 up to TB.
    static QString formatByteAmount(qint64 bytes);

    struct LocalItemFacts
    {
        QString fileName;
        QString absolutePath;
        bool isDirectory = false;
        qint64 size = 0;
        QDateTime modified;
        bool readable = false;
        bool writable = false;
        // False when the rights could not be asked (a share that does not
        // answer): the text says they are unknown.
        bool accessKnown = true;
        // True while the rights are still being asked of a slow share: the
        // text says it waits for them.
        bool accessPending = false;
    };
    static QString localProperties(const LocalItemFacts &facts);
    // Reads the facts of a local entry (links not followed for the name, as shown).
    static LocalItemFacts localItemFacts(const QString &path);

    static QString remoteProperties(const RemoteFileEntry &entry, const QString &deviceName,
                                    const QString &modelShareId);

    struct DriveFacts
    {
        bool valid = false;
        QString displayName;
        QString fileSystemType;
        qint64 totalBytes = 0;
        qint64 availableBytes = 0;
    };
    static QString driveProperties(const QString &path, const DriveFacts &facts);
    // Reads the storage information of the volume at path and formats it.
    static QString formatDriveProperties(const QString &path);

    static QString deleteQuestion(int count, bool touchesCloud);
    static QString remoteDeleteQuestion(const QString &deviceName, int count);
    // Lists the first five failed paths; the cloud sentence when a trash move failed.
    static QString deleteFailureReport(const QStringList &failedPaths, bool cloudFailure);

    // What a panel says above its rows of a folder it cannot list (yet):
    // empty for a listed folder. `error` is the failed read's errno.
    static QString folderNotice(LocalFolderModel::FolderState state, int error);
    // The same in a few words, for the status bar in place of the item
    // count; empty for a listed folder.
    static QString folderStatus(LocalFolderModel::FolderState state);
};
