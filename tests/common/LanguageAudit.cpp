#include "LanguageAudit.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QWidget>

namespace {

bool languageAuditHasJapanese(const QString &text)
{
    static const QRegularExpression japanese(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{3400}-\\x{9FFF}]"));
    return japanese.match(text).hasMatch();
}

QString languageAuditName(const QObject *object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += QLatin1Char('#') + object->objectName();
    return name;
}

void languageAuditAddMenu(const QMenu *menu, const QString &owner, QStringList *out)
{
    out->append(owner + QStringLiteral(" menu: ") + menu->title());
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->menu())
            languageAuditAddMenu(action->menu(), owner, out);
        else if (!action->isSeparator())
            out->append(owner + QStringLiteral(" action: ") + action->text());
    }
}

// A language's own name is written in that language in the chooser, and a
// numbering choice shows the numerals it writes.
const QStringList languageAuditOwnNames{QStringLiteral("日本語"), QStringLiteral("Kanji numerals (一,二,三)")};

} // namespace

namespace PelmoraTest {

QStringList readableTexts(QWidget *window)
{
    QStringList out;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        const QString name = languageAuditName(widget);
        if (widget->isWindow() && !widget->windowTitle().isEmpty())
            out << name + QStringLiteral(" title: ") + widget->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(widget))
            out << name + QStringLiteral(": ") + label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            out << name + QStringLiteral(": ") + button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            out << name + QStringLiteral(" placeholder: ") + edit->placeholderText();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            out << name + QStringLiteral(": ") + group->title();
        else if (auto *dock = qobject_cast<QDockWidget *>(widget))
            out << name + QStringLiteral(": ") + dock->windowTitle();
        else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                out << name + QStringLiteral(" tab: ") + tabs->tabText(i);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            if (!combo->isEditable()) {
                for (int i = 0; i < combo->count(); ++i)
                    out << name + QStringLiteral(" item: ") + combo->itemText(i);
            }
        } else if (auto *header = qobject_cast<QHeaderView *>(widget)) {
            if (header->model() && header->orientation() == Qt::Horizontal) {
                for (int i = 0; i < header->count(); ++i)
                    out << name + QStringLiteral(" column: ")
                               + header->model()->headerData(i, Qt::Horizontal).toString();
            }
        } else if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            const QList<QAction *> actions = bar->actions();
            for (const QAction *action : actions) {
                if (action->menu())
                    languageAuditAddMenu(action->menu(), name, &out);
            }
        }
    }
    return out;
}

QStringList japaneseTextsIn(QWidget *window)
{
    QStringList found;
    const QStringList texts = readableTexts(window);
    for (const QString &entry : texts) {
        const QString text = entry.mid(entry.indexOf(QStringLiteral(": ")) + 2);
        if (languageAuditHasJapanese(text) && !languageAuditOwnNames.contains(text))
            found << entry;
    }
    found.removeDuplicates();
    return found;
}

QStringList qtEnglishButtonsIn(QWidget *window)
{
    QStringList english;
    for (const char *source : {"OK", "Cancel", "Apply", "Close", "&Yes", "&No", "Save", "Restore Defaults"}) {
        const QString shown = QCoreApplication::translate("QPlatformTheme", source);
        if (shown != QLatin1String(source)) {
            QString plain = QString::fromLatin1(source);
            english << plain << plain.remove(QLatin1Char('&'));
        }
    }
    QStringList found;
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (const QAbstractButton *button : buttons) {
        QString text = button->text();
        if (english.contains(text) || english.contains(text.remove(QLatin1Char('&'))))
            found << languageAuditName(button) + QStringLiteral(": ") + button->text();
    }
    return found;
}

} // namespace PelmoraTest
