#pragma once

#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferOperation.h"

#include <QDialog>
#include <QJsonArray>
#include <QStringList>

class DestinationEndpointWidget;
class QComboBox;
class QLabel;
class QRadioButton;
class SortRuleRepository;
class SortRuleSetSelectionWidget;

// Asks how the files of some folders are to be distributed by the sort
// rules: destination, copy or move, what to do with a file of the same name,
// and which rule sets apply. It validates on OK and remembers the conflict
// policy; the caller reads the answers and builds the reservation.
class FolderSortReservationDialog : public QDialog
{
    Q_OBJECT
public:
    FolderSortReservationDialog(int fileCount, const QString &initialDestination, TransferOperation operation,
                                QWidget *parent = nullptr);

    void setSummaryText(const QString &text);
    void setSourceEndpoint(const FileEndpointId &source, bool moveAllowed, const QString &sourceText);
    void setInitialDestination(const FileEndpointId &destination);

    TransferOperation operation() const;
    TransferConflictPolicy conflictPolicy() const;
    QStringList selectedRuleSetIds() const;
    FileEndpointId destinationEndpoint() const;
    QString destinationDisplayLabel() const;

    // Validates the answers; a refusal tells the user why and keeps the
    // dialog open. On success the conflict policy is stored.
    bool tryAccept();

private slots:
    void onDestinationChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateOperationAvailability();
    bool destinationRequiresRules() const;
    void captureRuleSnapshot();
    void refuse(const QString &text);

    QRadioButton *copyRadio = nullptr;
    QRadioButton *moveRadio = nullptr;
    QComboBox *conflictCombo = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *sourceLabel = nullptr;
    SortRuleSetSelectionWidget *ruleSetWidget = nullptr;
    SortRuleRepository *ruleRepository = nullptr;
    DestinationEndpointWidget *destinationWidget = nullptr;
    FileEndpointId sourceEndpoint;
    bool sourceMoveAllowed = true;
    QJsonArray ruleSetsSnapshot;
    QJsonArray dictionariesSnapshot;
};
