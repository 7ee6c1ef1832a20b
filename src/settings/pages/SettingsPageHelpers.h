#pragma once

#include <QString>
#include <QVariant>

class QComboBox;
class QLabel;
class QWidget;

// Small shared pieces of the settings dialog's own pages. Every page text is
// translated in the dialog's context, whichever file builds the page.
namespace SettingsPageHelpers {

QString settingsText(const char *source);
// A word-wrapped secondary note (the themes address role="secondary").
QLabel *makeNote(const QString &text, QWidget *parent);
// Selects the item carrying data; when none does, the fallback index.
// Answers whether an item carried it.
bool selectByData(QComboBox *combo, const QVariant &data, int fallbackIndex = 0);

} // namespace SettingsPageHelpers
