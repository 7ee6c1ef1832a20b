#include "ruleeditor/SortRuleDuplicateCheckDialog.h"

#include "app/DialogSizeHelper.h"
#include "settings/ConstrainedScrollArea.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SortRuleDuplicateCheckDialog::SortRuleDuplicateCheckDialog(const SortRuleSet &set, QWidget *parent)
    : QDialog(parent)
    , m_ruleSet(set)
{
    setObjectName(QStringLiteral("SortRuleDuplicateCheckDialog"));
    setWindowTitle(tr("セット内重複チェック"));
    detectDuplicates();
    buildUi();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(700, 550), QSize(480, 360));
}

void SortRuleDuplicateCheckDialog::detectDuplicates()
{
    m_groups.clear();
    for (const auto &found : DuplicatePatternMerge::detect(m_ruleSet.conditions)) {
        DuplicateGroup group;
        group.keyword = found.keyword;
        group.indices = found.indices;
        m_groups.append(group);
    }
}

void SortRuleDuplicateCheckDialog::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto *intro = new QLabel(this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    if (m_groups.isEmpty()) {
        intro->setText(tr("セット内に大文字・小文字や全角・半角の揺らぎによる重複ルールはありません。"));
        intro->setStyleSheet(QStringLiteral("font-weight: bold; color: #2e7d32;"));
        layout->addStretch();
        auto *row = new QHBoxLayout();
        row->addStretch();
        auto *close = new QPushButton(tr("閉じる"), this);
        close->setAutoDefault(false);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(close);
        layout->addLayout(row);
        return;
    }

    intro->setText(tr("表記揺れ（大文字・小文字、全角・半角の違い）により二重登録されているルールが見つかりました。<br>"
                      "どちらのパターン名を残して統合するかを選択してください。統合後のフォルダ構成や条件のプレビューが確認できます。"));
    auto *scroll = new ConstrainedScrollArea(this);
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    m_groupsLayout = new QVBoxLayout(content);
    m_groupsLayout->setContentsMargins(8, 8, 8, 8);
    m_groupsLayout->setSpacing(12);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    for (int g = 0; g < m_groups.size(); ++g) {
        DuplicateGroup &group = m_groups[g];
        auto *frame = new QFrame(content);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setStyleSheet(QStringLiteral(
            "QFrame { background-color: #fafafa; border: 1px solid #dcdcdc; border-radius: 6px; }"));
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(10, 10, 10, 10);
        frameLayout->setSpacing(8);
        // The keyword comes from a pattern name: escaped so it never renders as markup.
        auto *header = new QLabel(tr("<b>重複グループ %1:</b> キーワード基準 「%2」")
                                      .arg(g + 1)
                                      .arg(group.keyword.toHtmlEscaped()),
                                  frame);
        header->setTextFormat(Qt::RichText);
        header->setStyleSheet(QStringLiteral("border: none; font-size: 13px; color: #0277bd;"));
        frameLayout->addWidget(header);

        auto *row = new QHBoxLayout();
        row->setSpacing(16);
        auto *radios = new QWidget(frame);
        radios->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        auto *radiosLayout = new QVBoxLayout(radios);
        radiosLayout->setContentsMargins(0, 0, 0, 0);
        radiosLayout->setSpacing(6);
        group.buttonGroup = new QButtonGroup(frame);
        for (int member : group.indices) {
            // Radio buttons show plain text only, so the name needs no escaping.
            auto *radio = new QRadioButton(m_ruleSet.conditions.at(member).parentFolderName, radios);
            radio->setStyleSheet(QStringLiteral("QRadioButton { border: none; }"));
            group.buttonGroup->addButton(radio, member);
            radiosLayout->addWidget(radio);
        }
        if (auto *first = group.buttonGroup->button(group.indices.first()))
            first->setChecked(true);
        radiosLayout->addStretch();
        group.previewLabel = new QLabel(frame);
        group.previewLabel->setWordWrap(true);
        group.previewLabel->setTextFormat(Qt::RichText);
        group.previewLabel->setStyleSheet(QStringLiteral("QLabel { background-color: #ffffff; border: 1px solid #e0e0e0; "
                                                         "border-radius: 4px; padding: 8px; font-size: 11px; }"));
        row->addWidget(radios, 1);
        row->addWidget(group.previewLabel, 1);
        frameLayout->addLayout(row);
        m_groupsLayout->addWidget(frame);

        connect(group.buttonGroup, &QButtonGroup::idClicked, this,
                [this, g](int id) { onBaseRuleSelected(g, id); });
        updateGroupPreview(g);
    }
    m_groupsLayout->addStretch();

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("キャンセル"), this);
    auto *merge = new QPushButton(tr("選択したルールを統合"), this);
    merge->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; background-color: #0277bd; color: white; "
                                        "padding: 6px 12px; border-radius: 4px; }"));
    for (QPushButton *button : {cancel, merge}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(merge, &QPushButton::clicked, this, &SortRuleDuplicateCheckDialog::onMergeClicked);
    layout->addLayout(buttons);
}

DuplicatePatternMerge::Group SortRuleDuplicateCheckDialog::plainGroup(int groupIndex) const
{
    return DuplicatePatternMerge::Group{m_groups.at(groupIndex).keyword, m_groups.at(groupIndex).indices};
}

void SortRuleDuplicateCheckDialog::updateGroupPreview(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= m_groups.size())
        return;
    const DuplicateGroup &group = m_groups.at(groupIndex);
    if (!group.buttonGroup || !group.previewLabel)
        return;
    const int base = group.buttonGroup->checkedId();
    if (base < 0)
        return;
    const SortRuleSetCondition merged = DuplicatePatternMerge::mergedGroup(m_ruleSet.conditions, plainGroup(groupIndex), base);
    const DuplicatePatternMerge::PreviewLabels labels{
        tr("<b>統合後のフォルダ名:</b> %1<br>"), tr("<b>キーワード:</b> %1<br>"), tr("<b>サブフォルダ構成:</b><br>"),
        tr("<b>キーワード条件:</b> なし<br>"),   tr("<b>拡張子条件:</b> "),       tr("<b>日付条件:</b> 設定あり<br>")};
    group.previewLabel->setText(DuplicatePatternMerge::previewHtml(merged, labels));
}

void SortRuleDuplicateCheckDialog::onBaseRuleSelected(int groupIndex, int)
{
    updateGroupPreview(groupIndex);
}

void SortRuleDuplicateCheckDialog::onMergeClicked()
{
    QList<DuplicatePatternMerge::Group> plain;
    QList<int> bases;
    for (int g = 0; g < m_groups.size(); ++g) {
        plain.append(plainGroup(g));
        bases.append(m_groups.at(g).buttonGroup ? m_groups.at(g).buttonGroup->checkedId() : -1);
    }
    m_merged = DuplicatePatternMerge::mergedList(m_ruleSet.conditions, plain, bases);
    accept();
}
