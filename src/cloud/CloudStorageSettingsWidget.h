#pragma once

#include "cloud/CloudStorageTypes.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The cloud-storage settings page hosted by the settings dialog: searches for
// cloud roots (on the global thread pool), lists every root found now or
// before, and lets the user choose which roots and whether the cloud category
// appear in the sidebar. Everything is read and written through
// CloudStoragePreferences; choices are written by applyToStore().
class CloudStorageSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CloudStorageSettingsWidget(QWidget *parent = nullptr);

    // Writes the page's choices; the settings dialog calls it on OK and Apply.
    void applyToStore();
    // Printed by the build information; answers 1 in every build that has the page.
    static int featureMarker() { return 1; }

private:
    void startSearch();
    void showCatalog(const QList<CloudStorageRoot> &detected, bool afterSearch);
    void reloadFromStore();

    QLabel *m_intro = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_rescanButton = nullptr;
    QLabel *m_status = nullptr;
    QTreeWidget *m_list = nullptr;
    QCheckBox *m_sidebarVisible = nullptr;
    bool m_searching = false;
};
