#pragma once

#include <QKeySequence>
#include <QString>

// One command of the shortcut registry.
struct ShortcutDefinition
{
    QString id;       // "<category>.<name>", e.g. "file.copy"
    QString category; // "file", "archive", "navigation", ...
    QString label;    // already translated
    QKeySequence defaultSequence; // empty: no key by default
    qint32 scope = 0;             // non-zero: left out of conflict detection
    bool visible = true;          // listed and examined for conflicts
    // Recognised by the main window's key handler instead of an action
    // shortcut, so a focused text input keeps its editing keys.
    bool handledByKeyEvent = false;
    QString description; // already translated
};
