#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QStyle>

// Places its items left to right in rows and starts a new row when the next
// item would cross the right edge, like words in a paragraph. Every item
// gets exactly its size hint. Owns its items and the widgets in them.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    FlowLayout(QWidget *parent, int margin = -1, int horizontalSpacing = -1, int verticalSpacing = -1);
    explicit FlowLayout(int margin = -1, int horizontalSpacing = -1, int verticalSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Removes every item and deletes its widget at once.
    void clear();
    int horizontalSpacing() const;
    int verticalSpacing() const;

private:
    int doLayout(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric metric) const;

    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing = -1;
    int m_verticalSpacing = -1;
};
