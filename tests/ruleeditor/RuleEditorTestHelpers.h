#pragma once

// Helpers of the rule-editor tests: answering the modal boxes, input dialogs
// and popup menus that the windows open while a test drives them.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <deque>
#include <functional>

namespace {

struct SeenBox
{
    QString title;
    QString text;
};

// Answers the modal windows that come up while it lives, one step each, in
// order. A step receives the modal widget and says whether it handled it.
// Message boxes without a step left are answered with `fallback`.
class ModalAnswerer : public QObject
{
public:
    using Step = std::function<bool(QWidget *)>;

    explicit ModalAnswerer(QMessageBox::StandardButton fallback = QMessageBox::Ok)
        : m_fallback(fallback)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
    }

    ModalAnswerer &then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // The next message box is answered with `button`.
    ModalAnswerer &box(QMessageBox::StandardButton button)
    {
        return then([button](QWidget *w) {
            auto *b = qobject_cast<QMessageBox *>(w);
            if (!b)
                return false;
            if (QAbstractButton *pressed = b->button(button))
                pressed->click();
            else
                b->reject();
            return true;
        });
    }
    // The next input dialog gets `text` and is accepted (or cancelled).
    ModalAnswerer &input(const QString &text, bool accept = true)
    {
        return then([text, accept](QWidget *w) {
            auto *d = qobject_cast<QInputDialog *>(w);
            if (!d)
                return false;
            d->setTextValue(text);
            if (accept)
                d->accept();
            else
                d->reject();
            return true;
        });
    }

    QList<SeenBox> boxes;
    bool done() const { return m_steps.empty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        if (auto *b = qobject_cast<QMessageBox *>(modal))
            boxes << SeenBox{b->windowTitle(), b->text()};
        if (!m_steps.empty()) {
            if (m_steps.front()(modal)) {
                m_last = modal;
                m_steps.pop_front();
            }
            return;
        }
        if (auto *b = qobject_cast<QMessageBox *>(modal)) {
            m_last = modal;
            QAbstractButton *pressed = b->button(m_fallback);
            if (!pressed)
                pressed = b->buttons().value(0);
            if (pressed)
                pressed->click();
        }
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
    QMessageBox::StandardButton m_fallback;
    QPointer<QWidget> m_last;
};

// The first child of `parent` of type T showing `text`, or null.
template<typename T>
T *byText(QWidget *parent, const QString &text)
{
    for (T *w : parent->findChildren<T *>()) {
        if (w->text() == text)
            return w;
    }
    return nullptr;
}

// The first line edit below `parent` with this placeholder, or null.
inline QLineEdit *byPlaceholder(QWidget *parent, const QString &placeholder)
{
    for (QLineEdit *w : parent->findChildren<QLineEdit *>()) {
        if (w->placeholderText() == placeholder)
            return w;
    }
    return nullptr;
}

// The pattern editor's condition card with this key ("fileName", "extension",
// "date") that is still in the editor, or null.
inline QFrame *conditionCard(QWidget *patternEditor, const QString &key)
{
    for (QFrame *frame : patternEditor->findChildren<QFrame *>()) {
        if (frame->property("conditionKey").toString() == key && frame->parentWidget())
            return frame;
    }
    return nullptr;
}

// Types `text` into the widget key by key, as a keyboard with an input
// method would: any character, "\n" as Return (QTest::keyClicks only
// carries Latin-1).
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Chooses the action with this text in the next popup menu.
inline void chooseInNextMenu(const QString &text)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
    timer->start();
}

// The texts of the next popup menu's actions; the menu is closed unchosen.
inline void readNextMenu(QStringList *texts)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, texts] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions())
            texts->append(action->isSeparator() ? QStringLiteral("-") : action->text());
        menu->close();
    });
    timer->start();
}

} // namespace
