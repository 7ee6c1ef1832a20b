#include "archive/ArchiveProgressDialog.h"

#include "archive/ArchiveService.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ArchiveProgressDialog::ArchiveProgressDialog(ArchiveService *service, const QString &text, QWidget *parent)
    : QDialog(parent)
    , m_service(service)
{
    setObjectName(QStringLiteral("ArchiveProgressDialog"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("ArchiveProgressText"));
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(360);
    layout->addWidget(m_label);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(service ? service->lastProgress() : 0);
    layout->addWidget(m_bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("ArchiveProgressCancel"));
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    retranslateUi();

    connect(m_cancel, &QPushButton::clicked, this, &ArchiveProgressDialog::reject);
    if (service) {
        connect(service, &ArchiveService::progress, m_bar, &QProgressBar::setValue);
        connect(service, &ArchiveService::finished, this, [this](bool ok) { done(ok ? Accepted : Rejected); });
    }
}

int ArchiveProgressDialog::value() const
{
    return m_bar->value();
}

void ArchiveProgressDialog::retranslateUi()
{
    setWindowTitle(tr("アーカイブ処理中"));
    m_cancel->setText(tr("キャンセル"));
}

void ArchiveProgressDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
}

void ArchiveProgressDialog::reject()
{
    // Closing asks the job to stop; the dialog closes when it has.
    if (m_service && m_service->isRunning()) {
        m_cancel->setEnabled(false);
        m_service->cancel();
        return;
    }
    QDialog::reject();
}
