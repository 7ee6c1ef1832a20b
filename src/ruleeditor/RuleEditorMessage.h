#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A one-button message of the rule editor. Its text carries set and pattern
// names and paths, so it is always shown as plain text, never as markup.
namespace RuleEditorMessage {
void show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text);
} // namespace RuleEditorMessage
