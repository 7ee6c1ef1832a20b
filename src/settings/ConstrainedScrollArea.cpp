#include "settings/ConstrainedScrollArea.h"

ConstrainedScrollArea::ConstrainedScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
}
