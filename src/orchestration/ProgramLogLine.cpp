#include "orchestration/ProgramLogLine.h"

#include <QStringList>

bool ProgramLogLine::isProgramRecord(const QString &line)
{
    static const QStringList programAreas = {
        QStringLiteral("Transfer"), QStringLiteral("Recovery"),   QStringLiteral("Planning"),
        QStringLiteral("Sort"),     QStringLiteral("Collection"), QStringLiteral("Cloud"),
        QStringLiteral("LAN"),      QStringLiteral("WATCH"),      QStringLiteral("Reservation"),
        QStringLiteral("Paths"),    QStringLiteral("Perf"),       QStringLiteral("Settings"),
        QStringLiteral("UPDATE"),   QStringLiteral("Marquee"),    QStringLiteral("Build")};
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 2)
        return false;
    const QString area = line.mid(1, close - 1);
    if (programAreas.contains(area))
        return true;
    if (area != QLatin1String("Power"))
        return false;
    const QString rest = line.mid(close + 1).trimmed();
    return !rest.isEmpty() && rest.at(0) >= u'a' && rest.at(0) <= u'z';
}
