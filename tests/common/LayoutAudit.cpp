#include "LayoutAudit.h"

#include "app/JsonTranslator.h"
#include "app/OpenWindowRetranslator.h"
#include "app/UiLanguage.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QtTest>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace PelmoraTest {
namespace {

QString describe(const QWidget *widget)
{
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    QString out = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        out += QStringLiteral(" \"%1\"").arg(widget->objectName());
    if (!text.isEmpty())
        out += QStringLiteral(" '%1'").arg(text.size() > 40 ? text.left(37) + QStringLiteral("...") : text);
    return out;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool isAllowed(const QWidget *widget, const QString &text, const QStringList &allowed)
{
    return (!widget->objectName().isEmpty() && allowed.contains(widget->objectName())) || allowed.contains(text);
}

// Content of a scroll area's viewport may be larger than what shows.
bool isScrolledContent(const QWidget *widget)
{
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget())) {
            if (area->viewport() == p)
                return true;
        }
        if (p->isWindow())
            break;
    }
    return false;
}

QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

int widestLine(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

void collectLayoutWidgets(const QLayout *layout, QList<QWidget *> *out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (!item)
            continue;
        if (QWidget *w = item->widget()) {
            if (w->isVisible() && !w->isWindow())
                out->append(w);
        } else if (const QLayout *inner = item->layout()) {
            collectLayoutWidgets(inner, out);
        }
    }
}

void checkLabel(const QLabel *label, const QStringList &allowed, QStringList *problems)
{
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull() || isAllowed(label, text, allowed))
        return;
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
    const QFontMetrics fm = label->fontMetrics();
    if (label->wordWrap() || rich) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + 1)
            problems->append(QStringLiteral("text cut off at the bottom: %1 needs height %2, has %3")
                                 .arg(describe(label))
                                 .arg(needed)
                                 .arg(label->height()));
        return;
    }
    const int needed = widestLine(fm, text);
    if (needed > contents.width())
        problems->append(QStringLiteral("text does not fit: %1 needs width %2, has %3")
                             .arg(describe(label))
                             .arg(needed)
                             .arg(contents.width()));
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    if (contents.height() < fm.height() * lines - 1)
        problems->append(QStringLiteral("text cut off vertically: %1 needs height %2, has %3")
                             .arg(describe(label))
                             .arg(fm.height() * lines)
                             .arg(contents.height()));
}

void checkButton(const QAbstractButton *button, const QStringList &allowed, QStringList *problems)
{
    const QString text = withoutMnemonic(button->text());
    if (text.isEmpty() || isAllowed(button, button->text(), allowed))
        return;
    const QFontMetrics fm = button->fontMetrics();
    int needed = widestLine(fm, text);
    int available = button->width();
    if (const auto *tool = qobject_cast<const QToolButton *>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return;
        if (!tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            needed += tool->iconSize().width() + 2;
        if (tool->menu() && tool->popupMode() != QToolButton::DelayedPopup)
            needed += tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
        available -= 4;
    } else if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        available = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
        if (!push->icon().isNull())
            needed += push->iconSize().width() + 4;
        if (push->menu())
            needed += push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, push);
    } else if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
        needed = button->sizeHint().width();
    }
    if (needed > available)
        problems->append(QStringLiteral("text does not fit: %1 needs width %2, has %3")
                             .arg(describe(button))
                             .arg(needed)
                             .arg(available));
    if (button->height() < fm.height())
        problems->append(QStringLiteral("text cut off vertically: %1 needs height %2, has %3")
                             .arg(describe(button))
                             .arg(fm.height())
                             .arg(button->height()));
}

void checkLineEdit(const QLineEdit *edit, const QStringList &allowed, QStringList *problems)
{
    const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    const QFontMetrics fm = edit->fontMetrics();
    // Frame, text margins and the cursor take a few pixels on each side.
    const QMargins margins = edit->textMargins();
    int available = edit->contentsRect().width() - margins.left() - margins.right() - 8;
    if (edit->isClearButtonEnabled() && !edit->text().isEmpty())
        available -= edit->height();
    if (!text.isEmpty() && !isAllowed(edit, text, allowed) && fm.horizontalAdvance(text) > available)
        problems->append(QStringLiteral("text does not fit: %1 needs width %2, has %3")
                             .arg(describe(edit))
                             .arg(fm.horizontalAdvance(text))
                             .arg(available));
    if (edit->height() < fm.height() + 2)
        problems->append(QStringLiteral("text cut off vertically: %1 needs height %2, has %3")
                             .arg(describe(edit))
                             .arg(fm.height() + 2)
                             .arg(edit->height()));
}

// A status bar paints its temporary message itself, from 6 px to 2 px before
// the first widget shown on it (while a message shows, only its permanent
// ones are) or 12 px before its end; past that the message is cut. A bar
// that fits its messages names what it paints (the shownMessage property).
void checkStatusBar(const QStatusBar *bar, const QStringList &allowed, QStringList *problems)
{
    const QString message = bar->currentMessage();
    if (message.isEmpty() || isAllowed(bar, message, allowed))
        return;
    const QVariant painted = bar->property("shownMessage");
    const QString shown = painted.isValid() ? painted.toString() : message;
    int right = bar->width() - 12;
    const QList<QWidget *> onBar = bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *widget : onBar) {
        if (!widget->isVisible() || widget->isWindow())
            continue;
        right = std::min(right, qobject_cast<const QSizeGrip *>(widget) ? widget->x() : widget->x() - 2);
    }
    const int available = right - 6;
    const int needed = bar->fontMetrics().horizontalAdvance(shown);
    if (needed > available)
        problems->append(QStringLiteral("status message does not fit: \"%1\" needs width %2, has %3")
                             .arg(shown)
                             .arg(needed)
                             .arg(available));
}

bool hasMoreThanOneColour(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

JsonTranslator *&installedTranslator()
{
    static JsonTranslator *translator = nullptr;
    return translator;
}

} // namespace

QStringList auditLayout(QWidget *window, const QStringList &elidedAllowed)
{
    QStringList problems;
    if (!window || !window->isVisible()) {
        problems.append(QStringLiteral("the window is not shown"));
        return problems;
    }
    const QImage grab = window->grab().toImage();
    if (grab.isNull() || grab.width() == 0 || grab.height() == 0)
        problems.append(QStringLiteral("the grab is empty (%1)").arg(rectText(window->rect())));
    else if (!hasMoreThanOneColour(grab))
        problems.append(QStringLiteral("the grab is blank: one single colour"));

    // A window that cannot be made as small as the screen it is on cannot
    // be used there whole. Screens below the smallest one the program is
    // made for (1000x700; the offscreen default is smaller) are not judged.
    const QScreen *screen = window->screen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    if (available.width() >= 1000 && available.height() >= 700) {
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        if (least.width() > available.width() || least.height() > available.height())
            problems.append(QStringLiteral("larger than the screen: needs at least %1x%2, the screen has %3x%4")
                                .arg(least.width())
                                .arg(least.height())
                                .arg(available.width())
                                .arg(available.height()));
    }

    const QRect windowRect = window->rect();
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (!child->isVisible() || child->isWindow() || qobject_cast<QMenu *>(child))
            continue;
        if (isScrolledContent(child))
            continue;
        const QWidget *parent = child->parentWidget();
        if (child->width() <= 0 || child->height() <= 0) {
            problems.append(
                QStringLiteral("collapsed to nothing: %1 %2").arg(describe(child), rectText(child->geometry())));
            continue;
        }
        if (parent && !parent->rect().contains(child->geometry()))
            problems.append(QStringLiteral("clipped by its parent: %1 %2 outside %3 %4")
                                .arg(describe(child), rectText(child->geometry()), describe(parent),
                                     rectText(parent->rect())));
        const QRect inWindow(child->mapTo(window, QPoint(0, 0)), child->size());
        if (!windowRect.contains(inWindow))
            problems.append(QStringLiteral("clipped by the window: %1 %2 outside %3")
                                .arg(describe(child), rectText(inWindow), rectText(windowRect)));

        if (const auto *label = qobject_cast<const QLabel *>(child))
            checkLabel(label, elidedAllowed, &problems);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            checkButton(button, elidedAllowed, &problems);
        else if (const auto *edit = qobject_cast<const QLineEdit *>(child))
            checkLineEdit(edit, elidedAllowed, &problems);
        else if (const auto *bar = qobject_cast<const QStatusBar *>(child))
            checkStatusBar(bar, elidedAllowed, &problems);
    }

    // Siblings of one layout (nested layouts included) must not overlap.
    QList<QWidget *> owners = children;
    owners.prepend(window);
    for (QWidget *owner : owners) {
        if (!owner->isVisible() || !owner->layout() || (owner != window && owner->isWindow()))
            continue;
        QList<QWidget *> managed;
        collectLayoutWidgets(owner->layout(), &managed);
        for (int i = 0; i < managed.size(); ++i) {
            for (int j = i + 1; j < managed.size(); ++j) {
                if (managed.at(i)->geometry().intersects(managed.at(j)->geometry()))
                    problems.append(QStringLiteral("overlap: %1 %2 and %3 %4")
                                        .arg(describe(managed.at(i)), rectText(managed.at(i)->geometry()),
                                             describe(managed.at(j)), rectText(managed.at(j)->geometry())));
            }
        }
    }
    problems.removeDuplicates();
    return problems;
}

QString saveGrabArtifact(QWidget *widget, const QString &name)
{
    if (!widget)
        return QString();
    const QString folder = QStringLiteral(PELMORA_BUILD_DIR "/test-artifacts");
    if (!QDir().mkpath(folder))
        return QString();
    QString safe = name;
    for (QChar &c : safe) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    const QString path = folder + QLatin1Char('/') + safe + QStringLiteral(".png");
    return widget->grab().save(path, "PNG") ? path : QString();
}

bool switchLanguage(const QString &code)
{
    // Open windows switch as in the program.
    OpenWindowRetranslator::install();
    JsonTranslator *&translator = installedTranslator();
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (code.isEmpty() || code == QLatin1String("ja")) {
        UiLanguage::apply(QStringLiteral("ja"));
        return true;
    }
    auto *fresh = new JsonTranslator;
    if (!fresh->loadLanguage(code) || fresh->isEmpty()) {
        delete fresh;
        UiLanguage::apply(QStringLiteral("ja"));
        return false;
    }
    translator = fresh;
    const bool installed = QCoreApplication::installTranslator(translator);
    // Qt's own texts and the locale follow, as in the program.
    UiLanguage::apply(code);
    return installed;
}

QStringList auditInLanguages(const WidgetFactory &build, const QStringList &elidedAllowed,
                             const QStringList &languages, const QString &artifactName)
{
    QStringList problems;
    for (const QString &language : languages) {
        if (!switchLanguage(language)) {
            problems.append(QStringLiteral("[%1] the language could not be loaded").arg(language));
            continue;
        }
        std::unique_ptr<QWidget> widget = build();
        if (!widget) {
            problems.append(QStringLiteral("[%1] nothing was built").arg(language));
            continue;
        }
        if (!widget->isVisible())
            widget->show();
        if (!QTest::qWaitForWindowExposed(widget.get()))
            problems.append(QStringLiteral("[%1] the window was never exposed").arg(language));
        QCoreApplication::processEvents();
        const QStringList found = auditLayout(widget.get(), elidedAllowed);
        if (!artifactName.isEmpty())
            saveGrabArtifact(widget.get(), artifactName + QLatin1Char('-') + language);
        for (const QString &problem : found)
            problems.append(QStringLiteral("[%1] %2").arg(language, problem));
    }
    switchLanguage(QStringLiteral("ja"));
    return problems;
}

} // namespace PelmoraTest
