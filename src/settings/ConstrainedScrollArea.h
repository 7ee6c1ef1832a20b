#pragma once

#include <QScrollArea>

// A scroll area that never asks for the size of the page inside: pages of any
// length fit a dialog of any size and scroll instead.
class ConstrainedScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ConstrainedScrollArea(QWidget *parent = nullptr);
    // The area of a dialog page: frameless, resizing its page, scroll bars
    // as needed, growing with the dialog and shrinking to nothing.
    static ConstrainedScrollArea *createPageArea(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {480, 320}; }
    QSize minimumSizeHint() const override { return {200, 120}; }
};
