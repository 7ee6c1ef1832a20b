#pragma once

#include <QWidget>

class QLabel;

// The settings page of the archivers. The backend catalogue arrives with the
// archive service; until then the page says so and applies nothing.
class ArchiveSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ArchiveSettingsWidget(QWidget *parent = nullptr);
    // Applies the chosen backends to the archiver catalogue (none yet).
    void applyToCatalog();

private:
    QLabel *m_notice = nullptr;
};
