#pragma once

#include "panels/RenameDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTimer>

namespace PelmoraTest {

// Types `name` into the next rename dialog that comes up and accepts it (or
// cancels it).
inline void answerRenameDialog(const QString &name, bool accept = true)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, accept] {
        auto *dialog = qobject_cast<RenameDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        if (!accept) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit *>()->setText(name);
        auto *box = dialog->findChild<QDialogButtonBox *>();
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                button->click();
                return;
            }
        }
    });
    timer->start();
}

} // namespace PelmoraTest
