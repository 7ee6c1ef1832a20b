#include "dialogs/FolderSortReservationDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/ui/DestinationEndpointWidget.h"
#include "reservations/TransferPreferences.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"
#include "sortrules/SortRuleSnapshot.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

FolderSortReservationDialog::FolderSortReservationDialog(int fileCount, const QString &initialDestination,
                                                         TransferOperation operation, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FolderSortReservationDialog"));
    setWindowTitle(tr("フォルダ内ファイルの振り分け"));
    setModal(true);
    auto *mainLayout = new QVBoxLayout(this);

    summaryLabel = new QLabel(tr("対象ファイル: %1 件").arg(fileCount), this);
    summaryLabel->setWordWrap(true);
    mainLayout->addWidget(summaryLabel);
    sourceLabel = new QLabel(this);
    sourceLabel->setWordWrap(true);
    sourceLabel->hide();
    mainLayout->addWidget(sourceLabel);

    auto *destinationBox = new QGroupBox(tr("転送先"), this);
    auto *destinationLayout = new QVBoxLayout(destinationBox);
    destinationWidget = new DestinationEndpointWidget(destinationBox);
    destinationLayout->addWidget(destinationWidget);
    if (!initialDestination.trimmed().isEmpty() && !FileEndpointId::isLanEncoded(initialDestination))
        destinationWidget->setDestination(FileEndpointId::local(initialDestination));
    connect(destinationWidget, &DestinationEndpointWidget::destinationChanged, this,
            &FolderSortReservationDialog::onDestinationChanged);
    mainLayout->addWidget(destinationBox);

    auto *operationBox = new QGroupBox(tr("コピー/移動"), this);
    auto *operationLayout = new QVBoxLayout(operationBox);
    copyRadio = new QRadioButton(tr("コピー"), operationBox);
    moveRadio = new QRadioButton(tr("移動"), operationBox);
    operationLayout->addWidget(copyRadio);
    operationLayout->addWidget(moveRadio);
    (operation == TransferOperation::Move ? moveRadio : copyRadio)->setChecked(true);
    mainLayout->addWidget(operationBox);

    auto *conflictBox = new QGroupBox(tr("同名ファイルがある場合"), this);
    auto *conflictLayout = new QVBoxLayout(conflictBox);
    conflictCombo = new QComboBox(conflictBox);
    conflictCombo->setObjectName(QStringLiteral("conflictCombo"));
    conflictCombo->addItem(tr("転送しない"), QStringLiteral("skip"));
    conflictCombo->addItem(tr("名前を変更して転送"), QStringLiteral("autoRename"));
    conflictCombo->addItem(tr("上書き"), QStringLiteral("overwrite"));
    QString lastId = QStringLiteral("skip");
    switch (loadLastOrDefaultTransferConflictPolicy()) {
    case TransferConflictPolicy::AutoRename:
        lastId = QStringLiteral("autoRename");
        break;
    case TransferConflictPolicy::Overwrite:
        lastId = QStringLiteral("overwrite");
        break;
    default:
        break;
    }
    conflictCombo->setCurrentIndex(qMax(0, conflictCombo->findData(lastId)));
    conflictLayout->addWidget(conflictCombo);
    mainLayout->addWidget(conflictBox);

    auto *rulesBox = new QGroupBox(tr("振り分けルール"), this);
    auto *rulesLayout = new QVBoxLayout(rulesBox);
    ruleRepository = new SortRuleRepository(this);
    ruleRepository->load();
    ruleSetWidget = new SortRuleSetSelectionWidget(rulesBox);
    ruleSetWidget->setRepository(ruleRepository);
    rulesLayout->addWidget(ruleSetWidget);
    mainLayout->addWidget(rulesBox, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("転送予約へ追加"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (tryAccept())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    mainLayout->addWidget(buttons);

    updateOperationAvailability();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(680, 580), QSize(560, 400));
}

void FolderSortReservationDialog::setSummaryText(const QString &text)
{
    summaryLabel->setText(text);
}

void FolderSortReservationDialog::setSourceEndpoint(const FileEndpointId &source, bool moveAllowed,
                                                    const QString &sourceText)
{
    sourceEndpoint = source;
    sourceMoveAllowed = moveAllowed;
    sourceLabel->setText(tr("転送元: %1").arg(sourceText));
    sourceLabel->setVisible(!sourceText.trimmed().isEmpty());
    updateOperationAvailability();
}

void FolderSortReservationDialog::setInitialDestination(const FileEndpointId &destination)
{
    if (destination.isValid())
        destinationWidget->setDestination(destination);
    updateOperationAvailability();
}

TransferOperation FolderSortReservationDialog::operation() const
{
    return moveRadio->isChecked() ? TransferOperation::Move : TransferOperation::Copy;
}

TransferConflictPolicy FolderSortReservationDialog::conflictPolicy() const
{
    const QString id = conflictCombo->currentData().toString().trimmed().toLower();
    if (id == QLatin1String("autorename") || id == QLatin1String("auto_rename") || id == QLatin1String("auto-rename")
        || id == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (id == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

QStringList FolderSortReservationDialog::selectedRuleSetIds() const
{
    return ruleSetWidget->selectedRuleSetIds();
}

FileEndpointId FolderSortReservationDialog::destinationEndpoint() const
{
    return destinationWidget->destination();
}

QString FolderSortReservationDialog::destinationDisplayLabel() const
{
    const FileEndpointId destination = destinationEndpoint();
    if (destination.isLocal())
        return tr("このPC / %1").arg(QDir::toNativeSeparators(destination.path));
    return destinationWidget->displayLabel();
}

void FolderSortReservationDialog::onDestinationChanged()
{
    updateOperationAvailability();
}

void FolderSortReservationDialog::updateOperationAvailability()
{
    const FileEndpointId destination = destinationEndpoint();
    const bool usable = destination.isLocal() || (destination.isLan() && !destination.shareId.isEmpty());
    copyRadio->setEnabled(usable);
    moveRadio->setEnabled(usable && sourceMoveAllowed);
    if (!copyRadio->isEnabled() && !moveRadio->isEnabled())
        return;
    if (moveRadio->isChecked() && !moveRadio->isEnabled())
        copyRadio->setChecked(true);
    else if (!moveRadio->isChecked() && !copyRadio->isEnabled() && moveRadio->isEnabled())
        moveRadio->setChecked(true);
}

bool FolderSortReservationDialog::destinationRequiresRules() const
{
    return sourceEndpoint.isLan() || destinationEndpoint().isLan();
}

void FolderSortReservationDialog::captureRuleSnapshot()
{
    ruleSetsSnapshot = QJsonArray();
    dictionariesSnapshot = QJsonArray();
    SortRuleSnapshot::capture(ruleRepository, selectedRuleSetIds(), &ruleSetsSnapshot, &dictionariesSnapshot);
}

void FolderSortReservationDialog::refuse(const QString &text)
{
    QMessageBox box(QMessageBox::Information, tr("振り分け"), text, QMessageBox::Ok, this);
    box.exec();
}

bool FolderSortReservationDialog::tryAccept()
{
    const FileEndpointId destination = destinationEndpoint();
    if (!destination.isValid()) {
        refuse(tr("転送先フォルダを指定してください。"));
        return false;
    }
    if (destination.isLan() && !copyRadio->isEnabled() && !moveRadio->isEnabled()) {
        refuse(tr("この共有は読み取り専用です"));
        return false;
    }
    if (destinationRequiresRules()) {
        if (selectedRuleSetIds().isEmpty()) {
            refuse(tr("振り分けルールを1つ以上選んでください。相手PCの設定は使いません。"));
            return false;
        }
        captureRuleSnapshot();
        if (ruleSetsSnapshot.isEmpty()) {
            refuse(tr("振り分け条件を取得できませんでした。"));
            return false;
        }
    } else {
        captureRuleSnapshot();
    }
    persistLastTransferConflictPolicy(conflictPolicy());
    return true;
}

void FolderSortReservationDialog::closeEvent(QCloseEvent *event)
{
    DialogSizeHelper::saveSize(objectName().toUtf8(), size());
    QDialog::closeEvent(event);
}
