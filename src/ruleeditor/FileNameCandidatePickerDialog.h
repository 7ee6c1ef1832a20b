#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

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
    // A view shows its first lines at once and the rest in slices from the
    // event loop, so 100,000 names never hold the window still; a newer
    // text replaces a fill in progress.
    struct ViewFill
    {
        QPlainTextEdit *view = nullptr;
        QStringList lines;
        qsizetype shown = 0;
        QTimer timer;
    };
    static constexpr qsizetype FillSlice = 5000;
    void showLines(ViewFill *fill, const QStringList &lines);
    void fillMore(ViewFill *fill);
    void runContextMenu(QPlainTextEdit *view, QContextMenuEvent *event);

    ViewFill m_allNamesFill;
    ViewFill m_resultsFill;

    SortRuleRepository *m_repository = nullptr;
    QLineEdit *m_folderEdit = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPlainTextEdit *m_allNamesView = nullptr;
    QPlainTextEdit *m_resultsView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QStringList m_allFileNames;

public:
    // True while a view is still being filled (tests wait for the end).
    bool isFilling() const { return m_allNamesFill.timer.isActive() || m_resultsFill.timer.isActive(); }
};
