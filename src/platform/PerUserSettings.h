#pragma once

#include <QStringList>
#include <QVariant>

// The per-user settings store that Windows keeps in the registry under
// Software\Pelmora\Pelmora. Here it is QSettings in the native format with
// organisation and application "Pelmora", whatever names the running
// application object carries (the recording-event helper sets none).
class PerUserSettings
{
public:
    static QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
    static bool setValue(const QString &key, const QVariant &value);
    static QStringList allKeys();
};
