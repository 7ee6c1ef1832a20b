#pragma once

#include "watch/WatchBatchTemplate.h"

#include <QString>

// A hook-script template as the settings page lists it.
struct WatchBatchTemplateInfo
{
    WatchBatchTemplate id = WatchBatchTemplate::FolderWatchOnly;
    QString name;        // translated (context "WatchBatch")
    QString fileName;    // suggested file name; empty when no file is written
    QString description; // how to register it, translated (context "WatchBatch")
};
