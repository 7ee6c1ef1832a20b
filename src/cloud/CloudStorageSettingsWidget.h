#pragma once

#include <QWidget>

// The cloud-storage settings page hosted by the settings dialog.
class CloudStorageSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Printed by the build information; answers 1 in every build that has the page.
    static int featureMarker() { return 1; }
};
