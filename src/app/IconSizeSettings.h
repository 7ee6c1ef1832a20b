#pragma once

#include "app/IconSizeConfig.h"

#include <QObject>
#include <QSize>

// The user's icon and button sizes, kept under "ui/iconSizes/". Every view
// reads current() when it lays itself out and re-applies on sizesChanged.
class IconSizeSettings : public QObject
{
    Q_OBJECT
public:
    static IconSizeSettings *instance();

    static IconSizeConfig defaults();
    static IconSizeConfig sanitize(IconSizeConfig config);

    const IconSizeConfig &current() const { return m_current; }
    void setCurrent(const IconSizeConfig &config, bool persist);
    void load();
    void save() const;
    void resetToDefaults(bool persist);

    static int paddingFor(int iconSize, int buttonSize);
    static int spacingForButton(int buttonSize);
    static int sidebarRowHeight(int iconSize);
    static QSize fileGridCell(int iconSize);

signals:
    void sizesChanged(const IconSizeConfig &sizes);

private:
    IconSizeSettings() = default;
    IconSizeConfig m_current;
};
