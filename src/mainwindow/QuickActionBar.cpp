#include "mainwindow/QuickActionBar.h"

#include "app/IconSizeSettings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

QuickActionBar::QuickActionBar(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(IconSizeSettings::spacingForButton(IconSizeSettings::instance()->current().mainToolbarButton));
}

void QuickActionBar::beginGroup()
{
    if (!m_groups.isEmpty()) {
        auto *separator = new QFrame(this);
        separator->setObjectName(QStringLiteral("TopToolbarSeparator"));
        separator->setFrameShape(QFrame::VLine);
        separator->setFrameShadow(QFrame::Sunken);
        separator->setFixedWidth(1);
        separator->setFixedHeight(IconSizeSettings::instance()->current().mainToolbarIcon);
        m_layout->addWidget(separator);
        m_groups.last().separator = separator;
    }
    m_groups.append(Group());
}

QToolButton *QuickActionBar::addActionButton(const QString &id, const QString &label, std::function<void()> handler)
{
    if (m_groups.isEmpty())
        beginGroup();
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("QuickAction_%1").arg(id));
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [handler = std::move(handler)]() {
        if (handler)
            handler();
    });
    m_groups.last().entries.append({id, button, true});
    m_buttons.insert(id, button);
    m_layout->addWidget(button);
    return button;
}

QToolButton *QuickActionBar::addCheckableButton(const QString &id, const QString &label, std::function<void()> handler)
{
    QToolButton *button = addActionButton(id, label, std::move(handler));
    button->setCheckable(true);
    return button;
}

bool QuickActionBar::isEntryConfiguredVisible(const ActionEntry &entry)
{
    return entry.button && entry.configuredVisible;
}

int QuickActionBar::visibleActionCount() const
{
    int count = 0;
    for (const Group &group : m_groups) {
        for (const ActionEntry &entry : group.entries)
            count += isEntryConfiguredVisible(entry) ? 1 : 0;
    }
    return count;
}

namespace {
bool quickGroupShowsAButton(const QuickActionBar::Group &group)
{
    for (const QuickActionBar::ActionEntry &entry : group.entries) {
        if (QuickActionBar::isEntryConfiguredVisible(entry))
            return true;
    }
    return false;
}
} // namespace

void QuickActionBar::applyActionVisibility(const std::function<bool(const QString &id)> &predicate)
{
    for (Group &group : m_groups) {
        for (ActionEntry &entry : group.entries) {
            const bool visible = predicate ? predicate(entry.id) : true;
            entry.configuredVisible = visible;
            if (entry.button)
                entry.button->setVisible(visible);
        }
    }
    for (int k = 0; k < m_groups.size(); ++k) {
        if (QFrame *separator = m_groups.at(k).separator) {
            const bool next = k + 1 < m_groups.size() && quickGroupShowsAButton(m_groups.at(k + 1));
            separator->setVisible(quickGroupShowsAButton(m_groups.at(k)) && next);
        }
    }
}

void QuickActionBar::applyLayoutMetrics()
{
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    const int padding = IconSizeSettings::paddingFor(sizes.mainToolbarIcon, sizes.mainToolbarButton);
    m_layout->setContentsMargins(0, padding, 0, padding);
    m_layout->setSpacing(IconSizeSettings::spacingForButton(sizes.mainToolbarButton));
    for (const Group &group : m_groups) {
        if (group.separator)
            group.separator->setFixedHeight(sizes.mainToolbarIcon);
    }
}

void QuickActionBar::updateButtonAppearance(
    const std::function<void(QToolButton *button, const QString &id, const QString &toolTip)> &styler)
{
    if (!styler)
        return;
    for (const Group &group : m_groups) {
        for (const ActionEntry &entry : group.entries) {
            if (entry.button)
                styler(entry.button, entry.id, entry.button->toolTip());
        }
    }
}
