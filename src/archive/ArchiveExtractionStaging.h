#pragma once

#include <QString>
#include <QStringList>

// The fresh folder inside the destination that an extraction writes into,
// so that nothing reaches the destination before the whole archive has been
// extracted and checked. Names are bytes (NativePath); links are never
// followed. The folder is removed with everything in it unless moveOut has
// emptied it.
//
// A process that dies mid-way cannot remove its folder, so the folder's name
// records its owner (ProcessIdentity: process id, start time and boot): the
// next extraction into the same destination removes the folders of owners
// that are gone, and never one whose owner still runs. While a folder
// exists, a record in the data folder names its destination, so that the
// next start of the program finds it too.
class ArchiveExtractionStaging
{
public:
    ArchiveExtractionStaging() = default;
    ~ArchiveExtractionStaging();
    ArchiveExtractionStaging(const ArchiveExtractionStaging &) = delete;
    ArchiveExtractionStaging &operator=(const ArchiveExtractionStaging &) = delete;

    // Removes abandoned staging folders in destination, then creates
    // ".pelmora-extract-<owner>-XXXXXX" there.
    bool create(const QString &destination, QString *error);
    QString path() const { return m_path; }

    // Every symbolic link in the staged tree whose target does not resolve
    // inside the staging folder (absolute, climbing out, or through other
    // links); empty when all stay inside.
    QStringList escapingLinks() const;
    // Moves every top-level entry into the destination; a name that exists
    // there takes the next free auto-rename name. The moved paths go to moved.
    bool moveOut(QStringList *moved, QString *error);
    // Removes the staging folder and everything left in it.
    void discard();

    // Removes a tree without following links. False when something is left.
    static bool removeTree(const QString &path);
    // Removes the staging folders in destination whose owner is gone: only
    // folders of this user, named with an owner; a folder without one (or
    // whose owner cannot be told) stays. Returns how many were removed.
    static int removeAbandoned(const QString &destination);
    // At start: removeAbandoned for every destination whose record was left
    // by an owner that is gone, and those records. Returns how many staging
    // folders were removed.
    static int removeAbandonedRecorded();

private:
    QString m_destination;
    QString m_path;
    QString m_record;
};
