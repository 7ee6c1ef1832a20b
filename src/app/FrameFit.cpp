#include "app/FrameFit.h"

#include <QtGlobal>

namespace {

// One side along one axis: its start and length within [areaStart,
// areaStart + areaLength), at least `least` long.
void fitSpan(int &start, int &length, int areaStart, int areaLength, int least)
{
    length = qMax(qMin(length, areaLength), least);
    // The far edge in first, then the near one, which wins when the span is
    // longer than the area: the title bar and the left edge stay on it.
    if (start + length > areaStart + areaLength)
        start = areaStart + areaLength - length;
    if (start < areaStart)
        start = areaStart;
}

} // namespace

namespace FrameFit {

QRect fitted(const QRect &frame, const QRect &available, const QSize &leastFrame)
{
    if (!available.isValid() || !frame.isValid())
        return frame;
    int left = frame.left();
    int top = frame.top();
    int width = frame.width();
    int height = frame.height();
    fitSpan(left, width, available.left(), available.width(), qMax(leastFrame.width(), 1));
    fitSpan(top, height, available.top(), available.height(), qMax(leastFrame.height(), 1));
    return QRect(left, top, width, height);
}

QMargins marginsAround(const QRect &client, const QRect &frame)
{
    if (!frame.isValid() || !client.isValid() || !frame.contains(client))
        return {};
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

qsizetype areaHoldingMost(const QRect &frame, const QList<QRect> &areas)
{
    qsizetype best = -1;
    qint64 bestArea = 0;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const QRect common = areas.at(i).intersected(frame);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

} // namespace FrameFit
