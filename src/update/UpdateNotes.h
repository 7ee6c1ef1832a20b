#pragma once

#include <QString>

// Release notes (Markdown that may hold HTML) to plain text for a read-only
// text box. Runs in time linear in the text, whatever the notes hold.
namespace UpdateNotes {

QString toPlainText(const QString &notes);

} // namespace UpdateNotes
