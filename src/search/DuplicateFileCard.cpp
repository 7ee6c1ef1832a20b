#include "search/DuplicateFileCard.h"

#include "app/PopupMenuRunner.h"
#include "platform/NativePath.h"
#include "search/DuplicateSearchWindow.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

DuplicateFileCard::DuplicateFileCard(const DuplicateFileEntry &entry, QWidget *parent)
    : QFrame(parent)
    , m_entry(entry)
{
    setObjectName(QStringLiteral("DuplicateFileCard"));
    buildUi();
    applyStyle();
    updateCandidateAppearance();
}

void DuplicateFileCard::buildUi()
{
    setFrameShape(QFrame::NoFrame);
    setFixedWidth(240);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    // Names that are not valid UTF-8 are shown with U+FFFD; the path itself
    // keeps the bytes.
    auto *name = new QLabel(NativePath::displayText(m_entry.fileName), this);
    name->setObjectName(QStringLiteral("CardName"));
    name->setWordWrap(true);
    name->setToolTip(NativePath::displayText(m_entry.nativePath));
    auto *dir = new QLabel(NativePath::displayText(m_entry.folderPath), this);
    dir->setObjectName(QStringLiteral("CardDir"));
    dir->setWordWrap(true);
    dir->setToolTip(NativePath::displayText(m_entry.folderPath));
    auto *size = new QLabel(DuplicateSearchWindow::humanReadableSize(m_entry.size), this);
    size->setObjectName(QStringLiteral("CardSize"));
    auto *date = new QLabel(m_entry.modified.toString(QStringLiteral("yyyy/MM/dd HH:mm")), this);
    date->setObjectName(QStringLiteral("CardDate"));
    m_candidate = new QCheckBox(tr("削除候補"), this);
    m_candidate->setObjectName(QStringLiteral("CardCandidate"));

    layout->addWidget(name);
    layout->addWidget(dir);
    layout->addWidget(size);
    layout->addWidget(date);
    layout->addSpacing(2);
    layout->addWidget(m_candidate);
    layout->addStretch();
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *open = new QPushButton(tr("開く"), this);
    auto *folder = new QPushButton(tr("フォルダ"), this);
    row->addWidget(open);
    row->addWidget(folder);
    layout->addLayout(row);

    connect(m_candidate, &QCheckBox::toggled, this, [this](bool state) {
        updateCandidateAppearance();
        emit deleteCandidateToggled(m_entry.absoluteFilePath, state);
    });
    connect(open, &QPushButton::clicked, this, [this] { emit openRequested(m_entry.absoluteFilePath); });
    connect(folder, &QPushButton::clicked, this, [this] { emit openParentRequested(m_entry.absoluteFilePath); });
}

void DuplicateFileCard::applyStyle()
{
    setStyleSheet(QStringLiteral(
        "QFrame#DuplicateFileCard{background:#ffffff;border:1px solid #d6dde6;border-radius:10px;}"
        "QFrame#DuplicateFileCard[candidate=\"true\"]{background:#fbeaea;border:1px solid #e8a3aa;}"
        "QLabel#CardName{color:#1f2733;font-weight:700;font-size:13px;}"
        "QLabel#CardDir{color:#5a6b7d;font-size:11px;}"
        "QLabel#CardSize{color:#1c6db5;font-weight:600;}"
        "QLabel#CardDate{color:#7a838c;font-size:11px;}"
        "QCheckBox#CardCandidate{color:#b5454f;spacing:6px;}"
        "QPushButton{background:#f0f0f0;color:#303030;border:1px solid #c8c8c8;border-radius:6px;"
        "padding:4px 8px;min-height:22px;}"
        "QPushButton:hover{background:#e8f1ff;border-color:#9cc8ff;}"
        "QPushButton:pressed{background:#d6e7ff;}"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor(90, 150, 210, 70));
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void DuplicateFileCard::updateCandidateAppearance()
{
    setProperty("candidate", m_candidate->isChecked());
    style()->unpolish(this);
    style()->polish(this);
}

void DuplicateFileCard::setDeleteCandidate(bool state)
{
    const bool blocked = m_candidate->blockSignals(true);
    m_candidate->setChecked(state);
    updateCandidateAppearance();
    m_candidate->blockSignals(blocked);
}

bool DuplicateFileCard::isDeleteCandidate() const
{
    return m_candidate->isChecked();
}

void DuplicateFileCard::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const QString path = m_entry.absoluteFilePath;
    menu.addAction(tr("開く"), this, [this, path] { emit openRequested(path); });
    menu.addAction(tr("親フォルダを開く"), this, [this, path] { emit openParentRequested(path); });
    menu.addAction(tr("新しいPanelで開く"), this, [this, path] { emit openInNewPanelRequested(path); });
    menu.addSeparator();
    menu.addAction(tr("パスコピー"), this, [this, path] { emit copyPathRequested(path); });
    PopupMenuRunner::execThenTrigger(&menu, event->globalPos());
}
