#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Folders whose names give the same (or, for a fuzzy group, a similar) key.
struct FolderDuplicateGroup
{
    QString key;
    QStringList folderNames; // distinct names as on disk, in order of discovery
    QStringList folderPaths; // distinct paths, in order of discovery
    int folderCount = 0;
    int locationCount = 0;
    bool sameParent = false;
    QString keepCandidatePath;
    QString displayName;
    int matchKind = 0; // 0 exact, 1 fuzzy
    QString statusText;
};

Q_DECLARE_METATYPE(FolderDuplicateGroup)
