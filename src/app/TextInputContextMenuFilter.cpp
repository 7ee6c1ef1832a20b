#include "app/TextInputContextMenuFilter.h"

#include "app/TextInputUtils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace {
// Set by each construction; cleared when that filter goes, so instance()
// never hands out a dangling pointer.
QPointer<TextInputContextMenuFilter> g_instance;

QString trContext(const char *text)
{
    return QCoreApplication::translate("TextInputContextMenuFilter", text);
}

// The state of a rich-text or plain-text edit the menu needs, read the same
// way for both classes.
struct DocumentInputState
{
    bool readOnly = false;
    bool hasSelection = false;
    bool hasText = false;
    bool undo = false;
    bool redo = false;
};

template<typename Edit>
DocumentInputState documentState(const Edit *edit)
{
    DocumentInputState state;
    state.readOnly = edit->isReadOnly();
    state.hasSelection = edit->textCursor().hasSelection();
    state.hasText = !edit->document()->isEmpty();
    state.undo = edit->document()->isUndoAvailable();
    state.redo = edit->document()->isRedoAvailable();
    return state;
}
} // namespace

TextInputContextMenuFilter::TextInputContextMenuFilter(QObject *parent)
    : QObject(parent)
{
    g_instance = this;
}

TextInputContextMenuFilter::~TextInputContextMenuFilter() = default;

TextInputContextMenuFilter *TextInputContextMenuFilter::instance()
{
    return g_instance.data();
}

bool TextInputContextMenuFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (TextInputUtils::isTextEditingShortcutOverrideKey(key) && TextInputUtils::isTextEditingModeActive())
            key->accept();
        return QObject::eventFilter(watched, event);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::FocusOut
        && type != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (!TextInputUtils::isTextInputWidget(widget))
        return QObject::eventFilter(watched, event);

    switch (type) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
            m_contextMenuActive = true;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
            QTimer::singleShot(ContextMenuReleaseGraceMs, this, [this] { m_contextMenuActive = false; });
        break;
    case QEvent::FocusOut:
        if (m_contextMenuActive)
            return true;
        break;
    case QEvent::ContextMenu:
        runContextMenu(widget, static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TextInputContextMenuFilter::runContextMenu(QWidget *input, const QPoint &globalPos)
{
    QPointer<QWidget> guard(input);
    auto *lineEdit = qobject_cast<QLineEdit *>(input);
    auto *textEdit = qobject_cast<QTextEdit *>(input);
    auto *plainEdit = qobject_cast<QPlainTextEdit *>(input);

    DocumentInputState state;
    if (lineEdit) {
        state.readOnly = lineEdit->isReadOnly();
        // A masked field offers no copy or cut of its hidden text.
        state.hasSelection = lineEdit->hasSelectedText() && lineEdit->echoMode() == QLineEdit::Normal;
        state.hasText = !lineEdit->text().isEmpty();
        // A line edit's undo stack is not exposed; the entries follow its
        // read-only flag instead.
        state.undo = state.redo = !state.readOnly;
    } else if (textEdit) {
        state = documentState(textEdit);
    } else if (plainEdit) {
        state = documentState(plainEdit);
    }
    const bool clipboardText = TextInputUtils::clipboardHasPlainText();
    const bool editable = !state.readOnly;

    QMenu menu;
    QAction *undo = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "元に戻す")));
    QAction *redo = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "やり直し")));
    menu.addSeparator();
    QAction *cut = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "切り取り")));
    QAction *copy = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "コピー")));
    QAction *paste = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "貼り付け")));
    QAction *remove = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "削除")));
    menu.addSeparator();
    QAction *selectAll = menu.addAction(trContext(QT_TRANSLATE_NOOP("TextInputContextMenuFilter", "すべて選択")));

    undo->setEnabled(state.undo && editable);
    redo->setEnabled(state.redo && editable);
    cut->setEnabled(editable && state.hasSelection);
    copy->setEnabled(state.hasSelection);
    paste->setEnabled(editable && clipboardText);
    remove->setEnabled(editable && (state.hasSelection || (lineEdit && lineEdit->hasSelectedText())));
    selectAll->setEnabled(state.hasText);

    m_contextMenuActive = true;
    QAction *chosen = menu.exec(globalPos);
    m_contextMenuActive = false;

    if (!guard)
        return;
    input->setFocus(Qt::OtherFocusReason);
    if (!chosen)
        return;

    QString copied;
    if (lineEdit) {
        if (chosen == undo) {
            lineEdit->undo();
        } else if (chosen == redo) {
            lineEdit->redo();
        } else if (chosen == cut) {
            if (lineEdit->hasSelectedText()) {
                TextInputUtils::copyLineEditSelectionToClipboard(lineEdit);
                lineEdit->insert(QString());
            } else {
                lineEdit->cut();
            }
        } else if (chosen == copy) {
            copied = TextInputUtils::copyLineEditSelectionToClipboard(lineEdit);
        } else if (chosen == paste) {
            lineEdit->paste();
        } else if (chosen == remove) {
            lineEdit->insert(QString());
        } else if (chosen == selectAll) {
            lineEdit->selectAll();
        }
    } else {
        auto apply = [&](auto *edit) {
            if (chosen == undo) {
                edit->undo();
            } else if (chosen == redo) {
                edit->redo();
            } else if (chosen == cut) {
                edit->cut();
            } else if (chosen == copy) {
                edit->copy();
                copied = edit->textCursor().selectedText();
            } else if (chosen == paste) {
                edit->paste();
            } else if (chosen == remove) {
                QTextCursor cursor = edit->textCursor();
                cursor.insertText(QString());
            } else if (chosen == selectAll) {
                edit->selectAll();
            }
        };
        if (textEdit)
            apply(textEdit);
        else if (plainEdit)
            apply(plainEdit);
    }

    if (chosen == copy && !copied.isEmpty() && TextInputUtils::clipboardHasPlainText())
        emit textCopied(copied);
}
