#pragma once

#include "reservations/SortConfirmationItem.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/TransferOperation.h"

#include <QDialog>
#include <QHash>
#include <QList>

class QButtonGroup;
class QComboBox;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// The file-by-file confirmation of a planned distribution: the tasks grouped
// by destination folder, a three-way choice per file, a bulk choice per
// folder and one copy-or-move choice for the whole run. Touches no file.
class SortConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SortConfirmationDialog(const QList<TransferTask> &tasks, QWidget *parent = nullptr);

    // One item per file, in the order of the tasks handed to the constructor.
    QList<SortConfirmationItem> items() const;
    TransferOperation operation() const;

private:
    struct RowWidgets
    {
        QTreeWidgetItem *item = nullptr;
        QButtonGroup *buttonGroup = nullptr;
        QRadioButton *executeRadio = nullptr;
        QRadioButton *keepRadio = nullptr;
        QRadioButton *deleteRadio = nullptr;
        TransferTask task;
    };

    void setupUi();
    void applyBulkChoice(QTreeWidgetItem *folderRow, QComboBox *combo, int index);

    QList<TransferTask> tasks;
    QTreeWidget *tree = nullptr;
    QRadioButton *copyRadio = nullptr;
    QRadioButton *moveRadio = nullptr;
    // Creation order is kept by the list; the hash finds a row by its item.
    QList<RowWidgets> rowWidgets;
    QHash<QTreeWidgetItem *, qsizetype> rowIndexByItem;
};
