#include "ruleeditor/DateConditionEditor.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

int compareIndexOf(DateCompareType type)
{
    const int index = int(type);
    return index >= 1 && index <= 5 ? index : 0;
}

} // namespace

DateConditionEditor::DateConditionEditor(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
}

void DateConditionEditor::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    m_fieldCombo = new QComboBox(this);
    m_fieldCombo->addItems({tr("更新日時 (Modified Time)"), tr("作成日時 (Created Time)")});
    form->addRow(tr("対象日時:"), m_fieldCombo);

    m_compareCombo = new QComboBox(this);
    m_compareCombo->addItems({tr("指定日以降"), tr("指定日以前"), tr("期間内"), tr("同日"), tr("同月"), tr("同年")});
    form->addRow(tr("比較方法:"), m_compareCombo);

    m_startDateEdit = new QDateEdit(this);
    m_startDateEdit->setCalendarPopup(true);
    form->addRow(tr("基準日 / 開始日:"), m_startDateEdit);

    m_endDateLabel = new QLabel(tr("終了日:"), this);
    m_endDateEdit = new QDateEdit(this);
    m_endDateEdit->setCalendarPopup(true);
    form->addRow(m_endDateLabel, m_endDateEdit);

    m_timeEdit = new QTimeEdit(this);
    m_timeEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addRow(tr("時間:"), m_timeEdit);

    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setPlaceholderText(tr("例: 2026年 (必須)"));
    form->addRow(tr("保存先親フォルダ名:"), m_folderEdit);

    updateEndDateRow(0);

    connect(m_fieldCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_condition.fieldType = index == 0 ? DateFieldType::ModifiedTime : DateFieldType::CreatedTime;
        emit conditionChanged();
    });
    connect(m_compareCombo, &QComboBox::currentIndexChanged, this, &DateConditionEditor::onCompareTypeChanged);
    connect(m_startDateEdit, &QDateEdit::dateChanged, this, [this](QDate date) {
        m_condition.date = date;
        emit conditionChanged();
    });
    connect(m_endDateEdit, &QDateEdit::dateChanged, this, [this](QDate date) {
        m_condition.dateEnd = date;
        emit conditionChanged();
    });
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, [this](QTime time) {
        m_condition.time = time;
        emit conditionChanged();
    });
    connect(m_folderEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_condition.parentFolderName = text;
        emit conditionChanged();
    });
}

void DateConditionEditor::updateEndDateRow(int compareIndex)
{
    const bool between = compareIndex == int(DateCompareType::Between);
    m_endDateLabel->setVisible(between);
    m_endDateEdit->setVisible(between);
}

void DateConditionEditor::onCompareTypeChanged()
{
    const int index = m_compareCombo->currentIndex();
    if (!m_loading) {
        m_condition.compareType = DateCompareType(index >= 1 && index <= 5 ? index : 0);
        emit conditionChanged();
    }
    updateEndDateRow(index);
}

void DateConditionEditor::setCondition(const DateSortCondition &condition)
{
    m_loading = true;
    m_condition = condition;
    m_fieldCombo->setCurrentIndex(condition.fieldType == DateFieldType::CreatedTime ? 1 : 0);
    m_compareCombo->setCurrentIndex(compareIndexOf(condition.compareType));
    m_startDateEdit->setDate(condition.date.isValid() ? condition.date : QDate::currentDate());
    m_endDateEdit->setDate(condition.dateEnd.isValid() ? condition.dateEnd : QDate::currentDate());
    m_timeEdit->setTime(condition.time.isValid() ? condition.time : QTime(0, 0, 0));
    m_folderEdit->setText(condition.parentFolderName);
    updateEndDateRow(m_compareCombo->currentIndex());
    // The dates shown are the dates held, also when the field already showed
    // today's date and reported no change.
    m_condition.date = m_startDateEdit->date();
    m_condition.dateEnd = m_endDateEdit->date();
    if (!condition.time.isValid())
        m_condition.time = condition.time;  // 00:00:00 shown for "no time" means the same
    m_loading = false;
}
