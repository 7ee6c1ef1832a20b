#include "app/MessageBoxHelper.h"

#include "app/MessageBoxKeyFilter.h"

#include <QAbstractButton>
#include <QCoreApplication>

void MessageBoxHelper::applyButtonLabels(QMessageBox *box)
{
    if (!box)
        return;
    const struct
    {
        QMessageBox::StandardButton button;
        const char *label;
    } labels[] = {
        {QMessageBox::Yes, QT_TRANSLATE_NOOP("MessageBoxHelper", "はい (Y)")},
        {QMessageBox::No, QT_TRANSLATE_NOOP("MessageBoxHelper", "いいえ (N)")},
        {QMessageBox::Save, QT_TRANSLATE_NOOP("MessageBoxHelper", "保存 (S)")},
        {QMessageBox::Discard, QT_TRANSLATE_NOOP("MessageBoxHelper", "破棄 (D)")},
        {QMessageBox::Cancel, QT_TRANSLATE_NOOP("MessageBoxHelper", "キャンセル (Esc)")},
    };
    for (const auto &entry : labels) {
        if (QAbstractButton *button = box->button(entry.button))
            button->setText(QCoreApplication::translate("MessageBoxHelper", entry.label));
    }
}

QMessageBox::StandardButton MessageBoxHelper::run(QMessageBox::Icon icon, QWidget *parent,
                                                  const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // Texts carry user data (names, keywords, paths); they are never markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    applyButtonLabels(&box);
    box.installEventFilter(new MessageBoxKeyFilter(&box));
    box.exec();
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton MessageBoxHelper::question(QWidget *parent, const QString &title,
                                                       const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    return run(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxHelper::warningQuestion(QWidget *parent, const QString &title,
                                                              const QString &text,
                                                              QMessageBox::StandardButtons buttons,
                                                              QMessageBox::StandardButton defaultButton)
{
    return run(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

int MessageBoxHelper::askSaveDiscardCancel(QWidget *parent, const QString &title, const QString &text)
{
    const QMessageBox::StandardButton answer =
        run(QMessageBox::Warning, parent, title, text,
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save)
        return 0;
    if (answer == QMessageBox::Discard)
        return 1;
    return 2;
}
