#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// One file panel's location and back/forward history, and the path rules the
// panel applies before it navigates. The PC view (the list of drives) has no
// path; the history holds it as the token "::pelmora:pc". The controller never
// navigates itself: the panel shows a folder and then records it here.
// GUI thread only.
class FilePanelNavigationController : public QObject
{
    Q_OBJECT
public:
    explicit FilePanelNavigationController(QObject *parent = nullptr);

    static QString pcHistoryToken();
    // "PC" in any letter case (blanks around it allowed), or the token itself.
    static bool isPcViewRequest(const QString &text);
    // "/" (the root of this machine), "X:/" or "//server".
    static bool isDriveRootPath(const QString &path);
    // True when the path lies on a network file system (SMB, NFS, SSHFS...).
    static bool isNetworkDrivePath(const QString &path);

    // The folder a navigation to the text shows (an existing file gives its
    // folder), or empty when the text names nothing that can be shown.
    QString normalizeNavigablePath(const QString &path) const;

    void setFilesystemPath(const QString &path, bool addToHistory);
    void setPcView(bool addToHistory);
    void updateHistory(const QString &path);

    bool canGoBack() const;
    bool canGoForward() const;
    QString takeBackPath();
    QString takeForwardPath();
    // Where going up leads: the parent folder, the PC token above a root or a
    // folder without reachable parent, empty in the PC view.
    QString upPath() const;

    QString currentPath() const { return m_currentPath; }
    bool isPcView() const { return m_pcView; }
    QStringList history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }

signals:
    void historyChanged();

private:
    QString m_currentPath;
    QStringList m_history;
    int m_historyIndex = -1;
    bool m_pcView = false;
};
