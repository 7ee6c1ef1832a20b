#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace PelmoraTest {

struct SeenBox
{
    QString title;
    QString text;
};

// Answers every modal message box that comes up while it lives with `button`
// (or OK, or else rejects it) and records each box it answered.
class ModalBoxAnswerer : public QObject
{
public:
    explicit ModalBoxAnswerer(QMessageBox::StandardButton button)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    QList<SeenBox> boxes;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        boxes << SeenBox{box->windowTitle(), box->text()};
        QAbstractButton *button = box->button(m_button);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (button)
            button->click();
        else
            box->reject();
    }
    QTimer m_timer;
    QMessageBox::StandardButton m_button;
    QPointer<QMessageBox> m_last;
};

} // namespace PelmoraTest
