#include "app/OpenWindowRetranslator.h"

#include "app/TextRetranslation.h"
#include "app/UiLanguage.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>

namespace {
const char OpenWindowRetranslatorName[] = "PelmoraOpenWindowRetranslator";
const char OpenWindowLanguageProperty[] = "pelmoraTextLanguage";
const char OpenWindowFixedTextsProperty[] = "pelmoraFixedTexts";

// The tr() contexts that may have written a widget's texts: its own class and
// base classes, then those of its parents, then the shared free-function one.
QStringList openWindowContextsOf(const QObject *object)
{
    QStringList contexts;
    for (const QObject *at = object; at; at = at->parent()) {
        for (const QMetaObject *meta = at->metaObject(); meta; meta = meta->superClass()) {
            const QString name = QString::fromLatin1(meta->className());
            if (name.startsWith(QLatin1Char('Q')) && name.size() > 1 && name.at(1).isUpper())
                break;
            if (!contexts.contains(name))
                contexts << name;
        }
    }
    contexts << QStringLiteral("QObject");
    return contexts;
}

// The tooltip Qt derives from an action's text when none was set.
QString openWindowDerivedToolTip(const QString &text)
{
    QString stripped = text;
    stripped.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < stripped.size(); ++i) {
        if (stripped.at(i) == QLatin1Char('&'))
            stripped.remove(i, 1);
    }
    return stripped.trimmed();
}

class OpenWindowTextPass
{
public:
    OpenWindowTextPass(QString from, QString to)
        : m_from(std::move(from))
        , m_to(std::move(to))
    {
    }

    void widget(QWidget *w);

    // A button box gives its standard buttons Qt's own texts back when it
    // hears the change, after this pass; a text of ours set on one is put
    // back once the change has gone round.
    void restoreButtonTextsLater();

private:
    QString convert(const QString &text) const
    {
        return text.isEmpty() ? text : TextRetranslation::convert(text, m_from, m_to, m_contexts);
    }
    // A text once seen in Japanese remembers it, so the way back is exact
    // even where two Japanese texts read the same in the other language.
    template<typename Get, typename Set>
    void swap(QObject *owner, const QString &key, Get get, Set set)
    {
        const QString old = get();
        m_lastOld = old;
        if (old.isEmpty())
            return;
        const QByteArray name = QByteArrayLiteral("pelmoraText:") + key.toUtf8();
        const QStringList memo = owner->property(name.constData()).toStringList();
        QString fresh;
        if (memo.size() == 2 && memo.at(1) == old && !memo.at(0).isEmpty())
            fresh = TextRetranslation::convert(memo.at(0), QStringLiteral("ja"), m_to, m_contexts);
        else
            fresh = convert(old);
        if (fresh == old)
            return;
        const bool fromJapanese = m_from.isEmpty() || m_from == QLatin1String("ja");
        const bool toJapanese = m_to.isEmpty() || m_to == QLatin1String("ja");
        const QString japanese = fromJapanese ? old : toJapanese ? fresh : QString();
        owner->setProperty(name.constData(), QStringList{japanese, fresh});
        set(fresh);
    }
    // The same for a text the object exposes as a Qt property.
    void swapProperty(QObject *owner, const char *property)
    {
        swap(owner, QString::fromLatin1(property), [owner, property] { return owner->property(property).toString(); },
             [owner, property](const QString &t) { owner->setProperty(property, t); });
    }
    void action(QAction *a);
    void header(QHeaderView *header);
    void items(QWidget *view);

    QString m_from;
    QString m_to;
    QString m_lastOld;
    QStringList m_contexts;
    QSet<QAction *> m_actions;
    QList<QPair<QPointer<QAbstractButton>, QString>> m_standardButtonTexts;
};

void OpenWindowTextPass::restoreButtonTextsLater()
{
    if (m_standardButtonTexts.isEmpty())
        return;
    QTimer::singleShot(0, qApp, [texts = m_standardButtonTexts] {
        for (const auto &entry : texts) {
            if (entry.first)
                entry.first->setText(entry.second);
        }
    });
}

void OpenWindowTextPass::action(QAction *a)
{
    if (!a || a->isSeparator() || m_actions.contains(a))
        return;
    m_actions.insert(a);
    const bool ownToolTip = a->toolTip() != openWindowDerivedToolTip(a->text());
    swapProperty(a, "text");
    if (ownToolTip)
        swapProperty(a, "toolTip");
    swapProperty(a, "statusTip");
}

void OpenWindowTextPass::header(QHeaderView *header)
{
    QAbstractItemModel *model = header->model();
    if (!model)
        return;
    const Qt::Orientation orientation = header->orientation();
    const int count = orientation == Qt::Horizontal ? model->columnCount(header->rootIndex())
                                                    : model->rowCount(header->rootIndex());
    for (int i = 0; i < count; ++i) {
        const QVariant value = model->headerData(i, orientation, Qt::DisplayRole);
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString old = value.toString();
        const QString fresh = convert(old);
        if (fresh != old)
            model->setHeaderData(i, orientation, fresh, Qt::DisplayRole);
    }
    header->viewport()->update();
}

void OpenWindowTextPass::items(QWidget *view)
{
    if (!view->property(OpenWindowFixedTextsProperty).toBool())
        return;
    if (auto *list = qobject_cast<QListWidget *>(view)) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            swap(view, QStringLiteral("text:%1").arg(quintptr(item)), [item] { return item->text(); },
                 [item](const QString &t) { item->setText(t); });
        }
    } else if (auto *tree = qobject_cast<QTreeWidget *>(view)) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            QTreeWidgetItem *item = *it;
            for (int c = 0; c < item->columnCount(); ++c)
                swap(view, QStringLiteral("text:%1:%2").arg(quintptr(item)).arg(c), [item, c] { return item->text(c); },
                     [item, c](const QString &t) { item->setText(c, t); });
        }
    } else if (auto *table = qobject_cast<QTableWidget *>(view)) {
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (QTableWidgetItem *item = table->item(r, c))
                    swap(view, QStringLiteral("text:%1").arg(quintptr(item)), [item] { return item->text(); },
                         [item](const QString &t) { item->setText(t); });
            }
        }
    }
}

void OpenWindowTextPass::widget(QWidget *w)
{
    m_contexts = openWindowContextsOf(w);
    for (const char *property : {"windowTitle", "toolTip", "statusTip", "whatsThis"})
        swapProperty(w, property);

    if (qobject_cast<QLabel *>(w)) {
        swapProperty(w, "text");
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        swapProperty(button, "text");
        auto *box = qobject_cast<QDialogButtonBox *>(button->parentWidget());
        if (box && box->standardButton(button) != QDialogButtonBox::NoButton && button->text() != m_lastOld)
            m_standardButtonTexts.append({QPointer<QAbstractButton>(button), button->text()});
    } else if (qobject_cast<QGroupBox *>(w)) {
        swapProperty(w, "title");
    } else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)) {
        swapProperty(w, "placeholderText");
    } else if (qobject_cast<QSpinBox *>(w) || qobject_cast<QDoubleSpinBox *>(w)) {
        for (const char *property : {"prefix", "suffix", "specialValueText"})
            swapProperty(w, property);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // An editable box holds what was typed or remembered.
        if (!combo->isEditable()) {
            for (int i = 0; i < combo->count(); ++i)
                swap(combo, QStringLiteral("itemText%1").arg(i), [combo, i] { return combo->itemText(i); },
                     [combo, i](const QString &t) { combo->setItemText(i, t); });
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            swap(tabs, QStringLiteral("tabText%1").arg(i), [tabs, i] { return tabs->tabText(i); },
                 [tabs, i](const QString &t) { tabs->setTabText(i, t); });
            swap(tabs, QStringLiteral("tabToolTip%1").arg(i), [tabs, i] { return tabs->tabToolTip(i); },
                 [tabs, i](const QString &t) { tabs->setTabToolTip(i, t); });
        }
    } else if (auto *box = qobject_cast<QToolBox *>(w)) {
        for (int i = 0; i < box->count(); ++i)
            swap(box, QStringLiteral("itemText%1").arg(i), [box, i] { return box->itemText(i); },
                 [box, i](const QString &t) { box->setItemText(i, t); });
    } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
        this->header(header);
    } else if (qobject_cast<QProgressBar *>(w)) {
        swapProperty(w, "format");
    } else if (qobject_cast<QMenu *>(w)) {
        swapProperty(w, "title");
    } else {
        items(w);
    }

    const QList<QAction *> actions = w->actions();
    for (QAction *a : actions)
        action(a);
    const QList<QAction *> owned = w->findChildren<QAction *>(Qt::FindDirectChildrenOnly);
    for (QAction *a : owned)
        action(a);
}

} // namespace

OpenWindowRetranslator::OpenWindowRetranslator(QObject *parent)
    : QObject(parent)
{
    setObjectName(QLatin1String(OpenWindowRetranslatorName));
}

void OpenWindowRetranslator::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<OpenWindowRetranslator *>(QLatin1String(OpenWindowRetranslatorName),
                                                         Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new OpenWindowRetranslator(app));
}

void OpenWindowRetranslator::markFixedTexts(QWidget *itemView)
{
    if (itemView)
        itemView->setProperty(OpenWindowFixedTextsProperty, true);
}

void OpenWindowRetranslator::retranslateWindow(QWidget *window, const QString &fromCode, const QString &toCode)
{
    if (!window || fromCode == toCode)
        return;
    OpenWindowTextPass pass(fromCode, toCode);
    pass.widget(window);
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (child->window() == window)
            pass.widget(child);
    }
    pass.restoreButtonTextsLater();
}

bool OpenWindowRetranslator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::LanguageChange || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || window->windowType() == Qt::Desktop)
        return false;
    // A window hears the change more than once (from the application and
    // from its parent); it is re-read once per language.
    const QVariant stamped = window->property(OpenWindowLanguageProperty);
    const QString from = stamped.isValid() ? stamped.toString() : UiLanguage::previous();
    const QString to = UiLanguage::current();
    if (from != to)
        retranslateWindow(window, from, to);
    window->setProperty(OpenWindowLanguageProperty, to);
    return false;
}
