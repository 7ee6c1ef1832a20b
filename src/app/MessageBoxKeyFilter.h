#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;

// Lets a confirmation box answer a single key: Y, N, S and D click Yes, No,
// Save and Discard; Escape clicks Cancel, else No. Keys are left alone while
// any text input has the focus.
class MessageBoxKeyFilter : public QObject
{
public:
    explicit MessageBoxKeyFilter(QMessageBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QMessageBox> m_box;
};
