#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// The lines of their own in security.log that the security events of
// connections claiming a paired PC's id may take within one summary
// interval: a few per claimed id and a few overall, within a byte budget.
// What does not fit is counted in the interval's summary line instead, so
// a flood of wrong proofs from any number of addresses, under any number
// of paired ids, adds a bounded amount per interval and cannot rotate
// earlier entries out of the log.
class LanClaimLineBudget
{
public:
    static constexpr int LinesPerId = 2;
    static constexpr int LinesPerInterval = 4;
    static constexpr qint64 BytesPerInterval = 1024;

    // True when a line of `lineBytes` for `claimedId` still fits in this
    // interval; it is then counted.
    bool take(const QString &claimedId, qint64 lineBytes);
    // A new interval begins.
    void reset();

private:
    QHash<QString, int> m_linesById; // at most LinesPerInterval ids
    int m_lines = 0;
    qint64 m_bytes = 0;
};
