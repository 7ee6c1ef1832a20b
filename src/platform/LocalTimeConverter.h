#pragma once

#include <QDateTime>
#include <QtGlobal>

// Local date and time of many file times in a row. Qt's own local-time
// conversion re-reads the system time zone (a stat of /etc/localtime) for
// every value; this converter has the C library read the zone once, when it
// is made, and then converts each time without touching the disk.
//
// The values carry their UTC offset (Qt::OffsetFromUTC): date() and time()
// are the local wall-clock reading, and they compare equal to Qt's local
// times of the same instant.
class LocalTimeConverter
{
public:
    LocalTimeConverter();

    QDateTime fromMSecsSinceEpoch(qint64 msecs) const;
};
