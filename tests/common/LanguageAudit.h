#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a person reads in a window, for the language tests. Each entry is
// "<widget>: <text>".
namespace PelmoraTest {

// The texts of a window and all it holds, shown or on a page not shown yet:
// labels, buttons, group titles, tabs, column headers, placeholders, choices
// of lists, dock and window titles, menus. Typed or stored contents (line
// edit texts, file names in views, the log) are user data and left out.
QStringList readableTexts(QWidget *window);

// The readable texts that hold Japanese (a language's own name in the
// language chooser excepted).
QStringList japaneseTextsIn(QWidget *window);

// Buttons that show one of Qt's own English texts that Qt's translation of
// the current language replaces ("Cancel" while the language is Japanese).
QStringList qtEnglishButtonsIn(QWidget *window);

} // namespace PelmoraTest
