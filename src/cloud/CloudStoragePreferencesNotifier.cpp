#include "cloud/CloudStoragePreferencesNotifier.h"

CloudStoragePreferencesNotifier *CloudStoragePreferencesNotifier::instance()
{
    static CloudStoragePreferencesNotifier notifier;
    return &notifier;
}
