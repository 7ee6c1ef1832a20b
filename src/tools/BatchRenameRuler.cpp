#include "tools/BatchRenameRuler.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

BatchRenameRuler::BatchRenameRuler(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BatchRenameRuler"));
    setMinimumHeight(m_labelHeight + m_cellHeight + 8);
    setMouseTracking(false);
}

void BatchRenameRuler::setData(const QString &text, const QList<QPair<int, int>> &matchRanges,
                               const QList<QPair<int, int>> &deleteRanges, const QList<int> &insertMarkers)
{
    m_text = text;
    m_matchRanges = matchRanges;
    m_deleteRanges = deleteRanges;
    m_insertMarkers = insertMarkers;
    resize(sizeHint());
    updateGeometry();
    update();
}

void BatchRenameRuler::setPositionIndex(int index)
{
    if (index == m_positionIndex)
        return;
    m_positionIndex = index;
    update();
}

void BatchRenameRuler::setInteractionEnabled(bool enabled)
{
    if (enabled == m_interactionEnabled)
        return;
    m_interactionEnabled = enabled;
    setCursor(enabled && !m_text.isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(enabled ? tr("クリックで指定位置を設定します (0 始まり)") : QString());
}

QSize BatchRenameRuler::sizeHint() const
{
    const int length = qMax(int(m_text.size()), 1);
    return QSize(length * m_cellWidth + 20, m_labelHeight + m_cellHeight + 8);
}

int BatchRenameRuler::charIndexAt(const QPoint &point) const
{
    if (m_text.isEmpty())
        return -1;
    const int d = point.x() - 4;
    if (d < 0)
        return 0;
    return qMin(d / m_cellWidth, int(m_text.size()));
}

bool BatchRenameRuler::inRanges(int index, const QList<QPair<int, int>> &ranges)
{
    for (const auto &range : ranges) {
        // Written so that a huge length cannot overflow.
        if (index >= range.first && qint64(index) < qint64(range.first) + qint64(range.second))
            return true;
    }
    return false;
}

void BatchRenameRuler::mousePressEvent(QMouseEvent *event)
{
    if (m_interactionEnabled && !m_text.isEmpty() && event->button() == Qt::LeftButton) {
        emit positionClicked(charIndexAt(event->position().toPoint()));
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BatchRenameRuler::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF));

    if (m_text.isEmpty()) {
        painter.setPen(QColor(0x8A, 0x94, 0x9E));
        painter.drawText(rect(), Qt::AlignCenter, tr("ファイルを選択するとルーラーに表示されます"));
        return;
    }

    const QFont baseFont = painter.font();
    QFont numberFont = baseFont;
    if (numberFont.pointSizeF() > 1.0)
        numberFont.setPointSizeF(numberFont.pointSizeF() - 1.0);

    const int length = int(m_text.size());
    for (int i = 0; i < length; ++i) {
        const QRect cell(4 + i * m_cellWidth, m_labelHeight + 2, m_cellWidth - 4, m_cellHeight - 4);
        QColor fill(0xF7, 0xF9, 0xFB);
        if (inRanges(i, m_deleteRanges))
            fill = QColor(0xF7, 0xD9, 0xDA);
        else if (inRanges(i, m_matchRanges))
            fill = QColor(0xCD, 0xE7, 0xFF);
        painter.fillRect(cell, fill);
        painter.setPen(QPen(QColor(0xC4, 0xCC, 0xD5), 1));
        painter.drawRect(cell);
        painter.setPen(QColor(0x22, 0x2A, 0x33));
        painter.drawText(cell, Qt::AlignCenter, QString(m_text.at(i)));

        const QRect number(4 + i * m_cellWidth, 0, m_cellWidth - 4, m_labelHeight);
        painter.setFont(numberFont);
        painter.setPen(QColor(0x5A, 0x6B, 0x7D));
        painter.drawText(number, Qt::AlignCenter, QString::number(i + 1));
        painter.setFont(baseFont);
    }

    painter.setPen(QPen(QColor(0x1C, 0x6D, 0xB5), 2, Qt::SolidLine));
    for (const int marker : std::as_const(m_insertMarkers)) {
        const int x = 4 + marker * m_cellWidth;
        painter.drawLine(x, m_labelHeight, x, m_labelHeight + m_cellHeight);
    }

    if (m_positionIndex >= 0) {
        const int p = qBound(0, m_positionIndex, length);
        const int x = 4 + p * m_cellWidth;
        painter.setPen(QPen(QColor(0xE6, 0x7E, 0x22), 3, Qt::SolidLine));
        painter.drawLine(x, 0, x, m_labelHeight + m_cellHeight);
    }
}
