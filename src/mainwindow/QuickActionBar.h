#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QHBoxLayout;
class QToolButton;

// The row of flat icon buttons at the top of the main window, in groups
// separated by thin lines. A line shows only while the groups on both sides
// of it show a button. The bar knows nothing of what its buttons do: the
// owner hands over handlers, the visibility predicate and the styler.
class QuickActionBar : public QWidget
{
    Q_OBJECT
public:
    struct ActionEntry
    {
        QString id;
        QToolButton *button = nullptr;
        bool configuredVisible = true;
    };
    struct Group
    {
        QList<ActionEntry> entries;
        QFrame *separator = nullptr;
    };

    explicit QuickActionBar(QWidget *parent = nullptr);

    void beginGroup();
    QToolButton *addActionButton(const QString &id, const QString &label, std::function<void()> handler);
    QToolButton *addCheckableButton(const QString &id, const QString &label, std::function<void()> handler);
    QToolButton *button(const QString &id) const { return m_buttons.value(id, nullptr); }
    static bool isEntryConfiguredVisible(const ActionEntry &entry);
    int visibleActionCount() const;
    void applyActionVisibility(const std::function<bool(const QString &id)> &predicate);
    void applyLayoutMetrics();
    void updateButtonAppearance(
        const std::function<void(QToolButton *button, const QString &id, const QString &toolTip)> &styler);

    QList<Group> groups() const { return m_groups; }
    QHBoxLayout *barLayout() const { return m_layout; }

private:
    QHBoxLayout *m_layout = nullptr;
    QList<Group> m_groups;
    QHash<QString, QToolButton *> m_buttons;
};
