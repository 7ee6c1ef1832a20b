#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QContextMenuEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SortRuleRepository;

// Lists the file names of a folder (the recorder's, usually), narrows them
// with a filter and hands a chosen text to the file-name condition editor as
// pattern name, subfolder level or search text. Non-modal; closing hides it.
class FileNameCandidatePickerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FileNameCandidatePickerDialog(SortRuleRepository *repository, QWidget *parent = nullptr);

    void setInitialFilterHint(const QString &hint);
    static QString extractStationName(const QString &fileName);

    // The names last read from a folder, in listing order.
    QStringList fileNames() const { return m_allFileNames; }
    void loadFileNamesFromFolder(const QString &folder);

signals:
    void registerPatternName(const QString &text);
    void registerSubFolder(const QString &text);
    void registerSearchText(const QString &text);

public slots:
    void onBrowseFolder();
    void onLoadFiles();
    void performSearch();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void runContextMenu(QPlainTextEdit *view, QContextMenuEvent *event);

    SortRuleRepository *m_repository = nullptr;
    QLineEdit *m_folderEdit = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPlainTextEdit *m_allNamesView = nullptr;
    QPlainTextEdit *m_resultsView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QStringList m_allFileNames;
};
