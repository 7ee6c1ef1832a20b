#pragma once

#include "sortrules/DateSortCondition.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The date part of a pattern: which file time, how it is compared, the date
// or range, the time and the parent folder it gives.
class DateConditionEditor : public QWidget
{
    Q_OBJECT
public:
    explicit DateConditionEditor(QWidget *parent = nullptr);

    void setCondition(const DateSortCondition &condition);
    DateSortCondition condition() const { return m_condition; }

signals:
    void conditionChanged();

private slots:
    void onCompareTypeChanged();

private:
    void setupUi();
    void updateEndDateRow(int compareIndex);

    DateSortCondition m_condition;
    bool m_loading = false;

    QComboBox *m_fieldCombo = nullptr;
    QComboBox *m_compareCombo = nullptr;
    QDateEdit *m_startDateEdit = nullptr;
    QLabel *m_endDateLabel = nullptr;
    QDateEdit *m_endDateEdit = nullptr;
    QTimeEdit *m_timeEdit = nullptr;
    QLineEdit *m_folderEdit = nullptr;
};
