#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Modal confirmation boxes with Japanese button labels ("はい (Y)") whose
// letter alone answers them (see MessageBoxKeyFilter).
class MessageBoxHelper
{
public:
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
    static QMessageBox::StandardButton warningQuestion(QWidget *parent, const QString &title,
                                                       const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton);
    // 0 for Save, 1 for Discard, 2 for Cancel or a box closed otherwise.
    static int askSaveDiscardCancel(QWidget *parent, const QString &title, const QString &text);

    // An information box with one OK button, as wide as its title needs.
    static void information(QWidget *parent, const QString &title, const QString &text);

    // Gives the buttons of the table their labels; used by the functions
    // above and by callers that build their own box.
    static void applyButtonLabels(QMessageBox *box);

    // A box sizes itself to its text only; a title bar cuts a title longer
    // than the box ("Merge d… folders"). Widens the box to the width the
    // title and the title bar's buttons need. Call it once the box's texts
    // and buttons are set (the box rebuilds its layout when they change).
    static void fitWidthToTitle(QMessageBox *box);
    // The least width fitWidthToTitle gives a box with this title.
    static int widthForTitle(const QWidget *box, const QString &title);

private:
    static QMessageBox::StandardButton run(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton);
};
