#include "orchestration/TransferStallDialog.h"

#include "app/DialogSizeHelper.h"
#include "orchestration/TransferProgressTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TransferStallDialog::TransferStallDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TransferStallDialog"));
    setWindowTitle(tr("転送の応答待ち"));
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    m_headingLabel = new QLabel(tr("転送が停止している可能性があります"), this);
    m_headingLabel->setObjectName(QStringLiteral("TransferStallHeading"));
    m_headingLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("TransferStallFile"));
    m_fileLabel->setWordWrap(true);
    m_transferredLabel = new QLabel(this);
    m_transferredLabel->setObjectName(QStringLiteral("TransferStallTransferred"));
    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("TransferStallProgress"));
    m_speedLabel = new QLabel(this);
    m_speedLabel->setObjectName(QStringLiteral("TransferStallSpeed"));
    m_idleLabel = new QLabel(this);
    m_idleLabel->setObjectName(QStringLiteral("TransferStallIdle"));
    m_destinationLabel = new QLabel(this);
    m_destinationLabel->setObjectName(QStringLiteral("TransferStallDestination"));
    m_destinationLabel->setWordWrap(true);
    layout->addWidget(m_headingLabel);
    layout->addWidget(m_fileLabel);
    layout->addWidget(m_transferredLabel);
    layout->addWidget(m_progressLabel);
    layout->addWidget(m_speedLabel);
    layout->addWidget(m_idleLabel);
    layout->addWidget(m_destinationLabel);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout();
    m_waitButton = new QPushButton(tr("もう少し待つ"), this);
    m_waitButton->setObjectName(QStringLiteral("TransferStallWaitButton"));
    m_skipButton = new QPushButton(tr("このファイルをスキップ"), this);
    m_skipButton->setObjectName(QStringLiteral("TransferStallSkipButton"));
    m_cancelButton = new QPushButton(tr("すべて中止"), this);
    m_cancelButton->setObjectName(QStringLiteral("DangerButton"));
    buttons->addWidget(m_waitButton);
    buttons->addWidget(m_skipButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    connect(m_waitButton, &QPushButton::clicked, this, &TransferStallDialog::waitMoreRequested);
    connect(m_skipButton, &QPushButton::clicked, this, &TransferStallDialog::skipFileRequested);
    connect(m_cancelButton, &QPushButton::clicked, this, &TransferStallDialog::cancelAllRequested);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(520, 320), QSize(360, 240));
}

void TransferStallDialog::setLanMode(bool lanMode)
{
    m_lanMode = lanMode;
    m_skipButton->setVisible(!lanMode);
    m_cancelButton->setText(lanMode ? tr("この転送を中止") : tr("すべて中止"));
}

void TransferStallDialog::updateSnapshot(const QString &fileName, qint64 bytesWritten, qint64 size, int percent,
                                         double speedBytesPerSecond, int idleSeconds, const QString &destination)
{
    m_fileLabel->setText(tr("ファイル: %1").arg(fileName));
    m_transferredLabel->setText(tr("転送済み: %1 / %2")
                                    .arg(TransferProgressTexts::stallSizeText(bytesWritten),
                                         TransferProgressTexts::stallSizeText(size)));
    m_progressLabel->setText(tr("進捗: %1%").arg(percent));
    m_speedLabel->setText(tr("現在速度: %1").arg(TransferProgressTexts::stallSpeedText(speedBytesPerSecond)));
    m_idleLabel->setText(tr("最後に進捗があった時間: %1秒前").arg(idleSeconds));
    m_destinationLabel->setText(tr("転送先: %1").arg(destination));
}
