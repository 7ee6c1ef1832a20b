#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

// The character ruler of the batch rename window: one cell per UTF-16 code
// unit of a name, numbered from 1, tinted where the search matched (blue) and
// where a pending delete would remove (red), with the insertion points of a
// pending insert and the position the delete or insert tab points at. It only
// shows what the window gives it; a click, when allowed, reports the boundary
// position under the pointer (0 = before the first character).
class BatchRenameRuler : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCellWidth = 34;
    static constexpr int kCellHeight = 40;
    static constexpr int kLabelHeight = 18;

    explicit BatchRenameRuler(QWidget *parent = nullptr);

    void setData(const QString &text, const QList<QPair<int, int>> &matchRanges,
                 const QList<QPair<int, int>> &deleteRanges, const QList<int> &insertMarkers);
    void setPositionIndex(int index);
    void setInteractionEnabled(bool enabled);

    QString text() const { return m_text; }
    int positionIndex() const { return m_positionIndex; }
    bool interactionEnabled() const { return m_interactionEnabled; }

    QSize sizeHint() const override;
    int charIndexAt(const QPoint &point) const;
    static bool inRanges(int index, const QList<QPair<int, int>> &ranges);

signals:
    void positionClicked(int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QList<QPair<int, int>> m_matchRanges;
    QList<QPair<int, int>> m_deleteRanges;
    QList<int> m_insertMarkers;
    int m_positionIndex = -1;
    bool m_interactionEnabled = false;
    const int m_cellWidth = kCellWidth;
    const int m_cellHeight = kCellHeight;
    const int m_labelHeight = kLabelHeight;
};
