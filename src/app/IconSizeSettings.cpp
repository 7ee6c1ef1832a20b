#include "app/IconSizeSettings.h"

#include "app/AppSettingsStore.h"

#include <QtMath>

namespace {
struct KeySpec
{
    const char *key;
    int IconSizeConfig::*field;
    int minimum;
    int maximum;
};

// Field order; the bounds apply to values read from the store.
const KeySpec Keys[] = {
    {"ui/iconSizes/mainToolbar/icon", &IconSizeConfig::mainToolbarIcon, 16, 64},
    {"ui/iconSizes/mainToolbar/button", &IconSizeConfig::mainToolbarButton, 20, 80},
    {"ui/iconSizes/fileToolbar/icon", &IconSizeConfig::fileToolbarIcon, 16, 48},
    {"ui/iconSizes/fileToolbar/button", &IconSizeConfig::fileToolbarButton, 20, 72},
    {"ui/iconSizes/sidebar/icon", &IconSizeConfig::sidebarIcon, 12, 48},
    {"ui/iconSizes/fileItems/list", &IconSizeConfig::fileListIcon, 12, 48},
    {"ui/iconSizes/fileItems/grid", &IconSizeConfig::fileGridIcon, 24, 128},
};

int readInt(const QString &key, int defaultValue, int minimum, int maximum)
{
    const int value = AppSettingsStore::value(key, defaultValue).toInt();
    return qMax(minimum, qMin(maximum, value));
}
} // namespace

IconSizeSettings *IconSizeSettings::instance()
{
    static IconSizeSettings settings;
    return &settings;
}

IconSizeConfig IconSizeSettings::defaults()
{
    return IconSizeConfig{};
}

IconSizeConfig IconSizeSettings::sanitize(IconSizeConfig c)
{
    c.mainToolbarIcon = qBound(16, c.mainToolbarIcon, 64);
    c.mainToolbarButton = qMax(qMin(c.mainToolbarButton, 80), c.mainToolbarIcon + 4);
    c.fileToolbarIcon = qBound(16, c.fileToolbarIcon, 48);
    c.fileToolbarButton = qMax(qMin(c.fileToolbarButton, 72), c.fileToolbarIcon + 4);
    c.sidebarIcon = qBound(12, c.sidebarIcon, 48);
    c.fileListIcon = qBound(12, c.fileListIcon, 48);
    c.fileGridIcon = qBound(24, c.fileGridIcon, 128);
    return c;
}

void IconSizeSettings::setCurrent(const IconSizeConfig &config, bool persist)
{
    const IconSizeConfig sanitized = sanitize(config);
    const bool changed = !(sanitized == m_current);
    m_current = sanitized;
    if (persist)
        save();
    if (changed)
        emit sizesChanged(m_current);
}

void IconSizeSettings::load()
{
    AppSettingsStore::ensureInitialized();
    const IconSizeConfig fallback = defaults();
    IconSizeConfig loaded;
    for (const KeySpec &spec : Keys)
        loaded.*spec.field = readInt(QString::fromLatin1(spec.key), fallback.*spec.field, spec.minimum, spec.maximum);
    setCurrent(loaded, false);
}

void IconSizeSettings::save() const
{
    AppSettingsStore::ensureInitialized();
    for (const KeySpec &spec : Keys)
        AppSettingsStore::setValue(QString::fromLatin1(spec.key), m_current.*spec.field);
    AppSettingsStore::save();
}

void IconSizeSettings::resetToDefaults(bool persist)
{
    setCurrent(defaults(), persist);
}

int IconSizeSettings::paddingFor(int iconSize, int buttonSize)
{
    const int d = qMax(buttonSize, iconSize) - iconSize;
    return qBound(1, d / 2, 4);
}

int IconSizeSettings::spacingForButton(int buttonSize)
{
    return qBound(2, qRound(buttonSize * 0.11), 8);
}

int IconSizeSettings::sidebarRowHeight(int iconSize)
{
    return qMax(iconSize + 8, 24);
}

QSize IconSizeSettings::fileGridCell(int iconSize)
{
    return QSize(qMax(qRound(iconSize * 3.33), iconSize + 64), qMax(qRound(iconSize * 2.78), iconSize + 44));
}
