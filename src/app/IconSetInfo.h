#pragma once

#include <QString>

// One icon set as listed for the settings page.
struct IconSetInfo
{
    QString id;          // canonical id (folder name trimmed and lower-cased)
    QString displayName; // the folder name as found on disk
    QString fallback;    // id consulted next; empty: straight to "default"
    QString directory;   // cleaned path of the set folder
};
