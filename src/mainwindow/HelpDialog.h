#pragma once

#include "mainwindow/HelpContentProvider.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QListWidget;
class QTextBrowser;

// The built-in help viewer: a keyword filter, the topic titles and the
// selected topic. At most one exists; it is deleted when closed, so the next
// one reads language, keys and settings anew.
class HelpDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HelpDialog(QWidget *parent = nullptr);
    ~HelpDialog() override;

    // Shows the shared window (creating it when needed) and, with a title
    // that is not blank, selects that topic.
    static void openTopic(QWidget *from, const QString &title = QString());
    // The shared window, or null.
    static HelpDialog *sharedInstance();

    void rebuildTopicList(const QString &filter);
    void selectTopicByTitle(const QString &title);
    void showFilteredTopic(int row);
    static QString plainTextFromHtml(const QString &html);

    QLineEdit *filterField() const { return m_filter; }
    QListWidget *topicList() const { return m_list; }
    QTextBrowser *topicView() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void saveSizeOnce();

    QLineEdit *m_filter = nullptr;
    QListWidget *m_list = nullptr;
    QTextBrowser *m_view = nullptr;
    QList<HelpContentProvider::Topic> m_topics;
    QList<int> m_shown;
    bool m_centred = false;
    bool m_sizeSaved = false;
};
