#pragma once

#include <QWidget>

class QLabel;

// The settings page of the LAN collection. Its profiles arrive with the
// collection service; until then the page says so and stores nothing.
class CollectionSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionSettingsWidget(QWidget *parent = nullptr);
    void loadFromStore();
    // Stores the collection profiles; there are none to store in this build.
    bool saveToStore();

private:
    QLabel *m_notice = nullptr;
};
