#include "lan/ui/DestinationEndpointWidget.h"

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

const QString LocalKey = QStringLiteral("local");

QString slashForm(const QString &text)
{
    return QDir::fromNativeSeparators(text.trimmed());
}

} // namespace

DestinationEndpointWidget::DestinationEndpointWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(tr("種類:"), this));
    kindCombo = new QComboBox(this);
    kindRow->addWidget(kindCombo, 1);
    layout->addLayout(kindRow);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("場所:"), this));
    pathEdit = new QLineEdit(this);
    pathRow->addWidget(pathEdit, 1);
    browseButton = new QPushButton(tr("参照..."), this);
    pathRow->addWidget(browseButton);
    layout->addLayout(pathRow);

    connect(kindCombo, &QComboBox::currentIndexChanged, this, &DestinationEndpointWidget::onKindChanged);
    connect(browseButton, &QPushButton::clicked, this, &DestinationEndpointWidget::onBrowse);
    connect(pathEdit, &QLineEdit::editingFinished, this, &DestinationEndpointWidget::onLocalPathEdited);
    refreshPeerList();
}

QString DestinationEndpointWidget::currentTargetKey() const
{
    if (!kindCombo)
        return LocalKey;
    const QString key = kindCombo->currentData().toString();
    return key.isEmpty() ? LocalKey : key;
}

FileEndpointId DestinationEndpointWidget::destination() const
{
    if (currentTargetKey() == LocalKey) {
        const QString path = slashForm(pathEdit->text());
        return path.isEmpty() ? FileEndpointId() : FileEndpointId::local(path);
    }
    return destinationValue.isLan() ? destinationValue : FileEndpointId();
}

void DestinationEndpointWidget::setDestination(const FileEndpointId &endpoint)
{
    destinationValue = endpoint;
    applyDestinationToUi(endpoint);
}

QString DestinationEndpointWidget::displayLabel() const
{
    const FileEndpointId current = destination();
    if (current.isLocal())
        return current.path.isEmpty() ? QString() : tr("このPC / %1").arg(QDir::toNativeSeparators(current.path));
    QString name = kindCombo->currentText().trimmed();
    const qsizetype bracket = name.indexOf(QLatin1Char('('));
    if (bracket >= 0)
        name = name.left(bracket).trimmed();
    const QString path = current.displayPath().replace(QLatin1Char('/'), QStringLiteral(" / "));
    return name.isEmpty() ? path : name + QStringLiteral(" / ") + path;
}

// Paired devices join this list once the LAN service is wired in; until then
// only this PC is offered.
void DestinationEndpointWidget::refreshPeerList()
{
    applyingUi = true;
    kindCombo->clear();
    kindCombo->addItem(tr("このPC"), LocalKey);
    kindCombo->setCurrentIndex(0);
    applyingUi = false;
    restoreLastForCurrentKind();
    emit destinationChanged();
}

void DestinationEndpointWidget::restoreLastForCurrentKind()
{
    const QString key = currentTargetKey();
    if (key == LocalKey) {
        FileEndpointId last = loadLastDistributionDestinationForTarget(LocalKey);
        if (!last.isValid()) {
            const QString folder = loadLastFolderDistributionDestination();
            last = folder.isEmpty() ? FileEndpointId() : FileEndpointId::local(folder);
        }
        pathEdit->setReadOnly(false);
        browseButton->setEnabled(true);
        if (last.isLocal()) {
            pathEdit->setText(QDir::toNativeSeparators(last.path));
            destinationValue = last;
        } else {
            pathEdit->clear();
            destinationValue = FileEndpointId();
        }
        return;
    }
    pathEdit->setReadOnly(true);
    const FileEndpointId last = loadLastDistributionDestinationForTarget(QStringLiteral("lan:") + key);
    if (last.isLan() && last.deviceId == key) {
        destinationValue = last;
        pathEdit->setText(last.displayPath());
    } else {
        destinationValue = FileEndpointId::lan(key, QString(), QString());
        pathEdit->clear();
    }
}

void DestinationEndpointWidget::applyDestinationToUi(const FileEndpointId &endpoint)
{
    applyingUi = true;
    if (endpoint.isLan()) {
        int index = kindCombo->findData(endpoint.deviceId);
        if (index < 0) {
            kindCombo->addItem(endpoint.deviceId, endpoint.deviceId);
            index = kindCombo->count() - 1;
        }
        kindCombo->setCurrentIndex(index);
        pathEdit->setReadOnly(true);
        pathEdit->setText(endpoint.displayPath());
    } else {
        kindCombo->setCurrentIndex(0);
        pathEdit->setReadOnly(false);
        pathEdit->setText(QDir::toNativeSeparators(endpoint.path));
    }
    applyingUi = false;
}

void DestinationEndpointWidget::onKindChanged()
{
    if (applyingUi) {
        pathEdit->setReadOnly(currentTargetKey() != LocalKey);
        return;
    }
    restoreLastForCurrentKind();
    emit destinationChanged();
}

void DestinationEndpointWidget::onLocalPathEdited()
{
    if (currentTargetKey() != LocalKey)
        return;
    const QString path = slashForm(pathEdit->text());
    destinationValue = path.isEmpty() ? FileEndpointId() : FileEndpointId::local(path);
    emit destinationChanged();
}

void DestinationEndpointWidget::onBrowse()
{
    // Browsing a device's shares comes with the LAN folder picker.
    if (currentTargetKey() != LocalKey)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("転送先フォルダを選択"), pathEdit->text().trimmed(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    destinationValue = FileEndpointId::local(slashForm(folder));
    pathEdit->setText(QDir::toNativeSeparators(destinationValue.path));
    emit destinationChanged();
}
