#pragma once

#include <QStyledItemDelegate>

// Paints the PC drive view: headings plainly, drives as tiles with a usage
// bar and capacity text in icon mode, and as rows with a bar in the panel's
// details mode. Sizes come from the item data only; painting never touches
// the file system. Other modes (the list mode) paint plainly.
class DriveItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DriveItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Used share of a volume, 0..1 (0 for total <= 0).
    static double usedFraction(qint64 total, qint64 available);
    // The fill colour: red from 85 % used on, else blue.
    static QColor usedColor(double fraction);
    // "%1 / %2" for tiles, "%1 空き / %2" for rows.
    static QString capacityText(qint64 total, qint64 available, bool tile);

private:
    void paintTile(QPainter *painter, const QStyleOptionViewItem &option, qint64 total, double fraction,
                   qint64 available) const;
    void paintRow(QPainter *painter, const QStyleOptionViewItem &option, qint64 total, double fraction,
                  qint64 available) const;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option) const;
    QColor namePen(const QStyleOptionViewItem &option) const;
    QColor detailPen(const QStyleOptionViewItem &option) const;
};
