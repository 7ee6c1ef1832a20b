#pragma once

#include <QObject>

// Tells listeners (the drive sidebar) that the cloud visibility settings changed.
class CloudStoragePreferencesNotifier : public QObject
{
    Q_OBJECT
public:
    static CloudStoragePreferencesNotifier *instance();

signals:
    void changed();

private:
    CloudStoragePreferencesNotifier() = default;
};
