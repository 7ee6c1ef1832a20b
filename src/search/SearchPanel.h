#pragma once

#include "search/SearchCriteria.h"

#include <QStringList>
#include <QWidget>

class ClockTimeEdit;
class FlowLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class SearchLocationsListWidget;

// Where the user states what to look for: name text, extensions (typed,
// from presets, shown as removable chips), a modification date and time
// range, the depth, whether folders count, and the search locations (which
// also take folders dropped from the file panels). In duplicate mode the
// criteria give way to a choice between a duplicate-file and a
// duplicate-folder search. The panel only collects a SearchCriteria and
// raises signals; it never searches itself.
class SearchPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SearchPanel(QWidget *parent = nullptr);

    void setSearchRunning(bool running);
    bool isSearchRunning() const { return m_running; }
    bool isDuplicateMode() const { return m_duplicateMode; }
    void setStatusMessage(const QString &text);
    QString statusMessage() const;
    void setDockReturnButtonVisible(bool visible);
    void setSearchText(const QString &text);
    void clearSearchRoots();
    void addSearchRootPath(const QString &path);
    void addSearchRootPaths(const QStringList &paths);
    QStringList searchRoots() const;
    QStringList chosenExtensions() const { return m_extensions; }
    void addExtensions(const QStringList &extensions);
    void focusSearchText();
    SearchCriteria collectCriteria() const;
    void updateDockReturnButtonIcon();
    void applyFilePanelLikeStyle();
    // Hooks for a start and end picture; nothing is shown yet.
    void animateSearchStart();
    void animateSearchFinished(int hitCount, bool stopped);

    static QString normalizeExtensionForDisplay(const QString &extension);
    static QString normalizeExtensionForSearch(const QString &extension);

signals:
    void searchStartRequested(const SearchCriteria &criteria);
    void searchStopRequested();
    void duplicateSearchRequested(const SearchCriteria &criteria);
    void folderMergeRequested(const SearchCriteria &criteria);
    void resultLayoutBesideRequested(bool beside);
    void dockToMainWindowRequested();

public slots:
    void onAddLocation();
    void onRemoveSelectedLocation();
    void onClearLocations();
    void onStartSearch();
    void onStopSearch();
    void onClearCriteria();
    void setDuplicateMode(bool duplicate);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslateUi();
    void updateModeUi();
    void updateDateControlsEnabled();
    void validateDateRange();
    void addExtensionFromInput();
    void refreshExtensionChips();
    void removeExtension(const QString &extension);

    QStringList m_extensions;
    bool m_running = false;
    bool m_duplicateMode = false;

    QLabel *m_heading = nullptr;
    QPushButton *m_returnButton = nullptr;
    QPushButton *m_searchModeButton = nullptr;
    QPushButton *m_duplicateModeButton = nullptr;
    QGroupBox *m_criteriaBox = nullptr;
    QGroupBox *m_duplicateBox = nullptr;
    QGroupBox *m_locationsBox = nullptr;
    QLabel *m_textLabel = nullptr;
    QLineEdit *m_textEdit = nullptr;
    QLabel *m_extLabel = nullptr;
    QLineEdit *m_extEdit = nullptr;
    QPushButton *m_addExtButton = nullptr;
    QLabel *m_extListLabel = nullptr;
    QWidget *m_chipArea = nullptr;
    FlowLayout *m_chipLayout = nullptr;
    QLabel *m_presetLabel = nullptr;
    QList<QPushButton *> m_presetButtons;
    QCheckBox *m_dateFilter = nullptr;
    QLabel *m_dateFromLabel = nullptr;
    QLabel *m_dateToLabel = nullptr;
    QDateEdit *m_dateFrom = nullptr;
    QDateEdit *m_dateTo = nullptr;
    QLabel *m_timeRangeLabel = nullptr;
    QComboBox *m_timeRange = nullptr;
    QLabel *m_timeFromLabel = nullptr;
    QLabel *m_timeToLabel = nullptr;
    ClockTimeEdit *m_timeFrom = nullptr;
    ClockTimeEdit *m_timeTo = nullptr;
    QLabel *m_depthLabel = nullptr;
    QComboBox *m_depth = nullptr;
    QCheckBox *m_includeFolders = nullptr;
    QLabel *m_duplicateTargetLabel = nullptr;
    QRadioButton *m_duplicateFiles = nullptr;
    QRadioButton *m_duplicateFolders = nullptr;
    SearchLocationsListWidget *m_locations = nullptr;
    QPushButton *m_addLocationButton = nullptr;
    QPushButton *m_removeLocationButton = nullptr;
    QPushButton *m_clearLocationsButton = nullptr;
    QWidget *m_resultPositionRow = nullptr;
    QLabel *m_resultPositionLabel = nullptr;
    QRadioButton *m_resultBelow = nullptr;
    QRadioButton *m_resultBeside = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    bool m_statusIdle = true;
};
