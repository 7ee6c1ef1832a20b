#include "app/MessageBoxHelper.h"

#include "app/MessageBoxKeyFilter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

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

namespace {
// What a title bar takes besides the title: the window icon, the buttons
// to minimise, maximise and close, and the margins between them.
constexpr int MessageBoxTitleBarAllowance = 160;
// Never wider than a small screen leaves room for.
constexpr int MessageBoxTitleWidthLimit = 900;
} // namespace

int MessageBoxHelper::widthForTitle(const QWidget *box, const QString &title)
{
    if (title.isEmpty())
        return 0;
    // Title bars usually draw in a bold face of the application font.
    QFont font = box ? box->font() : QApplication::font();
    font.setBold(true);
    const int needed = QFontMetrics(font).horizontalAdvance(title) + MessageBoxTitleBarAllowance;
    return qMin(needed, MessageBoxTitleWidthLimit);
}

void MessageBoxHelper::fitWidthToTitle(QMessageBox *box)
{
    if (!box)
        return;
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    const int width = widthForTitle(box, box->windowTitle());
    if (!grid || width <= 0)
        return;
    // The box fixes its size from its layout's least size when shown: a row
    // holding only a spacer of that width makes room without moving anything.
    const QMargins margins = grid->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    if (inner <= 0)
        return;
    grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  qMax(1, grid->columnCount()));
}

void MessageBoxHelper::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    fitWidthToTitle(&box);
    box.exec();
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
    fitWidthToTitle(&box);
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
