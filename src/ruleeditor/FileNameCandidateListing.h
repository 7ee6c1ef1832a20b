#pragma once

#include <QString>
#include <QStringList>

// What the file-name candidate picker knows without widgets: the names of the
// files in one folder, the filter over them and the broadcaster name that a
// recording's file name carries.
class FileNameCandidateListing
{
public:
    // The names of the files directly in `folder` (dot files included,
    // subfolders neither listed nor entered), sorted by name. Names that are
    // not UTF-8 are listed too, their stray bytes shown as U+FFFD. False when
    // the folder does not exist or cannot be read; `names` is then untouched.
    static bool listFolder(const QString &folder, QStringList *names);

    // The names that contain the trimmed keyword, ignoring case, in order;
    // every name for an empty keyword.
    static QStringList filter(const QStringList &names, const QString &keyword);

    // The broadcaster name in a file name: the first bracketed text that is
    // not a date, time, number, channel code or resolution; failing that the
    // first token that is none of the first four; else empty.
    static QString extractStationName(const QString &fileName);
};
