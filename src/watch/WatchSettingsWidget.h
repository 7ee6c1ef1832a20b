#pragma once

#include <QWidget>

class QLabel;

// The settings page of the folder watch. The watch profiles arrive with the
// folder-watch service; until then the page says so and stores nothing.
class WatchSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WatchSettingsWidget(QWidget *parent = nullptr);
    // Stores the watch profiles; there are none to store in this build.
    bool saveToStore();

private:
    QLabel *m_notice = nullptr;
};
