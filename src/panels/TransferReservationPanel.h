#pragma once

#include "reservations/TransferPostAction.h"
#include "reservations/TransferReservationItem.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class SortRuleRepository;
class SortRuleSetSelectionWidget;
class TransferReservationStore;

// The list of queued transfer and distribution jobs beside the panels: the
// rows with their rule check boxes, the detail editor of the current row,
// the commands and the execution view of a reservation run.
//
// Edits are written to the store in place and address their reservation by
// its store identity, so an edit never lands on another reservation when the
// list has shrunk meanwhile. While a transfer, planning or reservation run is
// under way the row check boxes are locked.
class TransferReservationPanel : public QWidget
{
    Q_OBJECT
public:
    TransferReservationPanel(TransferReservationStore *store, SortRuleRepository *repository,
                             QWidget *parent = nullptr);

    void setPlanningStatus(const QString &text);
    void setDockReturnButtonVisible(bool visible);
    void setPostAction(TransferPostAction action);
    TransferPostAction postAction() const;
    void setTransferRunning(bool running);
    bool isTransferRunning() const { return transferRunning; }
    void beginExecution(const QList<TransferReservationItem> &items);
    void endExecution();
    void refreshReservationDetail();
    void selectRuleSetId(const QString &id);

    int currentReservationIndex() const;

signals:
    void dockToMainWindowRequested();
    void executeRequested(TransferPostAction postAction);
    void logLineAppended(const QString &line);
    void emergencyStopRequested();
    void openSortRuleSettingsRequested();
    void openSubfolderDictionaryRequested();

public slots:
    void refreshList();
    void onRemoveSelected();
    void onClearAll();
    void onExecute();
    void onReservationItemChanged(QListWidgetItem *item);
    void onReservationSelectionChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildDetailGroup();
    // Remembers a fixed text of a label, button or group box so that a
    // language switch can set it again.
    template <typename W>
    W *withFixedText(W *widget, const char *source);
    void retranslateUi();
    void setExecutionUiActive(bool active);
    void updateDockReturnButtonIcon();
    void updateRowCheckability();
    QString rowText(int index, const TransferReservationItem &item) const;
    bool commitReservationItemChange(int index, const TransferReservationItem &item);
    void ensureDefaultRuleSetsForItem(TransferReservationItem &item) const;

    void updateDetailPanel();
    TransferReservationItem currentItem() const;
    void refreshDetailRuleSetList();
    void syncDetailOperationToStore();
    void syncDetailConflictPolicyToStore();
    void syncDetailRuleSetsToStore();
    void changeDestination();

    QPointer<TransferReservationStore> store;
    QPointer<SortRuleRepository> ruleRepository;

    QLabel *headingLabel = nullptr;
    QPushButton *dockReturnButton = nullptr;
    QLabel *planningStatusLabel = nullptr;
    QListWidget *list = nullptr;
    QGroupBox *detailGroup = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *clearButton = nullptr;
    QComboBox *postActionCombo = nullptr;
    QPushButton *executeButton = nullptr;
    QPushButton *emergencyStopButton = nullptr;
    QLabel *percentLabel = nullptr;

    QLabel *detailSummary = nullptr;
    QRadioButton *detailCopyRadio = nullptr;
    QRadioButton *detailMoveRadio = nullptr;
    QComboBox *detailConflictCombo = nullptr;
    QPlainTextEdit *detailSources = nullptr;
    SortRuleSetSelectionWidget *detailRuleSets = nullptr;
    QToolButton *ruleSettingsButton = nullptr;
    QPushButton *destinationButton = nullptr;

    QList<QPair<QPointer<QWidget>, const char *>> fixedTexts;
    QList<QPair<QPointer<QAction>, const char *>> fixedActions;

    bool transferRunning = false;
    bool executionViewActive = false;
    bool refreshingList = false;
    bool updatingDetail = false;
};
