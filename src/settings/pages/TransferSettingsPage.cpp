#include "settings/pages/TransferSettingsPage.h"

#include "reservations/TransferPreferences.h"
#include "settings/SettingsAccessors.h"
#include "settings/SettingsFormValues.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using SettingsPageHelpers::settingsText;

TransferSettingsPage::TransferSettingsPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(settingsText("転送"), this);
    auto *form = new QFormLayout(group);
    m_moveProgress = new QCheckBox(settingsText("移動時に進捗を優先する（同一ボリュームでも copy+delete）"), group);
    form->addRow(QString(), m_moveProgress);
    m_pasteToReservation = new QCheckBox(settingsText("貼り付けを転送予約に追加する"), group);
    form->addRow(QString(), m_pasteToReservation);
    m_conflictPolicy = new QComboBox(group);
    m_conflictPolicy->addItem(settingsText("転送しない"), QStringLiteral("skip"));
    m_conflictPolicy->addItem(settingsText("名前を変更して転送"), QStringLiteral("autoRename"));
    m_conflictPolicy->addItem(settingsText("上書き"), QStringLiteral("overwrite"));
    form->addRow(settingsText("同名ファイルの既定動作"), m_conflictPolicy);
    m_stall = new QCheckBox(settingsText("転送が進まない場合に警告する"), group);
    form->addRow(QString(), m_stall);
    m_stallSeconds = new QComboBox(group);
    for (int seconds : {60, 120, 180, 300})
        m_stallSeconds->addItem(settingsText("%1 秒").arg(seconds), seconds);
    form->addRow(settingsText("無進捗と判断する時間"), m_stallSeconds);
    m_forceShutdown = new QCheckBox(settingsText("シャットダウン時、終了を妨げるアプリを強制終了する"), group);
    m_forceShutdown->setToolTip(settingsText("未保存のデータが失われる可能性があります。有効にすると shutdown.exe に /f を付けます。"));
    form->addRow(QString(), m_forceShutdown);
    m_postAction = new QComboBox(group);
    m_postAction->setToolTip(settingsText("新しく始まる転送で最初に選ばれる終了時の動作です。転送中に変えた内容はその転送だけに使われます。"));
    for (TransferPostAction action : {TransferPostAction::None, TransferPostAction::CloseWindow, TransferPostAction::Sleep,
                                      TransferPostAction::Shutdown, TransferPostAction::ExitApp})
        m_postAction->addItem(transferPostActionLabel(action), int(action));
    form->addRow(settingsText("終了時の動作の既定値"), m_postAction);
    auto *warning = new QLabel(settingsText("未保存のデータが失われる可能性があります。"), group);
    warning->setWordWrap(true);
    form->addRow(QString(), warning);
    layout->addWidget(group);

    auto *autoShow = new QGroupBox(settingsText("進捗ウィンドウの自動表示"), this);
    auto *autoLayout = new QVBoxLayout(autoShow);
    for (const char *text : {QT_TRANSLATE_NOOP("SettingsDialog", "LAN転送"),
                             QT_TRANSLATE_NOOP("SettingsDialog", "振り分けを伴う転送"),
                             QT_TRANSLATE_NOOP("SettingsDialog", "同一ボリューム内の移動"),
                             QT_TRANSLATE_NOOP("SettingsDialog", "同一ボリューム内のコピー"),
                             QT_TRANSLATE_NOOP("SettingsDialog", "異なるボリューム間の転送")}) {
        auto *check = new QCheckBox(settingsText(text), autoShow);
        autoLayout->addWidget(check);
        m_autoShow.append(check);
    }
    auto *explanation = new QLabel(
        settingsText("オフは自動で開かないという意味です。状況とエラーはログに残り、必要なときは進捗ウィンドウを手動で開けます。緊急停止も使えます。\n条件が重なるときは、振り分け、LAN転送、同一ボリュームの移動、同一ボリュームのコピー、異なるボリューム、の順で1つだけ適用します。ボリュームを判定できないときは、これまで通り自動で表示します。"),
        autoShow);
    explanation->setWordWrap(true);
    autoLayout->addWidget(explanation);
    layout->addWidget(autoShow);
    layout->addStretch(1);
}

void TransferSettingsPage::load()
{
    m_moveProgress->setChecked(SettingsAccessors::loadMoveProgressPriority());
    m_pasteToReservation->setChecked(SettingsAccessors::loadPasteToReservationEnabled());
    m_stall->setChecked(SettingsAccessors::loadStallDetectionEnabled());
    SettingsPageHelpers::selectByData(m_stallSeconds, SettingsAccessors::loadStallWarningSeconds(), 2);
    m_stallSeconds->setEnabled(m_stall->isChecked());
    connect(m_stall, &QCheckBox::toggled, m_stallSeconds, &QWidget::setEnabled, Qt::UniqueConnection);
    m_forceShutdown->setChecked(SettingsAccessors::loadForceShutdownEnabled());
    SettingsPageHelpers::selectByData(m_postAction, int(loadDefaultTransferPostAction()));
    for (int kind = 0; kind < m_autoShow.size(); ++kind)
        m_autoShow.at(kind)->setChecked(progressWindowAutoShowEnabled(ProgressAutoShowKind(kind)));
}

void TransferSettingsPage::loadDefaultConflictPolicy()
{
    SettingsPageHelpers::selectByData(m_conflictPolicy, transferConflictPolicyId(loadDefaultTransferConflictPolicy()));
}

void TransferSettingsPage::fill(SettingsFormValues &values) const
{
    values.pasteToReservation = m_pasteToReservation->isChecked();
    values.moveProgressPriority = m_moveProgress->isChecked();
    values.stallDetectionEnabled = m_stall->isChecked();
    values.stallWarningSeconds = m_stallSeconds->currentData().toInt();
    values.forceShutdown = m_forceShutdown->isChecked();
    values.autoShowLan = m_autoShow.at(0)->isChecked();
    values.autoShowSort = m_autoShow.at(1)->isChecked();
    values.autoShowSameVolumeMove = m_autoShow.at(2)->isChecked();
    values.autoShowSameVolumeCopy = m_autoShow.at(3)->isChecked();
    values.autoShowCrossVolume = m_autoShow.at(4)->isChecked();
    values.defaultPostAction = m_postAction->currentData().toInt();
    values.defaultConflictPolicy = m_conflictPolicy->currentData().toString();
}
