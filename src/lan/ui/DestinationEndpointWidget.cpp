#include "lan/ui/DestinationEndpointWidget.h"

#include "app/SafeFileDialog.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanPeerShareNames.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanPeerText.h"
#include "lan/ui/RemoteFolderPickerDialog.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "reservations/TransferPreferences.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString DestinationEndpointLocalKey = QStringLiteral("local");

QString destinationEndpointSlashForm(const QString &text)
{
    return QDir::fromNativeSeparators(text.trimmed());
}

QString destinationEndpointPeerLabel(const LanPeerInfo &peer, const QString &deviceId)
{
    const QString name = peer.displayName.trimmed();
    return LanPeerText::clean(name.isEmpty() ? deviceId : name);
}

} // namespace

DestinationEndpointWidget::DestinationEndpointWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(tr("種類:"), this));
    m_kindCombo = new QComboBox(this);
    m_kindCombo->setObjectName(QStringLiteral("destinationKindCombo"));
    // A long peer name must not widen the host dialog beyond the screen.
    m_kindCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_kindCombo->setMinimumContentsLength(12);
    kindRow->addWidget(m_kindCombo, 1);
    layout->addLayout(kindRow);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("場所:"), this));
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("destinationPathEdit"));
    pathRow->addWidget(m_pathEdit, 1);
    m_browseButton = new QPushButton(tr("参照..."), this);
    pathRow->addWidget(m_browseButton);
    layout->addLayout(pathRow);

    connect(m_kindCombo, &QComboBox::currentIndexChanged, this, &DestinationEndpointWidget::onKindChanged);
    connect(m_browseButton, &QPushButton::clicked, this, &DestinationEndpointWidget::onBrowse);
    connect(m_pathEdit, &QLineEdit::editingFinished, this, &DestinationEndpointWidget::onLocalPathEdited);
    connect(LanTransferManager::instance(), &LanTransferManager::peersChanged, this,
            &DestinationEndpointWidget::refreshPeerList);
    // A share list that arrives later names the share shown by its id so far.
    connect(LanTransferManager::instance(), &LanTransferManager::shareListReceived, this,
            [this](const LanShareListResult &result) {
                if (m_destination.isLan() && m_destination.deviceId == result.deviceId
                    && currentTargetKey() == m_destination.deviceId)
                    m_pathEdit->setText(LanPeerShareNames::shownPath(m_destination));
            });
    refreshPeerList();
}

QString DestinationEndpointWidget::currentTargetKey() const
{
    if (!m_kindCombo)
        return DestinationEndpointLocalKey;
    const QString key = m_kindCombo->currentData().toString();
    return key.isEmpty() ? DestinationEndpointLocalKey : key;
}

FileEndpointId DestinationEndpointWidget::destination() const
{
    if (currentTargetKey() == DestinationEndpointLocalKey) {
        const QString path = destinationEndpointSlashForm(m_pathEdit->text());
        return path.isEmpty() ? FileEndpointId() : FileEndpointId::local(path);
    }
    return m_destination.isLan() ? m_destination : FileEndpointId();
}

void DestinationEndpointWidget::setDestination(const FileEndpointId &endpoint)
{
    m_destination = endpoint;
    applyDestinationToUi(endpoint);
}

QString DestinationEndpointWidget::displayLabel() const
{
    const FileEndpointId current = destination();
    if (current.isLocal())
        return current.path.isEmpty() ? QString() : tr("このPC / %1").arg(QDir::toNativeSeparators(current.path));
    QString name = m_kindCombo->currentText().trimmed();
    // The text before "(" is the peer's name without the offline note.
    const qsizetype bracket = name.indexOf(QLatin1Char('('));
    if (bracket >= 0)
        name = name.left(bracket).trimmed();
    const QString path = LanPeerShareNames::shownPath(current).replace(QLatin1Char('/'), QStringLiteral(" / "));
    return name.isEmpty() ? path : name + QStringLiteral(" / ") + path;
}

// The combo item of the device, appended (named from the registry, without
// an offline note) when the list does not hold it.
int DestinationEndpointWidget::ensurePeerItem(const QString &deviceId)
{
    int index = m_kindCombo->findData(deviceId);
    if (index < 0) {
        m_kindCombo->addItem(destinationEndpointPeerLabel(PeerRegistry::instance()->peer(deviceId), deviceId),
                             deviceId);
        index = m_kindCombo->count() - 1;
    }
    return index;
}

// True when the stored choice is one of the kind `key`.
bool DestinationEndpointWidget::choiceBelongsTo(const QString &key) const
{
    if (key == DestinationEndpointLocalKey)
        return !m_destination.isLan();
    return m_destination.isLan() && m_destination.deviceId == key;
}

void DestinationEndpointWidget::refreshPeerList()
{
    m_applyingUi = true;
    const QString previousKey = m_kindCombo->currentData().toString();
    m_kindCombo->clear();
    m_kindCombo->addItem(tr("このPC"), DestinationEndpointLocalKey);
    const QString ownId = LanSettings::deviceId();
    for (const LanPeerInfo &peer : PeerRegistry::instance()->peers()) {
        if (!peer.trusted || peer.deviceId.isEmpty() || peer.deviceId == ownId)
            continue;
        QString label = destinationEndpointPeerLabel(peer, peer.deviceId);
        if (peer.availability == LanPeerAvailability::Lost)
            label += tr(" (オフライン)");
        m_kindCombo->addItem(label, peer.deviceId);
    }
    int index = previousKey.isEmpty() ? -1 : m_kindCombo->findData(previousKey);
    if (index < 0 && m_destination.isLan())
        index = ensurePeerItem(m_destination.deviceId);
    m_kindCombo->setCurrentIndex(qMax(0, index));
    m_applyingUi = false;
    const QString key = currentTargetKey();
    // Peers change state all the time (connecting, ready, lost): a choice the
    // user made for the kind still shown stays; only a kind that changed
    // under the list takes its remembered destination.
    if (!previousKey.isEmpty() && key == previousKey && choiceBelongsTo(key)) {
        m_pathEdit->setReadOnly(key != DestinationEndpointLocalKey);
        if (key != DestinationEndpointLocalKey)
            m_pathEdit->setText(LanPeerShareNames::shownPath(m_destination));
    } else {
        restoreLastForCurrentKind();
    }
    emit destinationChanged();
}

void DestinationEndpointWidget::restoreLastForCurrentKind()
{
    const QString key = currentTargetKey();
    if (key == DestinationEndpointLocalKey) {
        FileEndpointId last = loadLastDistributionDestinationForTarget(DestinationEndpointLocalKey);
        if (!last.isValid()) {
            const QString folder = loadLastFolderDistributionDestination();
            last = folder.isEmpty() ? FileEndpointId() : FileEndpointId::local(folder);
        }
        m_pathEdit->setReadOnly(false);
        if (last.isLocal()) {
            m_pathEdit->setText(QDir::toNativeSeparators(last.path));
            m_destination = last;
        } else {
            m_pathEdit->clear();
            m_destination = FileEndpointId();
        }
        return;
    }
    m_pathEdit->setReadOnly(true);
    const FileEndpointId last = loadLastDistributionDestinationForTarget(QStringLiteral("lan:") + key);
    if (last.isLan() && last.deviceId == key) {
        m_destination = last;
        m_pathEdit->setText(LanPeerShareNames::shownPath(last));
    } else {
        m_destination = FileEndpointId::lan(key, QString(), QString());
        m_pathEdit->clear();
    }
}

void DestinationEndpointWidget::applyDestinationToUi(const FileEndpointId &endpoint)
{
    m_applyingUi = true;
    if (endpoint.isLan()) {
        m_kindCombo->setCurrentIndex(ensurePeerItem(endpoint.deviceId));
        m_pathEdit->setReadOnly(true);
        m_pathEdit->setText(LanPeerShareNames::shownPath(endpoint));
    } else {
        m_kindCombo->setCurrentIndex(0);
        m_pathEdit->setReadOnly(false);
        m_pathEdit->setText(QDir::toNativeSeparators(endpoint.path));
    }
    m_applyingUi = false;
}

void DestinationEndpointWidget::onKindChanged()
{
    if (m_applyingUi) {
        m_pathEdit->setReadOnly(currentTargetKey() != DestinationEndpointLocalKey);
        return;
    }
    restoreLastForCurrentKind();
    emit destinationChanged();
}

void DestinationEndpointWidget::onLocalPathEdited()
{
    if (currentTargetKey() != DestinationEndpointLocalKey)
        return;
    const QString path = destinationEndpointSlashForm(m_pathEdit->text());
    m_destination = path.isEmpty() ? FileEndpointId() : FileEndpointId::local(path);
    emit destinationChanged();
}

void DestinationEndpointWidget::onBrowse()
{
    const QString key = currentTargetKey();
    if (key == DestinationEndpointLocalKey) {
        const QString folder = SafeFileDialog::getExistingDirectory(this, tr("転送先フォルダを選択"),
                                                                    m_pathEdit->text().trimmed(),
                                                                    QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return;
        m_destination = FileEndpointId::local(destinationEndpointSlashForm(folder));
        m_pathEdit->setText(QDir::toNativeSeparators(m_destination.path));
        emit destinationChanged();
        return;
    }
    // The picker holds the peer's browse session itself while it is open.
    const bool known = m_destination.isLan() && m_destination.deviceId == key;
    QString shareId;
    QString relativePath;
    if (!RemoteFolderPickerDialog::pick(this, key, known ? m_destination.shareId : QString(),
                                        known ? m_destination.path : QString(), true, &shareId, &relativePath,
                                        RemoteFolderPickerPurpose::TransferDestination))
        return;
    m_destination = FileEndpointId::lan(key, shareId, relativePath);
    // Closing the picker may have refreshed the list; the kind is still the
    // peer's.
    m_applyingUi = true;
    m_kindCombo->setCurrentIndex(ensurePeerItem(key));
    m_applyingUi = false;
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setText(LanPeerShareNames::shownPath(m_destination));
    emit destinationChanged();
}
