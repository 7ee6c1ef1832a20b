#pragma once

#include "cloud/CloudStorageTypes.h"

#include <QList>
#include <QPair>
#include <QString>

// What the user decided about cloud roots and what the program has seen of
// them, kept in the settings store: whether the sidebar shows the cloud
// category, every root ever detected (so a root missing from a later scan
// keeps its row and its setting) and whether each root is shown.
//
// Roots are keyed by a token, the SHA-256 of their id. The raw id is not
// stored: it can carry account names and system identifiers. A remembered root
// read back from the settings carries the reference "cloud-token:<token>" as
// its id, which every function here maps back to the same token.
//
// Called on the GUI thread; the settings store does its own locking.
class CloudStoragePreferences
{
public:
    using VisibilityChoice = QPair<QString, bool>;

    static bool sidebarVisible();
    static bool rootVisible(const QString &id);
    static void rememberDetected(const QList<CloudStorageRoot> &roots);
    static void saveVisibility(bool sidebarVisible, const QList<VisibilityChoice> &choices);
    static QList<CloudStorageRoot> catalog(const QList<CloudStorageRoot> &detected, bool afterSearch);
    static QList<CloudStorageRoot> sidebarRoots(const QList<CloudStorageRoot> &roots);

    // The settings token of an id; empty for an id that is blank after trimming.
    static QString tokenForId(const QString &id);
    // The id a remembered root carries when read back from the settings.
    static QString tokenReference(const QString &token);
};
