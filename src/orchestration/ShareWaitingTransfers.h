#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Direct transfers that have not started yet because their checks wait for
// a share that does not answer, or because their checks came back while
// another transfer ran: jobs the window shows and the user can cancel. Only
// what needs the same share waits behind them; a transfer that does not
// starts at once. A cancelled job never starts, however late its share
// answers. GUI thread only; holds no widget.
class ShareWaitingTransfers : public QObject
{
    Q_OBJECT
public:
    explicit ShareWaitingTransfers(QObject *parent = nullptr);

    // The shares (mount points) holding any of the paths.
    static QStringList sharesOf(const QStringList &paths);
    // The folder a job on these paths is shown by: the target when it lies
    // on a share, else the folder of the first source that does.
    static QString shownFolder(const QStringList &sources, const QString &target);

    // A job whose checks now wait for `shares`; its id.
    int add(const QStringList &shares, const QString &folder);
    // The folder of an earlier job that needs one of `shares`; empty when none does.
    QString folderNeeding(const QStringList &shares) const;
    bool contains(int id) const;
    // The job's checks came back while another transfer runs: `start` runs
    // from takeHeld() once nothing else does.
    void hold(int id, std::function<void()> start);
    // The oldest held job's start, the job then gone; empty when none is held.
    std::function<void()> takeHeld();
    void remove(int id);
    // Every job gone: none of them starts. The number cancelled.
    int cancelAll();

    bool isEmpty() const { return m_jobs.isEmpty(); }
    bool anyWaitingForShare() const;
    // The folders of the jobs, oldest first.
    QStringList folders() const;
    // The status bar's line while jobs wait; empty when none does.
    QString statusText() const;
    // The activity label's short text; empty when none waits.
    QString activityText() const;

signals:
    void changed();

private:
    struct Job
    {
        int id = 0;
        QStringList shares;
        QString folder;
        bool held = false;
        std::function<void()> start;
    };
    QList<Job> m_jobs;
    int m_nextId = 1;
};
