#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The process-wide updater. This build checks nothing yet: a manual check
// says so in an information box and ends at once, and the release history
// opens in the browser.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    static UpdateManager *instance();

    void checkNow(QWidget *parent);
    void openReleaseHistory();

    static QUrl releaseHistoryUrl();

    // Test seams: how the information box and the browser are reached.
    using InformationPresenter = std::function<void(QWidget *parent, const QString &title, const QString &text)>;
    using UrlOpener = std::function<bool(const QUrl &url)>;
    void setInformationPresenter(InformationPresenter presenter) { m_inform = std::move(presenter); }
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // Hooks of the main window: the busy test that refuses an update, the
    // preparation of the exit before the updater takes over (false, with a
    // reason, aborts the update) and the sink of every update log line.
    using BusyChecker = std::function<bool()>;
    using PrepareExit = std::function<bool(QString *reason)>;
    using LogSink = std::function<void(const QString &line)>;
    void setBusyChecker(BusyChecker checker) { m_busyChecker = std::move(checker); }
    void setPrepareExit(PrepareExit prepare) { m_prepareExit = std::move(prepare); }
    void setLogSink(LogSink sink) { m_logSink = std::move(sink); }
    bool isBusy() const { return m_busyChecker && m_busyChecker(); }
    // Runs the exit preparation; true when there is none.
    bool prepareExit(QString *reason) const { return !m_prepareExit || m_prepareExit(reason); }
    void log(const QString &line) const;
    // The start-up check. This build has no update source, so it checks
    // nothing; under "--smoke-test" or when switched off it does not even
    // say so.
    void startStartupCheck();

signals:
    void checkFinished();

private:
    UpdateManager();
    InformationPresenter m_inform;
    UrlOpener m_openUrl;
    BusyChecker m_busyChecker;
    PrepareExit m_prepareExit;
    LogSink m_logSink;
};
