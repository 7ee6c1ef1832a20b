#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

// What the batch rename window remembers across runs (recent search terms and
// insert texts, two view switches) and the log file of every rename run.
// Both live in the documents base. Files are written through JsonFileIO: a
// crash leaves the old or the new file, a history that cannot be read is
// kept aside and the defaults used, and a rename log never replaces an
// earlier one. GUI thread only; one instance per window.
class BatchRenameHistoryService : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kRecentLimit = 30;

    explicit BatchRenameHistoryService(QObject *parent = nullptr);

    void load();
    // False when the file could not be written (nothing else reports it).
    bool save();

    void addSearchTerm(const QString &text);
    void addInsertText(const QString &text);
    void setShowExtensionInEditPanel(bool show);
    void setShowSidebar(bool show);

    QStringList searchTerms() const { return m_searchTerms; }
    QStringList insertTexts() const { return m_insertTexts; }
    bool showExtensionInEditPanel() const { return m_showExtensionInEditPanel; }
    bool showSidebar() const { return m_showSidebar; }

    // Writes one log of a run's (before, after) paths; returns its path, or
    // an empty string when the list is empty or nothing could be written.
    QString saveRenameLog(const QList<QPair<QString, QString>> &renamedPaths);

    static QString settingsDirPath();

private:
    static void pushRecent(QStringList *list, const QString &text);

    QStringList m_searchTerms;
    QStringList m_insertTexts;
    bool m_showExtensionInEditPanel = true;
    bool m_showSidebar = true;
};
