#include "panels/TransferReservationPanel.h"

#include "app/IconLocation.h"
#include "app/ThemeManager.h"
#include "app/UiText.h"
#include "lan/ui/DestinationEndpointWidget.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QStringList ruleNamesForItem(SortRuleRepository *repository, const TransferReservationItem &item)
{
    QStringList names;
    if (!repository)
        return names;
    for (const QString &id : item.selectedRuleSetIds) {
        const QString name = repository->ruleSetById(id).name;
        names.append(name.isEmpty() ? id : name);
    }
    return names;
}

TransferConflictPolicy conflictPolicyFromData(const QVariant &data)
{
    const QString id = data.toString().trimmed().toLower();
    if (id == QLatin1String("autorename") || id == QLatin1String("auto_rename") || id == QLatin1String("auto-rename")
        || id == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (id == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

QString conflictPolicyData(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename:
        return QStringLiteral("autoRename");
    case TransferConflictPolicy::Overwrite:
        return QStringLiteral("overwrite");
    default:
        return QStringLiteral("skip");
    }
}

QString conflictPolicyText(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename:
        return uiText("名前を変更して転送");
    case TransferConflictPolicy::Overwrite:
        return uiText("上書き");
    default:
        return uiText("転送しない");
    }
}

constexpr int ReservationIndexRole = Qt::UserRole;

} // namespace

template <typename W>
W *TransferReservationPanel::withFixedText(W *widget, const char *source)
{
    fixedTexts.append({widget, source});
    return widget;
}

TransferReservationPanel::TransferReservationPanel(TransferReservationStore *store, SortRuleRepository *repository,
                                                   QWidget *parent)
    : QWidget(parent)
    , store(store)
    , ruleRepository(repository)
{
    setObjectName(QStringLiteral("TransferReservationPanel"));
    ThemeManager *theme = ThemeManager::instance();
    theme->applyWidgetStyleSheet(this, QStringLiteral("transfer_reservation"));
    connect(theme, &ThemeManager::themeChanged, this, [this] {
        ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("transfer_reservation"));
        updateDockReturnButtonIcon();
    });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);

    headingLabel = withFixedText(new QLabel(this), QT_TR_NOOP("転送予約"));
    headingLabel->setObjectName(QStringLiteral("TransferReservationHeading"));
    headingLabel->setAlignment(Qt::AlignCenter);
    root->addWidget(headingLabel);

    dockReturnButton = new QPushButton(this);
    dockReturnButton->setObjectName(QStringLiteral("TransferReservationDockReturnButton"));
    dockReturnButton->hide();
    root->addWidget(dockReturnButton, 0, Qt::AlignHCenter);

    auto *description = withFixedText(new QLabel(this),
                                      QT_TR_NOOP("貼付モードで「転送予約に追加」を選んで貼り付けた項目をまとめて実行します。"));
    description->setWordWrap(true);
    root->addWidget(description);

    planningStatusLabel = new QLabel(this);
    planningStatusLabel->setObjectName(QStringLiteral("TransferReservationPlanningStatus"));
    planningStatusLabel->setAlignment(Qt::AlignCenter);
    planningStatusLabel->setWordWrap(true);
    planningStatusLabel->hide();
    root->addWidget(planningStatusLabel);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("TransferReservationList"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    root->addWidget(list, 1);

    detailGroup = withFixedText(new QGroupBox(this), QT_TR_NOOP("詳細"));
    detailGroup->setObjectName(QStringLiteral("TransferReservationDetailGroup"));
    root->addWidget(detailGroup);
    buildDetailGroup();

    auto *editRow = new QHBoxLayout;
    removeButton = withFixedText(new QPushButton(this), QT_TR_NOOP("削除"));
    removeButton->setObjectName(QStringLiteral("TransferReservationRemove"));
    clearButton = withFixedText(new QPushButton(this), QT_TR_NOOP("全クリア"));
    clearButton->setObjectName(QStringLiteral("TransferReservationClear"));
    editRow->addWidget(removeButton);
    editRow->addWidget(clearButton);
    root->addLayout(editRow);

    auto *postRow = new QHBoxLayout;
    postRow->addWidget(withFixedText(new QLabel(this), QT_TR_NOOP("終了時の動作")));
    postActionCombo = new QComboBox(this);
    postActionCombo->setObjectName(QStringLiteral("TransferReservationPostActionCombo"));
    for (TransferPostAction action : {TransferPostAction::None, TransferPostAction::CloseWindow,
                                      TransferPostAction::Sleep, TransferPostAction::Shutdown,
                                      TransferPostAction::ExitApp})
        postActionCombo->addItem(transferPostActionLabel(action), static_cast<int>(action));
    const int defaultIndex = postActionCombo->findData(static_cast<int>(loadDefaultTransferPostAction()));
    if (defaultIndex >= 0)
        postActionCombo->setCurrentIndex(defaultIndex);
    postRow->addWidget(postActionCombo, 1);
    root->addLayout(postRow);

    executeButton = withFixedText(new QPushButton(this), QT_TR_NOOP("一括実行"));
    executeButton->setObjectName(QStringLiteral("TransferReservationExecute"));
    root->addWidget(executeButton);

    emergencyStopButton = withFixedText(new QPushButton(this), QT_TR_NOOP("緊急停止"));
    emergencyStopButton->setObjectName(QStringLiteral("DangerButton"));
    emergencyStopButton->hide();
    root->addWidget(emergencyStopButton);

    percentLabel = new QLabel(QStringLiteral("0%"), this);
    percentLabel->setObjectName(QStringLiteral("TransferReservationPercent"));
    percentLabel->setAlignment(Qt::AlignCenter);
    root->addWidget(percentLabel);

    connect(dockReturnButton, &QPushButton::clicked, this, &TransferReservationPanel::dockToMainWindowRequested);
    connect(list, &QListWidget::itemChanged, this, &TransferReservationPanel::onReservationItemChanged);
    connect(list, &QListWidget::currentRowChanged, this, &TransferReservationPanel::onReservationSelectionChanged);
    connect(removeButton, &QPushButton::clicked, this, &TransferReservationPanel::onRemoveSelected);
    connect(clearButton, &QPushButton::clicked, this, &TransferReservationPanel::onClearAll);
    connect(executeButton, &QPushButton::clicked, this, &TransferReservationPanel::onExecute);
    connect(emergencyStopButton, &QPushButton::clicked, this, [this] {
        emergencyStopButton->setEnabled(false);
        emit logLineAppended(tr("緊急停止を要求しました..."));
        emit emergencyStopRequested();
    });
    connect(postActionCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            persistTransferPostAction(static_cast<TransferPostAction>(postActionCombo->itemData(index).toInt()));
    });

    updateDockReturnButtonIcon();
    retranslateUi();

    if (store) {
        connect(store, &TransferReservationStore::changed, this, &TransferReservationPanel::refreshList);
        refreshList();
    }
    if (ruleRepository)
        connect(ruleRepository, &SortRuleRepository::changed, this, &TransferReservationPanel::refreshDetailRuleSetList);
    updateDetailPanel();
}

void TransferReservationPanel::retranslateUi()
{
    for (const auto &[widget, source] : std::as_const(fixedTexts)) {
        if (auto *label = qobject_cast<QLabel *>(widget.data()))
            label->setText(tr(source));
        else if (auto *button = qobject_cast<QAbstractButton *>(widget.data()))
            button->setText(tr(source));
        else if (auto *group = qobject_cast<QGroupBox *>(widget.data()))
            group->setTitle(tr(source));
    }
    for (const auto &[action, source] : std::as_const(fixedActions)) {
        if (action)
            action->setText(tr(source));
    }
    for (int i = 0; i < postActionCombo->count(); ++i)
        postActionCombo->setItemText(
            i, transferPostActionLabel(static_cast<TransferPostAction>(postActionCombo->itemData(i).toInt())));
    postActionCombo->setToolTip(tr("転送完了後の動作を選びます。\n「転送ウィンドウを閉じる」はPelmora本体を終了しません。\n「何もしない」は完了後も進捗ウィンドウを残します。"));
    for (int i = 0; i < detailConflictCombo->count(); ++i)
        detailConflictCombo->setItemText(
            i, conflictPolicyText(conflictPolicyFromData(detailConflictCombo->itemData(i))));
    if (dockReturnButton)
        dockReturnButton->setToolTip(tr("メインウィンドウに戻す"));
}

void TransferReservationPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !list)
        return;
    retranslateUi();
    refreshList();
    updateDetailPanel();
}

void TransferReservationPanel::buildDetailGroup()
{
    auto *layout = new QVBoxLayout(detailGroup);
    layout->setSpacing(6);

    detailSummary = new QLabel(tr("一覧から予約を選択してください。"), detailGroup);
    detailSummary->setObjectName(QStringLiteral("TransferReservationDetailSummary"));
    detailSummary->setWordWrap(true);
    layout->addWidget(detailSummary);

    auto *operationRow = new QHBoxLayout;
    operationRow->addWidget(withFixedText(new QLabel(detailGroup), QT_TR_NOOP("操作:")));
    detailCopyRadio = withFixedText(new QRadioButton(detailGroup), QT_TR_NOOP("コピー"));
    detailCopyRadio->setObjectName(QStringLiteral("TransferReservationDetailCopyRadio"));
    detailMoveRadio = withFixedText(new QRadioButton(detailGroup), QT_TR_NOOP("移動"));
    detailMoveRadio->setObjectName(QStringLiteral("TransferReservationDetailMoveRadio"));
    operationRow->addWidget(detailCopyRadio);
    operationRow->addWidget(detailMoveRadio);
    operationRow->addStretch(1);
    layout->addLayout(operationRow);

    auto *conflictRow = new QHBoxLayout;
    conflictRow->addWidget(withFixedText(new QLabel(detailGroup), QT_TR_NOOP("同名ファイルがある場合:")));
    detailConflictCombo = new QComboBox(detailGroup);
    detailConflictCombo->setObjectName(QStringLiteral("TransferReservationDetailConflictCombo"));
    detailConflictCombo->addItem(uiText("転送しない"), QStringLiteral("skip"));
    detailConflictCombo->addItem(uiText("名前を変更して転送"), QStringLiteral("autoRename"));
    detailConflictCombo->addItem(uiText("上書き"), QStringLiteral("overwrite"));
    conflictRow->addWidget(detailConflictCombo, 1);
    layout->addLayout(conflictRow);

    detailSources = new QPlainTextEdit(detailGroup);
    detailSources->setObjectName(QStringLiteral("TransferReservationDetailSources"));
    detailSources->setReadOnly(true);
    detailSources->setMaximumHeight(72);
    detailSources->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(detailSources);

    auto *ruleLabel = withFixedText(new QLabel(detailGroup), QT_TR_NOOP("使用する条件セット（複数選択可・上から順に判定）"));
    ruleLabel->setWordWrap(true);
    layout->addWidget(ruleLabel);
    detailRuleSets = new SortRuleSetSelectionWidget(detailGroup);
    detailRuleSets->setRepository(ruleRepository);
    layout->addWidget(detailRuleSets);

    ruleSettingsButton = new QToolButton(detailGroup);
    ruleSettingsButton->setObjectName(QStringLiteral("SortRuleSettingsButton"));
    withFixedText(ruleSettingsButton, QT_TR_NOOP("振り分け条件"));
    ruleSettingsButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(ruleSettingsButton);
    // Queued: the menu closes before the window its entry opens.
    QAction *ruleSettings = menu->addAction(tr("振り分け条件設定..."));
    connect(ruleSettings, &QAction::triggered, this, &TransferReservationPanel::openSortRuleSettingsRequested,
            Qt::QueuedConnection);
    fixedActions.append({ruleSettings, QT_TR_NOOP("振り分け条件設定...")});
    QAction *dictionarySettings = menu->addAction(tr("サブフォルダ辞書設定..."));
    connect(dictionarySettings, &QAction::triggered, this,
            &TransferReservationPanel::openSubfolderDictionaryRequested, Qt::QueuedConnection);
    fixedActions.append({dictionarySettings, QT_TR_NOOP("サブフォルダ辞書設定...")});
    ruleSettingsButton->setMenu(menu);
    layout->addWidget(ruleSettingsButton);

    destinationButton = withFixedText(new QPushButton(detailGroup), QT_TR_NOOP("転送先を変更..."));
    layout->addWidget(destinationButton);

    connect(detailCopyRadio, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            syncDetailOperationToStore();
    });
    connect(detailMoveRadio, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            syncDetailOperationToStore();
    });
    connect(detailConflictCombo, &QComboBox::currentIndexChanged, this,
            &TransferReservationPanel::syncDetailConflictPolicyToStore);
    connect(detailRuleSets, &SortRuleSetSelectionWidget::selectionChanged, this, [this] {
        if (!updatingDetail)
            syncDetailRuleSetsToStore();
    });
    connect(destinationButton, &QPushButton::clicked, this, &TransferReservationPanel::changeDestination);
}

// ---- list ----

int TransferReservationPanel::currentReservationIndex() const
{
    if (!list || !store)
        return -1;
    const QListWidgetItem *row = list->currentItem();
    if (!row)
        return -1;
    const QVariant data = row->data(ReservationIndexRole);
    if (!data.isValid())
        return -1;
    return data.toInt();
}

QString TransferReservationPanel::rowText(int index, const TransferReservationItem &item) const
{
    return QStringLiteral("%1. %2").arg(index + 1).arg(item.listDisplayText(ruleNamesForItem(ruleRepository, item)));
}

void TransferReservationPanel::refreshList()
{
    if (transferRunning)
        return;
    const int remembered = currentReservationIndex();
    refreshingList = true;
    list->clear();
    if (store) {
        const QList<TransferReservationItem> &items = store->items();
        for (int i = 0; i < items.size(); ++i) {
            auto *row = new QListWidgetItem;
            row->setText(rowText(i, items.at(i)));
            row->setData(ReservationIndexRole, i);
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            row->setCheckState(items.at(i).applySortRules ? Qt::Checked : Qt::Unchecked);
            row->setToolTip(tr("チェックで振り分けルールを適用。行を選ぶと詳細を表示します。"));
            list->addItem(row);
        }
        executeButton->setEnabled(!items.isEmpty());
        if (!items.isEmpty())
            list->setCurrentRow(remembered < 0 || remembered >= list->count() ? 0 : remembered);
    }
    refreshingList = false;
    updateDetailPanel();
}

void TransferReservationPanel::updateRowCheckability()
{
    const bool locked = transferRunning;
    refreshingList = true;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *row = list->item(i);
        if (!row->data(ReservationIndexRole).isValid())
            continue;
        Qt::ItemFlags flags = row->flags();
        flags.setFlag(Qt::ItemIsUserCheckable, !locked);
        row->setFlags(flags);
    }
    refreshingList = false;
}

void TransferReservationPanel::onReservationItemChanged(QListWidgetItem *item)
{
    if (refreshingList || !item || !store)
        return;
    const QVariant data = item->data(ReservationIndexRole);
    if (!data.isValid())
        return;
    const int index = data.toInt();
    if (index < 0 || index >= store->items().size())
        return;
    TransferReservationItem copy = store->items().at(index);
    const bool checked = item->checkState() == Qt::Checked;
    if (transferRunning) {
        // A run plans from the store as it was: put the box back.
        if (checked != copy.applySortRules) {
            refreshingList = true;
            item->setCheckState(copy.applySortRules ? Qt::Checked : Qt::Unchecked);
            refreshingList = false;
        }
        return;
    }
    if (checked == copy.applySortRules)
        return;
    copy.applySortRules = checked;
    ensureDefaultRuleSetsForItem(copy);
    commitReservationItemChange(index, copy);
}

void TransferReservationPanel::ensureDefaultRuleSetsForItem(TransferReservationItem &item) const
{
    if (!item.applySortRules || !item.selectedRuleSetIds.isEmpty() || !ruleRepository)
        return;
    const QList<SortRuleSet> sets = ruleRepository->ruleSets();
    if (!sets.isEmpty())
        item.selectedRuleSetIds.append(sets.first().id);
}

bool TransferReservationPanel::commitReservationItemChange(int index, const TransferReservationItem &item)
{
    if (!store)
        return false;
    const QList<TransferReservationItem> &items = store->items();
    if (index < 0 || index >= items.size())
        return false;
    // The edit belongs to one stored reservation: when the list shifted since
    // the copy was taken, it must not land on whatever sits at that row now.
    if (item.identity != 0 && items.at(index).identity != item.identity)
        return false;
    store->replaceItemAt(index, item);
    refreshingList = true;
    if (QListWidgetItem *row = list->item(index); row && row->data(ReservationIndexRole).toInt() == index
                                                  && row->data(ReservationIndexRole).isValid()) {
        row->setText(rowText(index, item));
        row->setCheckState(item.applySortRules ? Qt::Checked : Qt::Unchecked);
        row->setData(ReservationIndexRole, index);
    }
    refreshingList = false;
    if (currentReservationIndex() == index)
        updateDetailPanel();
    return true;
}

void TransferReservationPanel::onReservationSelectionChanged()
{
    updateDetailPanel();
}

// ---- commands ----

void TransferReservationPanel::onRemoveSelected()
{
    if (!store || transferRunning)
        return;
    const int index = currentReservationIndex();
    if (index >= 0 && index < store->items().size())
        store->removeAt(index);
}

void TransferReservationPanel::onClearAll()
{
    if (store && !transferRunning)
        store->clear();
}

void TransferReservationPanel::onExecute()
{
    if (store && !store->items().isEmpty()) {
        emit executeRequested(postAction());
        return;
    }
    QMessageBox box(QMessageBox::Information, tr("転送予約"), tr("実行する予約がありません。"), QMessageBox::Ok, this);
    box.exec();
}

void TransferReservationPanel::setPlanningStatus(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        planningStatusLabel->clear();
        planningStatusLabel->hide();
        return;
    }
    planningStatusLabel->setText(text);
    planningStatusLabel->show();
}

void TransferReservationPanel::setDockReturnButtonVisible(bool visible)
{
    dockReturnButton->setVisible(visible);
}

void TransferReservationPanel::setPostAction(TransferPostAction action)
{
    const int index = postActionCombo->findData(static_cast<int>(action));
    if (index >= 0)
        postActionCombo->setCurrentIndex(index);
}

TransferPostAction TransferReservationPanel::postAction() const
{
    return static_cast<TransferPostAction>(postActionCombo->currentData().toInt());
}

void TransferReservationPanel::updateDockReturnButtonIcon()
{
    if (!dockReturnButton)
        return;
    dockReturnButton->setIcon(ThemeManager::instance()->themedIcon(
        IconLocation::AuxiliaryPanel, QStringLiteral("dock_return"),
        style()->standardIcon(QStyle::SP_TitleBarNormalButton)));
    dockReturnButton->setIconSize(QSize(32, 32));
    dockReturnButton->setFixedSize(40, 40);
    dockReturnButton->setText(QString());
    dockReturnButton->setToolTip(tr("メインウィンドウに戻す"));
    dockReturnButton->setFlat(true);
    dockReturnButton->setStyleSheet(QStringLiteral(
        "QPushButton#TransferReservationDockReturnButton{border:none;background:transparent;padding:2px;border-radius:4px;} "
        "QPushButton#TransferReservationDockReturnButton:hover{background:rgba(127,127,127,0.18);} "
        "QPushButton#TransferReservationDockReturnButton:pressed{background:rgba(127,127,127,0.28);}"));
}

// ---- running states ----

void TransferReservationPanel::setTransferRunning(bool running)
{
    transferRunning = running;
    const bool hasItems = store && !store->items().isEmpty();
    executeButton->show();
    executeButton->setEnabled(!running && hasItems);
    emergencyStopButton->hide();
    emergencyStopButton->setEnabled(false);
    removeButton->setEnabled(!running);
    clearButton->setEnabled(!running);
    if (running) {
        detailGroup->setEnabled(false);
        ruleSettingsButton->setEnabled(false);
        updateRowCheckability();
        return;
    }
    executionViewActive = false;
    detailGroup->setEnabled(currentReservationIndex() >= 0);
    ruleSettingsButton->setEnabled(true);
    percentLabel->setText(QStringLiteral("0%"));
    refreshList();
    updateDetailPanel();
}

void TransferReservationPanel::setExecutionUiActive(bool active)
{
    const bool hasItems = store && !store->items().isEmpty();
    executeButton->setVisible(!active);
    executeButton->setEnabled(!active && hasItems);
    emergencyStopButton->setVisible(active);
    emergencyStopButton->setEnabled(active);
    removeButton->setEnabled(!active);
    clearButton->setEnabled(!active);
    ruleSettingsButton->setEnabled(!active);
    detailGroup->setEnabled(!active && currentReservationIndex() >= 0);
    postActionCombo->setEnabled(true);
}

void TransferReservationPanel::beginExecution(const QList<TransferReservationItem> &items)
{
    transferRunning = true;
    executionViewActive = true;
    setExecutionUiActive(true);
    setPlanningStatus(QString());
    refreshingList = true;
    list->clear();
    const QString arrow = QStringLiteral("%1  →  %2");
    const auto addRow = [this](const QString &text) {
        auto *row = new QListWidgetItem(text);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        list->addItem(row);
    };
    for (const TransferReservationItem &item : items) {
        if (!item.sourcePaths.isEmpty()) {
            for (const QString &path : item.sourcePaths) {
                const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
                addRow(arrow.arg(name, QDir::toNativeSeparators(item.destinationDir)));
            }
        } else {
            const QString source = item.sourceDisplay.isEmpty() ? tr("振り分け") : item.sourceDisplay;
            const QString destination = item.destinationDisplay.isEmpty()
                                            ? QDir::toNativeSeparators(item.destinationDir)
                                            : item.destinationDisplay;
            addRow(arrow.arg(source, destination));
        }
    }
    refreshingList = false;
    percentLabel->setText(QStringLiteral("0%"));
    detailGroup->setEnabled(false);
}

void TransferReservationPanel::endExecution()
{
    transferRunning = false;
    executionViewActive = false;
    setExecutionUiActive(false);
    percentLabel->setText(QStringLiteral("0%"));
    refreshList();
}

// ---- detail editor ----

TransferReservationItem TransferReservationPanel::currentItem() const
{
    const int index = currentReservationIndex();
    if (store && index >= 0 && index < store->items().size())
        return store->items().at(index);
    return {};
}

void TransferReservationPanel::updateDetailPanel()
{
    const int index = currentReservationIndex();
    if (store && index >= 0 && index < store->items().size()) {
        const TransferReservationItem item = store->items().at(index);
        detailGroup->setEnabled(!transferRunning);
        updatingDetail = true;
        (item.operation == TransferOperation::Move ? detailMoveRadio : detailCopyRadio)->setChecked(true);
        detailConflictCombo->setCurrentIndex(
            qMax(0, detailConflictCombo->findData(conflictPolicyData(item.conflictPolicy))));
        updatingDetail = false;

        const QString destination = item.destinationDisplay.trimmed().isEmpty()
                                        ? QDir::toNativeSeparators(item.destinationDir)
                                        : item.destinationDisplay;
        detailSummary->setText(tr("転送先: %1\n振り分け: %2\n同名処理: %3")
                                   .arg(destination,
                                        item.applySortRules ? tr("振り分けあり") : tr("振り分けなし"),
                                        conflictPolicyText(item.conflictPolicy)));
        QStringList lines;
        if (!item.sourceDisplay.trimmed().isEmpty())
            lines.append(item.sourceDisplay);
        for (const QString &path : item.sourcePaths)
            lines.append(QDir::toNativeSeparators(path));
        if (lines.isEmpty()) {
            for (const QString &id : item.sourceEndpointIds)
                if (!id.startsWith(QLatin1String("lan:")))
                    lines.append(id);
        }
        detailSources->setPlainText(lines.join(QLatin1Char('\n')));
        refreshDetailRuleSetList();
        return;
    }

    detailGroup->setEnabled(false);
    detailSummary->setText(tr("一覧から予約を選択してください。"));
    detailSources->clear();
    updatingDetail = true;
    detailCopyRadio->setChecked(true);
    detailMoveRadio->setChecked(false);
    detailConflictCombo->setCurrentIndex(0);
    updatingDetail = false;
    updatingDetail = true;
    detailRuleSets->reload();
    detailRuleSets->setSelectedIds({});
    updatingDetail = false;
    detailRuleSets->setEnabled(false);
}

void TransferReservationPanel::refreshDetailRuleSetList()
{
    if (!detailRuleSets)
        return;
    const TransferReservationItem item = currentItem();
    updatingDetail = true;
    detailRuleSets->reload();
    detailRuleSets->setSelectedIds(item.selectedRuleSetIds);
    updatingDetail = false;
    detailRuleSets->setEnabled(item.applySortRules && currentReservationIndex() >= 0);
}

void TransferReservationPanel::refreshReservationDetail()
{
    updateDetailPanel();
}

void TransferReservationPanel::syncDetailOperationToStore()
{
    if (updatingDetail || !detailCopyRadio || !detailMoveRadio || !store)
        return;
    const int index = currentReservationIndex();
    if (index < 0 || index >= store->items().size())
        return;
    TransferReservationItem copy = store->items().at(index);
    const TransferOperation operation = detailMoveRadio->isChecked() ? TransferOperation::Move : TransferOperation::Copy;
    if (copy.operation == operation)
        return;
    copy.operation = operation;
    commitReservationItemChange(index, copy);
}

void TransferReservationPanel::syncDetailConflictPolicyToStore()
{
    if (updatingDetail || !detailConflictCombo || !store)
        return;
    const int index = currentReservationIndex();
    if (index < 0 || index >= store->items().size())
        return;
    TransferReservationItem copy = store->items().at(index);
    const TransferConflictPolicy policy = conflictPolicyFromData(detailConflictCombo->currentData());
    if (copy.conflictPolicy == policy)
        return;
    copy.conflictPolicy = policy;
    persistLastTransferConflictPolicy(policy);
    commitReservationItemChange(index, copy);
}

void TransferReservationPanel::syncDetailRuleSetsToStore()
{
    if (!detailRuleSets || !store)
        return;
    const int index = currentReservationIndex();
    if (index < 0 || index >= store->items().size())
        return;
    TransferReservationItem copy = store->items().at(index);
    const QStringList ids = detailRuleSets->selectedRuleSetIds();
    if (ids != copy.selectedRuleSetIds) {
        copy.recoveredRuleSets = QJsonArray();
        copy.recoveredDictionaries = QJsonArray();
    }
    copy.selectedRuleSetIds = ids;
    commitReservationItemChange(index, copy);
}

void TransferReservationPanel::selectRuleSetId(const QString &id)
{
    if (id.isEmpty() || !store)
        return;
    const int index = currentReservationIndex();
    if (index < 0 || index >= store->items().size())
        return;
    TransferReservationItem copy = store->items().at(index);
    if (!copy.selectedRuleSetIds.contains(id))
        copy.selectedRuleSetIds.append(id);
    copy.applySortRules = true;
    if (commitReservationItemChange(index, copy))
        list->setCurrentRow(index);
}

void TransferReservationPanel::changeDestination()
{
    if (!store)
        return;
    const int index = currentReservationIndex();
    if (index < 0 || index >= store->items().size())
        return;
    const TransferReservationItem original = store->items().at(index);

    QDialog dialog(this);
    dialog.setWindowTitle(tr("転送先を変更"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *widget = new DestinationEndpointWidget(&dialog);
    layout->addWidget(widget);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    FileEndpointId preset = FileEndpointId::parse(original.destinationEndpointId);
    if (!preset.isValid() && !original.destinationDir.trimmed().isEmpty())
        preset = FileEndpointId::local(original.destinationDir);
    if (preset.isValid())
        widget->setDestination(preset);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const FileEndpointId chosen = widget->destination();
    if (!chosen.isValid())
        return;
    // The store may have changed while the dialog was open.
    const QList<TransferReservationItem> &items = store->items();
    if (index >= items.size() || items.at(index).identity != original.identity)
        return;
    TransferReservationItem copy = items.at(index);
    copy.destinationEndpointId = chosen.toString();
    copy.destinationDir = chosen.isLocal() ? chosen.path : QString();
    copy.destinationDisplay = widget->displayLabel();
    commitReservationItemChange(index, copy);
}
