#include "panels/PanelLayoutRules.h"

#include <QDataStream>

#include <algorithm>

PanelLayoutRules::Choice PanelLayoutRules::chooseStructure(int panelCount, PanelLayoutMode mode,
                                                         const QSize &available, int currentStructure)
{
    Choice choice;
    if (panelCount < 2) {
        choice.structure = 0;
        return choice;
    }
    if (mode == PanelLayoutMode::SideBySide || mode == PanelLayoutMode::Stacked) {
        choice.structure = static_cast<int>(mode);
        return choice;
    }
    const int w = available.width();
    const int h = available.height();
    if (mode == PanelLayoutMode::Automatic && (w < 300 || h < 200)) {
        choice.structure = 0;
        choice.keepExistingTree = true;
        return choice;
    }
    choice.structure = structureForCount(panelCount, available, currentStructure);
    return choice;
}

int PanelLayoutRules::structureForCount(int panelCount, const QSize &available, int currentStructure)
{
    if (panelCount < 2)
        return 0;
    const int w = available.width();
    const int h = available.height();
    if (panelCount == 2) {
        if (currentStructure == 2)
            return w < 760 ? 2 : 1;
        if (currentStructure == 1)
            return w >= 681 ? 1 : 2;
        return w < 720 ? 2 : 1;
    }
    if (panelCount == 3) {
        const double ratio = double(w) / double(std::max(h, 1));
        return ratio >= 1.2 ? 3 : 4;
    }
    return panelCount == 4 ? 5 : 6;
}

QList<int> PanelLayoutRules::defaultSizes(int structure, const QString &splitterName, int childCount, int extent)
{
    QList<int> sizes;
    if (childCount <= 0)
        return sizes;
    const bool outer = splitterName == QLatin1String("outer");
    auto evenly = [&]() {
        for (int i = 0; i < childCount; ++i)
            sizes << extent / childCount;
    };
    switch (structure) {
    case 1:
        if (childCount == 2)
            sizes << extent / 2 << extent / 2;
        else if (childCount == 3)
            sizes << int(qint64(extent) * 55 / 100) << int(qint64(extent) * 225 / 1000)
                  << int(qint64(extent) * 225 / 1000);
        else
            evenly();
        break;
    case 2:
        evenly();
        break;
    case 3:
    case 4:
        if (outer && childCount == 2)
            sizes << int(qint64(extent) * 55 / 100) << int(qint64(extent) * 45 / 100);
        else if (childCount == 2)
            sizes << extent / 2 << extent / 2;
        else
            evenly();
        break;
    case 5:
        if (childCount == 2)
            sizes << extent / 2 << extent / 2;
        else
            evenly();
        break;
    case 6:
        // Outer: two rows of half the height; each row its width split evenly.
        evenly();
        break;
    default:
        evenly();
        break;
    }
    return sizes;
}

QList<int> PanelLayoutRules::defaultStretchFactors(int structure, const QString &splitterName, int childCount)
{
    QList<int> factors;
    const bool outer = splitterName == QLatin1String("outer");
    if ((structure == 3 || structure == 4) && outer && childCount == 2)
        return {55, 45};
    for (int i = 0; i < childCount; ++i)
        factors << 1;
    return factors;
}

int PanelLayoutRules::minimumChildSize(Qt::Orientation orientation, int childCount, const QSize &available)
{
    const bool horizontal = orientation == Qt::Horizontal;
    int minimum = horizontal ? 180 : 120;
    const int extent = horizontal ? available.width() : available.height();
    const int k = std::max(childCount, 1);
    if (extent > 0 && extent < k * minimum)
        minimum = std::max(20, extent / k);
    return minimum;
}

bool PanelLayoutRules::childSizesAcceptable(Qt::Orientation orientation, const QList<int> &sizes,
                                            const QSize &available)
{
    const int minimum = minimumChildSize(orientation, int(sizes.size()), available);
    return std::all_of(sizes.cbegin(), sizes.cend(), [minimum](int size) { return size >= minimum; });
}

QList<int> PanelLayoutRules::sizesMeetingNeeds(const QList<int> &sizes, const QList<int> &needs)
{
    if (sizes.size() != needs.size() || sizes.isEmpty())
        return sizes;
    qint64 total = 0;
    qint64 needed = 0;
    qint64 deficit = 0;
    qint64 spare = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const int need = std::max(needs.at(i), 0);
        total += sizes.at(i);
        needed += need;
        if (sizes.at(i) < need)
            deficit += need - sizes.at(i);
        else
            spare += sizes.at(i) - need;
    }
    if (deficit == 0 || needed > total || spare < deficit)
        return sizes;
    QList<int> out = sizes;
    qint64 taken = 0;
    int lastDonor = -1;
    for (int i = 0; i < out.size(); ++i) {
        const int need = std::max(needs.at(i), 0);
        if (out.at(i) < need) {
            out[i] = need;
        } else if (out.at(i) > need) {
            const qint64 give = (qint64(out.at(i) - need) * deficit) / spare;
            out[i] -= int(give);
            taken += give;
            lastDonor = i;
        }
    }
    // What the truncation left over comes from donors that can still give.
    qint64 rest = deficit - taken;
    for (int i = lastDonor; rest > 0 && i >= 0; --i) {
        const int need = std::max(needs.at(i), 0);
        const qint64 give = std::min<qint64>(rest, out.at(i) - need);
        if (give > 0) {
            out[i] -= int(give);
            rest -= give;
        }
    }
    return out;
}

QString PanelLayoutRules::settingsPrefix(int structure, int panelCount, int rows)
{
    const QString prefix = QStringLiteral("ui/panelLayout/layout_%1_count_%2").arg(structure).arg(panelCount);
    return structure == RowsStructure ? prefix + QStringLiteral("_rows_%1").arg(rows) : prefix;
}

QList<int> PanelLayoutRules::rowCounts(int panelCount, int rows)
{
    QList<int> counts;
    if (panelCount <= 0 || rows <= 0)
        return counts;
    rows = std::min(rows, panelCount);
    for (int i = 0; i < rows; ++i)
        counts << panelCount / rows + (i < panelCount % rows ? 1 : 0);
    return counts;
}

QSize PanelLayoutRules::leastAreaSize(int structure, int panelCount, int rows, const QSize &panel, int handle)
{
    // k panels in a line along one direction.
    const auto line = [handle](int k, int extent) { return k <= 0 ? 0 : k * extent + (k - 1) * handle; };
    const int n = std::max(panelCount, 1);
    switch (structure) {
    case 1:
        return {line(n, panel.width()), panel.height()};
    case 2:
        return {panel.width(), line(n, panel.height())};
    case 3:
        return {line(2, panel.width()), line(std::max(n - 1, 1), panel.height())};
    case 4:
        return {line(std::max(n - 1, 1), panel.width()), line(2, panel.height())};
    case 5:
    case 6:
        return {line(topRowCount(n), panel.width()), line(std::min(n, 2), panel.height())};
    case RowsStructure: {
        const QList<int> counts = rowCounts(n, std::max(rows, 1));
        return {line(counts.value(0, 1), panel.width()), line(int(counts.size()), panel.height())};
    }
    default:
        return panel;
    }
}

PanelLayoutRules::Fit PanelLayoutRules::fitToRoom(int structure, int panelCount, const Room &room)
{
    Fit fit;
    fit.structure = structure;
    const int n = panelCount;
    const bool limitedWidth = room.room.width() > 0;
    const bool limitedHeight = room.room.height() > 0;
    if (n < 2 || structure == 0 || (!limitedWidth && !limitedHeight))
        return fit;
    const auto fits = [&](int s, int rows, int panelWidth) {
        const QSize least = leastAreaSize(s, n, rows, QSize(panelWidth, room.leastHeight), room.handle);
        return (!limitedWidth || least.width() <= room.room.width())
               && (!limitedHeight || least.height() <= room.room.height());
    };
    const int narrowWidth = std::min(room.narrowWidth, room.leastWidth);
    if (fits(structure, 0, room.leastWidth))
        return fit;
    if (fits(structure, 0, narrowWidth)) {
        fit.narrow = true;
        return fit;
    }
    // Two rows are structure 6; more are structure 7 with their count.
    const auto wrapInto = [](int rows) {
        Fit wrapped;
        wrapped.structure = rows == 2 ? 6 : RowsStructure;
        wrapped.rows = rows == 2 ? 0 : rows;
        return wrapped;
    };
    const auto rowsFit = [&](int rows) {
        Fit wrapped = wrapInto(rows);
        wrapped.narrow = !fits(wrapped.structure, wrapped.rows, room.leastWidth);
        return wrapped;
    };
    int tallest = 0;
    for (int rows = 2; rows <= n; ++rows) {
        const Fit wrapped = wrapInto(rows);
        // More rows only get taller.
        if (limitedHeight
            && leastAreaSize(wrapped.structure, n, wrapped.rows, QSize(narrowWidth, room.leastHeight), room.handle)
                       .height()
                   > room.room.height())
            break;
        tallest = rows;
        if (fits(wrapped.structure, wrapped.rows, narrowWidth))
            return rowsFit(rows);
    }
    if (tallest == 0) {
        // Not even two rows fit the height: the structure stays, as narrow
        // as its panels can be.
        fit.narrow = true;
        fit.fits = fits(structure, 0, narrowWidth);
        return fit;
    }
    Fit crowded = rowsFit(tallest);
    crowded.narrow = true;
    crowded.fits = false;
    return crowded;
}

int PanelLayoutRules::splitterStateSizeCount(const QByteArray &state)
{
    // The toolkit's layout: a magic number, a version, then the sizes.
    constexpr qint32 splitterMagic = 0xff;
    QDataStream stream(state);
    stream.setVersion(QDataStream::Qt_5_0);
    qint32 magic = 0;
    qint32 version = -1;
    QList<int> sizes;
    stream >> magic >> version >> sizes;
    if (stream.status() != QDataStream::Ok || magic != splitterMagic || version < 0)
        return -1;
    return int(sizes.size());
}
