#include "lan/service/LanClaimLineBudget.h"

bool LanClaimLineBudget::take(const QString &claimedId, qint64 lineBytes)
{
    if (m_lines >= LinesPerInterval || m_bytes + lineBytes > BytesPerInterval)
        return false;
    int &lines = m_linesById[claimedId];
    if (lines >= LinesPerId)
        return false;
    ++lines;
    ++m_lines;
    m_bytes += lineBytes;
    return true;
}

void LanClaimLineBudget::reset()
{
    m_linesById.clear();
    m_lines = 0;
    m_bytes = 0;
}
