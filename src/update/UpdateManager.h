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

signals:
    void checkFinished();

private:
    UpdateManager();
    InformationPresenter m_inform;
    UrlOpener m_openUrl;
};
