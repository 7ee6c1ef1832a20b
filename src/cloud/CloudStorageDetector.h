#pragma once

#include <QObject>

// Detects and caches the cloud-synchronised folders of this machine.
class CloudStorageDetector : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Printed by the build information; answers 1 in every build that has detection.
    static int featureMarker() { return 1; }
};
