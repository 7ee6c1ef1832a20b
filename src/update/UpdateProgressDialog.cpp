#include "update/UpdateProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString updateProgressDialogMegabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}
} // namespace

UpdateProgressDialog::UpdateProgressDialog(const QString &version, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UpdateProgressDialog"));
    setWindowTitle(tr("ダウンロードしています"));
    setModal(true);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(tr("Pelmora %1をダウンロードしています").arg(version), this);
    m_status->setObjectName(QStringLiteral("UpdateProgressStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    m_bytes = new QLabel(this);
    m_bytes->setObjectName(QStringLiteral("UpdateProgressBytes"));
    layout->addWidget(m_bytes);
    m_cancel = new QPushButton(tr("キャンセル"), this);
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, [this]() {
        m_cancel->setEnabled(false);
        emit cancelRequested();
    });
}

void UpdateProgressDialog::setStatusText(const QString &text)
{
    m_status->setText(text);
}

void UpdateProgressDialog::setCancelEnabled(bool enabled)
{
    m_cancel->setEnabled(enabled);
    m_cancel->setVisible(enabled);
}

void UpdateProgressDialog::setProgress(qint64 received, qint64 total)
{
    if (total < 1) {
        m_bar->setRange(0, 0);
        m_bytes->setText(tr("%1 MB").arg(updateProgressDialogMegabytes(received)));
        return;
    }
    m_bar->setRange(0, 100);
    const double percent = std::clamp(double(received) / double(total) * 100.0, 0.0, 100.0);
    m_bar->setValue(int(percent));
    m_bytes->setText(tr("%1 MB / %2 MB").arg(updateProgressDialogMegabytes(received), updateProgressDialogMegabytes(total)));
}
