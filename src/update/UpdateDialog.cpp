#include "update/UpdateDialog.h"

#include "update/UpdateNotes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

UpdateDialog::UpdateDialog(const UpdateReleaseInfo &release, const QString &currentVersion, bool autoUpdateAllowed,
                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UpdateDialog"));
    setWindowTitle(tr("新しいバージョンがあります"));
    setMinimumWidth(520);
    auto *layout = new QVBoxLayout(this);

    auto *headline = new QLabel(tr("Pelmora %1 が利用できます").arg(release.version.toString()), this);
    headline->setWordWrap(true);
    layout->addWidget(headline);

    const QString published = release.publishedAt.isValid()
        ? release.publishedAt.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"))
        : tr("不明");
    auto *versions =
        new QLabel(tr("現在: %1\n最新: %2\n公開日: %3").arg(currentVersion, release.version.toString(), published), this);
    versions->setObjectName(QStringLiteral("UpdateDialogVersions"));
    layout->addWidget(versions);

    layout->addWidget(new QLabel(tr("更新内容:"), this));
    auto *notes = new QPlainTextEdit(this);
    notes->setObjectName(QStringLiteral("UpdateDialogNotes"));
    notes->setReadOnly(true);
    notes->setPlainText(UpdateNotes::toPlainText(release.body));
    notes->setMinimumHeight(160);
    layout->addWidget(notes, 1);

    auto *row = new QHBoxLayout;
    m_auto = new QPushButton(tr("自動更新"), this);
    m_manual = new QPushButton(tr("手動更新"), this);
    m_later = new QPushButton(tr("後で"), this);
    m_skip = new QPushButton(tr("このバージョンをスキップ"), this);
    m_auto->setEnabled(autoUpdateAllowed);
    for (QPushButton *button : {m_auto, m_manual, m_later, m_skip}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    layout->addLayout(row);

    connect(m_auto, &QPushButton::clicked, this, [this]() { choose(UpdateDialogChoice::AutoUpdate, true); });
    connect(m_manual, &QPushButton::clicked, this, [this]() { choose(UpdateDialogChoice::ManualUpdate, true); });
    connect(m_later, &QPushButton::clicked, this, [this]() { choose(UpdateDialogChoice::Later, false); });
    connect(m_skip, &QPushButton::clicked, this, [this]() { choose(UpdateDialogChoice::SkipVersion, false); });
}

void UpdateDialog::choose(UpdateDialogChoice choice, bool accepted)
{
    m_choice = int(choice);
    if (accepted)
        accept();
    else
        reject();
}
