#pragma once

#include <QString>
#include <QStringList>

// Which volumes and folders a detection asks about: every one, or only those
// that may hold given paths (a transfer's sources and destinations). A root
// that holds none of the paths cannot change how they are treated, so a
// share none of them lies on is never asked, however long it would take to
// answer.
class CloudEvidenceScope
{
public:
    // Every volume and folder (the drive list, the settings).
    CloudEvidenceScope() = default;
    static CloudEvidenceScope ofPaths(const QStringList &paths);

    bool isEverything() const { return m_everything; }
    // Whether a root at rootPath (a mount point or a folder) could hold one
    // of the paths: it is one of them or one of their ancestors, compared as
    // cloud roots and paths are compared.
    bool reaches(const QString &rootPath) const;
    // Whether one of the paths lies below folder (not at it).
    bool anyBelow(const QString &folder) const;
    const QStringList &pathKeys() const { return m_keys; }

private:
    bool matches(const QString &folder, bool orAt) const;

    bool m_everything = true;
    QStringList m_keys; // storage path keys of the paths, each once
};
