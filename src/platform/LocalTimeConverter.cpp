#include "platform/LocalTimeConverter.h"

#include <time.h>

LocalTimeConverter::LocalTimeConverter()
{
    // The one read of the zone; localtime_r does not read it again.
    tzset();
}

QDateTime LocalTimeConverter::fromMSecsSinceEpoch(qint64 msecs) const
{
    qint64 seconds = msecs / 1000;
    if (msecs % 1000 < 0)
        --seconds;
    const time_t t = time_t(seconds);
    struct tm local;
    if (!localtime_r(&t, &local))
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, int(local.tm_gmtoff));
}
