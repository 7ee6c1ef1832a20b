#pragma once

#include "sortrules/ExtensionPerEntry.h"
#include "sortrules/SortRuleEnums.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

// The extension part of a pattern: one folder per extension, or one folder
// for a group of extensions. Keeps its own copy of the values.
class ExtensionConditionEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ExtensionConditionEditor(QWidget *parent = nullptr);

    void setCondition(ExtensionSortMode mode, const QList<ExtensionPerEntry> &perEntries, const QString &groupName,
                      const QList<QString> &groupExtensions);

    ExtensionSortMode extensionMode() const { return m_mode; }
    QList<ExtensionPerEntry> extensionPerEntries() const { return m_perEntries; }
    QString extensionGroupName() const { return m_groupName; }
    QStringList extensionGroupExtensions() const { return m_groupExtensions; }

    // Trimmed, lower-case, with a leading "."; empty stays empty.
    static QString cleanExtension(QString text);

signals:
    void conditionChanged();

private slots:
    void onModeChanged();
    void onAddPerEntry();
    void onRemovePerEntry();
    void onPerEntryCellChanged(int row, int column);
    void onAddGroupExtension();
    void onRemoveGroupExtension();

private:
    void setupUi();
    void rebuildTable();
    void rebuildGroupList();
    void showSectionFor(ExtensionSortMode mode);

    ExtensionSortMode m_mode = ExtensionSortMode::PerExtension;
    QList<ExtensionPerEntry> m_perEntries;
    QString m_groupName;
    QStringList m_groupExtensions;
    bool m_loading = false;

    QRadioButton *m_perExtensionRadio = nullptr;
    QRadioButton *m_groupRadio = nullptr;
    QWidget *m_perExtensionSection = nullptr;
    QWidget *m_groupSection = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_addEntryButton = nullptr;
    QPushButton *m_removeEntryButton = nullptr;
    QLineEdit *m_groupNameEdit = nullptr;
    QLineEdit *m_extensionEdit = nullptr;
    QPushButton *m_addExtensionButton = nullptr;
    QPushButton *m_removeExtensionButton = nullptr;
    QListWidget *m_groupList = nullptr;
};
