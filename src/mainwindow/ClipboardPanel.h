#pragma once

#include <QPointer>
#include <QWidget>

class ClipboardHistoryService;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

// The clipboard page of the tool panel: the history, an editable preview
// whose edits go back into the history, and copy, paste, delete and clear.
class ClipboardPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ClipboardPanel(ClipboardHistoryService *service, QWidget *parent = nullptr);

    void setDockReturnButtonVisible(bool visible);
    void updateDockReturnButtonIcon();
    QString getSelectedText() const;
    void pasteTextToFocusWidget(const QString &text);

    // The second line of a row: line breaks as spaces, at most 60
    // characters (57 and "...").
    static QString shortForm(const QString &text);

    QListWidget *historyList() const { return m_list; }
    QPlainTextEdit *preview() const { return m_preview; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *pasteButton() const { return m_pasteButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *returnButton() const { return m_returnButton; }

public slots:
    void refreshHistoryList();
    void onSelectionChanged();
    void onItemDoubleClicked(QListWidgetItem *item);
    void onCopyButtonClicked();
    void onPasteButtonClicked();
    void onDeleteButtonClicked();
    void onClearButtonClicked();
    void onPreviewTextChanged();

signals:
    void dockToMainWindowRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    // Every fixed text, again after a language switch.
    void retranslateUi();
    void setPreviewText(const QString &text);

    QPointer<ClipboardHistoryService> m_service;
    QListWidget *m_list = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_pasteButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_returnButton = nullptr;
    bool m_previewLoading = false;
    bool m_editPushing = false;
};
