#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;

// Lets a confirmation box answer a single key: Y, N, S and D click Yes, No,
// Save and Discard; Escape clicks Cancel, else No. Keys are left alone while
// any text input has the focus.
// The filter keeps seeing the box's events while the box is being destroyed
// (hide, child removal), when it is no longer a QMessageBox: it looks at the
// event before the box and reaches the box only through a checked cast.
class MessageBoxKeyFilter : public QObject
{
public:
    explicit MessageBoxKeyFilter(QMessageBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Held as a plain QObject: reading a QPointer<QMessageBox> casts down to
    // the box's derived type, which a half-destroyed box no longer has.
    QPointer<QObject> m_box;
};
