#include "GuiGapProbe.h"

#include <algorithm>

namespace PelmoraTest {

GuiGapProbe::GuiGapProbe()
{
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 gap = m_since.restart();
        if (gap > m_longest) {
            m_longest = gap;
            m_longestIn = m_step;
        }
        ++m_ticks;
    });
    m_since.start();
    m_timer.start();
}

void GuiGapProbe::reset()
{
    m_longest = 0;
    m_longestIn.clear();
    m_ticks = 0;
    m_since.restart();
}

qint64 GuiGapProbe::longestMs() const
{
    return std::max(m_longest, m_since.elapsed());
}

} // namespace PelmoraTest
