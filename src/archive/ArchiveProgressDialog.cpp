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
    , m_title(text)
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
    showProgress(service ? service->lastProgress() : 0);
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
        connect(service, &ArchiveService::progress, this, &ArchiveProgressDialog::showProgress);
        connect(service, &ArchiveService::finished, this, [this](bool ok) { done(ok ? Accepted : Rejected); });
    }
}

int ArchiveProgressDialog::value() const
{
    return m_bar->value();
}

bool ArchiveProgressDialog::isBusyIndicator() const
{
    return m_bar->maximum() == 0;
}

void ArchiveProgressDialog::showProgress(int percent)
{
    // -1: the job cannot tell how far it is; the bar only shows that it works.
    if (percent < 0) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, 100);
    m_bar->setValue(percent);
}

void ArchiveProgressDialog::retranslateUi()
{
    setWindowTitle(m_title.isEmpty() ? tr("アーカイブ処理中") : m_title);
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
