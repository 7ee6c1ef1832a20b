#include "settings/ConstrainedScrollArea.h"

ConstrainedScrollArea::ConstrainedScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
}

ConstrainedScrollArea *ConstrainedScrollArea::createPageArea(QWidget *parent)
{
    auto *area = new ConstrainedScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    area->setMinimumSize(0, 0);
    return area;
}
