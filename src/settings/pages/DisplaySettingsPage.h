#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

class MarqueeSettingsSection;
class QCheckBox;
class QGroupBox;
struct SettingsFormValues;

// "表示": the quick-action bar (shown at all, and which actions it shows,
// grouped), then the marquee board section.
class DisplaySettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit DisplaySettingsPage(QWidget *parent = nullptr);

    void fill(SettingsFormValues &values) const;
    void updateToolbarDependentControls();

    QCheckBox *toolbarVisibleCheck() const { return m_toolbarVisible; }
    const QHash<QString, QCheckBox *> &quickActionChecks() const { return m_quickActionChecks; }
    const QList<QGroupBox *> &quickActionGroupBoxes() const { return m_quickActionGroups; }
    MarqueeSettingsSection *marqueeSection() const { return m_marquee; }

private:
    QCheckBox *m_toolbarVisible = nullptr;
    QHash<QString, QCheckBox *> m_quickActionChecks;
    QList<QGroupBox *> m_quickActionGroups;
    MarqueeSettingsSection *m_marquee = nullptr;
};
