#pragma once

#include <QKeySequence>
#include <QString>

class QKeyEvent;
class QLineEdit;
class QWidget;

// Questions about text inputs (line edits, rich-text and plain-text edits and
// their subclasses), asked by shortcuts and key handlers before they act.
// For the keyboard every editor counts as a text input: spin boxes, editable
// combo boxes and key-sequence edits type text too, and a key typed into one
// of them must never reach a file panel as delete, paste or select-all.
class TextInputUtils
{
public:
    static bool isTextInputWidget(const QWidget *widget);
    // A text input or another editor that takes typed keys (spin box,
    // editable combo box, key-sequence edit).
    static bool isKeyboardEditorWidget(const QWidget *widget);
    // The focused editor: the focus widget, its focus proxies or its
    // ancestors, at most 16 widgets tested in all.
    static QWidget *textInputFocusWidget();
    static bool isTextEditingModeActive();
    // Keys an editor needs for itself: Backspace, Delete, Home and End (with or
    // without Shift) and the editing chords Ctrl+A/C/V/X/Y/Z, Ctrl+Shift+Z.
    static bool isTextEditingShortcutOverrideKey(const QKeyEvent *event);
    static bool keyEventMatchesShortcut(const QKeyEvent *event, const QKeySequence &sequence);
    static bool clipboardHasPlainText();
    // Copies the selection, putting it on the clipboard directly when the
    // edit's own copy left no text there. Returns the copied text or empty.
    // A field whose echo mode hides its text copies nothing.
    static QString copyLineEditSelectionToClipboard(QLineEdit *edit);

    static constexpr int FocusSearchLimit = 16;
};
