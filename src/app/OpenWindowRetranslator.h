#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Switches every open window to a new UI language at once. Most windows set
// their texts with tr() when they are built; rather than each keeping a copy
// of its set-up to run again, this filter hears QEvent::LanguageChange of
// each window before the window does and re-reads the texts it shows (titles,
// labels, buttons, group and tab titles, placeholders, fixed choices, column
// titles, menus, tips) from the old language into the new one. A window with
// its own handler still runs it afterwards and has the last word. Typed or
// stored contents (editor texts, view items) are user data and left alone; a
// list whose items are fixed choices says so with markFixedTexts(). Only a
// text that a table row (or a pattern row) reads exactly is changed, so a
// file name in a label stays as it is.
class OpenWindowRetranslator : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();

    // Re-reads the texts of window and its children (not other windows it
    // owns; they hear the change themselves).
    static void retranslateWindow(QWidget *window, const QString &fromCode, const QString &toCode);

    static void markFixedTexts(QWidget *itemView);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OpenWindowRetranslator(QObject *parent);
};
