#include "app/TextInputUtils.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

bool TextInputUtils::isTextInputWidget(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QPlainTextEdit *>(widget);
}

bool TextInputUtils::isKeyboardEditorWidget(const QWidget *widget)
{
    if (isTextInputWidget(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QKeySequenceEdit *>(widget))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

QWidget *TextInputUtils::textInputFocusWidget()
{
    QWidget *current = QApplication::focusWidget();
    for (int tested = 0; current && tested < FocusSearchLimit; ++tested) {
        if (isKeyboardEditorWidget(current))
            return current;
        QWidget *proxy = current->focusProxy();
        current = (proxy && proxy != current) ? proxy : current->parentWidget();
    }
    return nullptr;
}

bool TextInputUtils::isTextEditingModeActive()
{
    return textInputFocusWidget() != nullptr;
}

bool TextInputUtils::isTextEditingShortcutOverrideKey(const QKeyEvent *event)
{
    if (!event)
        return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return true;
    if ((key == Qt::Key_Home || key == Qt::Key_End) && !(mods & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return true;
    if (!(mods & Qt::ControlModifier))
        return false;
    if (key == Qt::Key_Z && (mods & Qt::ShiftModifier))
        return true;
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key) {
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_Y:
    case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

bool TextInputUtils::keyEventMatchesShortcut(const QKeyEvent *event, const QKeySequence &sequence)
{
    if (!event || sequence.isEmpty())
        return false;
    const QKeySequence pressed(event->keyCombination());
    return pressed.matches(sequence) == QKeySequence::ExactMatch;
}

bool TextInputUtils::clipboardHasPlainText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QMimeData *data = clipboard->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

QString TextInputUtils::copyLineEditSelectionToClipboard(QLineEdit *edit)
{
    // A masked field (password) never puts its text on the clipboard.
    if (!edit || !edit->hasSelectedText() || edit->echoMode() != QLineEdit::Normal)
        return QString();
    const QString selected = edit->selectedText();
    edit->copy();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QString();
    if (clipboard->text().isEmpty())
        clipboard->setText(selected);
    const QMimeData *data = clipboard->mimeData();
    if (data && data->hasText() && data->text() == selected)
        return selected;
    return QString();
}
