#include "panels/DriveItemDelegate.h"

#include "app/UiLanguage.h"
#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanel.h"

#include <QApplication>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

const QColor TrackColor(220, 220, 220);
const QColor UsedColor(30, 144, 255);
const QColor FullColor(220, 50, 50);

bool isIconView(const QStyleOptionViewItem &option)
{
    const auto *view = qobject_cast<const QListView *>(option.widget);
    return view && view->viewMode() == QListView::IconMode;
}

QString dataSize(qint64 bytes)
{
    return UiLanguage::dataSize(bytes, 1);
}

QFont smallerFont(const QFont &font, int by)
{
    QFont result = font;
    if (result.pointSizeF() > 0)
        result.setPointSizeF(std::max(1.0, result.pointSizeF() - by));
    else if (result.pixelSize() > 0)
        result.setPixelSize(std::max(1, result.pixelSize() - by));
    return result;
}

} // namespace

DriveItemDelegate::DriveItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

double DriveItemDelegate::usedFraction(qint64 total, qint64 available)
{
    if (total <= 0)
        return 0.0;
    const double f = double(total - available) / double(total);
    return std::clamp(f, 0.0, 1.0);
}

QColor DriveItemDelegate::usedColor(double fraction)
{
    return fraction >= 0.85 ? FullColor : UsedColor;
}

QString DriveItemDelegate::capacityText(qint64 total, qint64 available, bool tile)
{
    if (tile)
        return QStringLiteral("%1 / %2").arg(dataSize(available), dataSize(total));
    return tr("%1 空き / %2").arg(dataSize(available), dataSize(total));
}

QSize DriveItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int fontHeight = option.fontMetrics.height();
    if (index.data(DriveHeaderRole).toBool())
        return QSize(option.rect.width(), fontHeight + 10);
    const IconSizeConfig &sizes = IconSizeSettings::instance()->current();
    if (isIconView(option))
        return IconSizeSettings::fileGridCell(sizes.fileGridIcon);
    return QSize(option.rect.width(), std::max(sizes.fileListIcon, fontHeight) + 8);
}

void DriveItemDelegate::paintBackground(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const ThemeManager::PaletteColors colors = ThemeManager::instance()->paletteColors();
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect,
                          (option.state & QStyle::State_Active) ? colors.highlight : colors.inactiveHighlight);
        return;
    }
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
}

QColor DriveItemDelegate::namePen(const QStyleOptionViewItem &option) const
{
    const ThemeManager::PaletteColors colors = ThemeManager::instance()->paletteColors();
    if (option.state & QStyle::State_Selected)
        return (option.state & QStyle::State_Active) ? colors.highlightedText : colors.inactiveHighlightedText;
    return colors.text;
}

QColor DriveItemDelegate::detailPen(const QStyleOptionViewItem &option) const
{
    const ThemeManager::PaletteColors colors = ThemeManager::instance()->paletteColors();
    if (option.state & QStyle::State_Selected)
        return (option.state & QStyle::State_Active) ? colors.highlightedText : colors.inactiveHighlightedText;
    return colors.secondaryText;
}

void DriveItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(DriveHeaderRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const qint64 total = index.data(DriveTotalBytesRole).toLongLong();
    const qint64 available = index.data(DriveFreeBytesRole).toLongLong();
    const double fraction = usedFraction(total, available);

    if (isIconView(opt)) {
        paintTile(painter, opt, total, fraction, available);
        return;
    }
    const FilePanel *panel = nullptr;
    for (QObject *p = parent(); p && !panel; p = p->parent())
        panel = qobject_cast<const FilePanel *>(p);
    if (panel && panel->viewMode() == FilePanel::Details && total > 0) {
        paintRow(painter, opt, total, fraction, available);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void DriveItemDelegate::paintTile(QPainter *painter, const QStyleOptionViewItem &opt, qint64 total,
                                  double fraction, qint64 available) const
{
    paintBackground(painter, opt);
    const QRect r = opt.rect;
    const QSize deco = opt.decorationSize;
    const QRect iconRect(r.left() + (r.width() - deco.width()) / 2, r.top() + 8, deco.width(), deco.height());
    opt.icon.paint(painter, iconRect, opt.decorationAlignment, QIcon::Normal,
                   (opt.state & QStyle::State_Selected) ? QIcon::On : QIcon::Off);

    painter->save();
    painter->setPen(namePen(opt));
    painter->setFont(smallerFont(opt.font, 1));
    const QRect nameRect(QPoint(r.left() + 4, iconRect.bottom() + 4), QPoint(r.right() - 4, iconRect.bottom() + 33));
    const QString name = painter->fontMetrics().elidedText(opt.text, Qt::ElideRight, nameRect.width() * 2);
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, name);

    if (total > 0) {
        painter->setPen(Qt::NoPen);
        painter->setRenderHint(QPainter::Antialiasing, true);
        const int barWidth = r.width() - 30;
        const QRect track(r.left() + 15, nameRect.bottom() + 4, barWidth, 6);
        painter->setBrush(TrackColor);
        painter->drawRoundedRect(track, 3, 3);
        const int fill = int(barWidth * fraction);
        if (fill > 0) {
            painter->setBrush(usedColor(fraction));
            painter->drawRoundedRect(QRect(track.left(), track.top(), fill, 6), 3, 3);
        }
        painter->setFont(smallerFont(opt.font, 2));
        painter->setPen(detailPen(opt));
        const QRect textRect(QPoint(r.left() + 4, nameRect.bottom() + 13), QPoint(r.right() - 4, nameRect.bottom() + 26));
        painter->drawText(textRect, Qt::AlignCenter, capacityText(total, available, true));
    }
    painter->restore();
}

void DriveItemDelegate::paintRow(QPainter *painter, const QStyleOptionViewItem &opt, qint64 total,
                                 double fraction, qint64 available) const
{
    paintBackground(painter, opt);
    const QRect r = opt.rect;
    const int nameWidth = int(r.width() * 0.45);
    const int rest = r.width() - nameWidth - 10;
    const QSize deco = opt.decorationSize;
    const QRect iconRect(r.left() + 6, r.top() + (r.height() - deco.height()) / 2, deco.width(), deco.height());
    opt.icon.paint(painter, iconRect, Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);

    painter->save();
    painter->setPen(namePen(opt));
    const QRect nameRect(QPoint(iconRect.right() + 8, r.top()), QPoint(r.left() + nameWidth - 2, r.bottom()));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(opt.text, Qt::ElideRight, nameRect.width()));

    const int barWidth = int(rest * 0.35);
    const QRect track(r.left() + nameWidth + 5, r.top() + (r.height() - 8) / 2, barWidth, 8);
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(TrackColor);
    painter->drawRoundedRect(track, 4, 4);
    const int fill = int(barWidth * fraction);
    if (fill > 0) {
        painter->setBrush(usedColor(fraction));
        painter->drawRoundedRect(QRect(track.left(), track.top(), fill, 8), 4, 4);
    }
    painter->setFont(smallerFont(opt.font, 1));
    painter->setPen(detailPen(opt));
    const QRect textRect(QPoint(track.right() + 10, r.top()), QPoint(r.right() - 6, r.bottom()));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, capacityText(total, available, false));
    painter->restore();
}
