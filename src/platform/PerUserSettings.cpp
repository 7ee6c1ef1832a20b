#include "platform/PerUserSettings.h"

#include <QSettings>

namespace {
QSettings::Status syncStatus(QSettings &s)
{
    s.sync();
    return s.status();
}
} // namespace

QVariant PerUserSettings::value(const QString &key, const QVariant &defaultValue)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"),
                QStringLiteral("Pelmora"));
    return s.value(key, defaultValue);
}

bool PerUserSettings::setValue(const QString &key, const QVariant &value)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"),
                QStringLiteral("Pelmora"));
    s.setValue(key, value);
    return syncStatus(s) == QSettings::NoError;
}

QStringList PerUserSettings::allKeys()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"),
                QStringLiteral("Pelmora"));
    return s.allKeys();
}
