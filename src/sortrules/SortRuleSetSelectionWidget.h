#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QListWidget;
class QPushButton;
class SortRuleRepository;

// The checklist with which a job form chooses its rule sets. Ids that the
// form still names but the repository no longer holds show as red entries.
class SortRuleSetSelectionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SortRuleSetSelectionWidget(QWidget *parent = nullptr);

    void setRepository(SortRuleRepository *repository);
    void setSelectedIds(const QList<QString> &ids);
    void setAllChecked(bool checked);
    QList<QString> selectedRuleSetIds() const;

public slots:
    void reload();

signals:
    void selectionChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslateUi();
    void addRemovedEntry(const QString &id);

    QPointer<SortRuleRepository> m_repository;
    QListWidget *m_list = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_clearAll = nullptr;
    bool m_updating = false;
};
