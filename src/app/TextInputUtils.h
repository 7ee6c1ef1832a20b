#pragma once

#include <QKeySequence>
#include <QString>

class QKeyEvent;
class QLineEdit;
class QWidget;

// Questions about text inputs (line edits, rich-text and plain-text edits and
// their subclasses), asked by shortcuts and key handlers before they act.
class TextInputUtils
{
public:
    static bool isTextInputWidget(const QWidget *widget);
    // The focused text input: the focus widget, its focus proxies or its
    // ancestors, at most 16 widgets tested in all.
    static QWidget *textInputFocusWidget();
    static bool isTextEditingModeActive();
    static bool isTextEditingShortcutOverrideKey(const QKeyEvent *event);
    static bool keyEventMatchesShortcut(const QKeyEvent *event, const QKeySequence &sequence);
    static bool clipboardHasPlainText();
    // Copies the selection, putting it on the clipboard directly when the
    // edit's own copy left no text there. Returns the copied text or empty.
    // A field whose echo mode hides its text copies nothing.
    static QString copyLineEditSelectionToClipboard(QLineEdit *edit);

    static constexpr int FocusSearchLimit = 16;
};
