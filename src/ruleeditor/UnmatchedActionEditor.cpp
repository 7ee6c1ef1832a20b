#include "ruleeditor/UnmatchedActionEditor.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

UnmatchedActionEditor::UnmatchedActionEditor(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(tr("<b>3. 条件に一致しなかったファイル</b>"), this));

    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    auto addCard = [&](const QString &title, const QString &description) {
        auto *card = new QFrame(this);
        card->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        card->setStyleSheet(QStringLiteral(
            "QFrame { background-color: #fafafa; border: 1px solid #ddd; border-radius: 4px; }"));
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(8, 8, 8, 8);
        cardLayout->setSpacing(2);
        auto *button = new QRadioButton(title, card);
        auto *line = new QLabel(description, card);
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: #7f7f7f; font-size: 11px; margin-left: 20px;"));
        cardLayout->addWidget(button);
        cardLayout->addWidget(line);
        group->addButton(button);
        layout->addWidget(card);
        return std::pair{button, cardLayout};
    };
    m_leave = addCard(tr("元の場所に残す"), tr("振り分けを行わず、元のフォルダに置いたままにします。")).first;
    m_root = addCard(tr("出力先フォルダの直下へ移動"), tr("親フォルダなどの階層を作らず、出力先ルート直下に保存します。")).first;
    auto [folder, folderCard] =
        addCard(tr("未分類フォルダへ移動"), tr("指定した特別なフォルダ（例: _未分類）へ集めます。"));
    m_folder = folder;
    m_abort = addCard(tr("エラーとして中止"), tr("処理をエラーとし、転送タスク全体を中断します。")).first;

    m_folderRow = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(m_folderRow);
    rowLayout->setContentsMargins(20, 4, 0, 4);
    rowLayout->addWidget(new QLabel(tr("フォルダ名:"), m_folderRow));
    m_folderEdit = new QLineEdit(m_folderRow);
    m_folderEdit->setPlaceholderText(tr("未分類フォルダ名 (例: _未分類)"));
    rowLayout->addWidget(m_folderEdit, 1);
    folderCard->addWidget(m_folderRow);

    for (QRadioButton *button : {m_leave, m_root, m_folder, m_abort})
        connect(button, &QRadioButton::toggled, this, &UnmatchedActionEditor::onActionToggled);
    connect(m_folderEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_updating)
            return;
        m_folderName = text;
        emit actionChanged();
    });
}

QString UnmatchedActionEditor::defaultUnmatchedSubfolder() const
{
    return m_root->isChecked() ? QString() : m_folderName;
}

void UnmatchedActionEditor::setAction(bool useGlobalUnmatchedFolder, UnmatchedFileAction action,
                                      const QString &folderName)
{
    m_useGlobal = useGlobalUnmatchedFolder;
    m_action = action;
    m_folderName = folderName;
    m_updating = true;
    QRadioButton *choice = m_root;
    if (!useGlobalUnmatchedFolder)
        choice = m_leave;
    else if (action == UnmatchedFileAction::Exclude)
        choice = m_abort;
    else if (!folderName.trimmed().isEmpty())
        choice = m_folder;
    choice->setChecked(true);
    m_folderEdit->setText(folderName);
    m_folderRow->setVisible(choice == m_folder);
    m_updating = false;
}

void UnmatchedActionEditor::onActionToggled()
{
    if (m_updating)
        return;
    if (m_leave->isChecked()) {
        m_useGlobal = false;
        m_action = UnmatchedFileAction::SendToDefaultFolder;
    } else {
        m_useGlobal = true;
        m_action = m_abort->isChecked() ? UnmatchedFileAction::Exclude : UnmatchedFileAction::SendToDefaultFolder;
    }
    m_folderRow->setVisible(m_folder->isChecked());
    emit actionChanged();
}
