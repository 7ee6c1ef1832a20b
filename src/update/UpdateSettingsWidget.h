#pragma once

#include <QWidget>

class QLabel;

// The settings page of the updater. Release checks arrive with the updater;
// until then the page says so and stores nothing.
class UpdateSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateSettingsWidget(QWidget *parent = nullptr);
    // Refreshes the line about the last check (there is none yet).
    void reloadLastCheck();
    // Stores the update choices (none yet).
    void saveToStore();

signals:
    void checkNowRequested();

private:
    QLabel *m_notice = nullptr;
};
