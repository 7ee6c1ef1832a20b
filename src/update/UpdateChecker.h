#pragma once

#include "update/UpdateCheckResult.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVersionNumber>

class QNetworkAccessManager;
class QNetworkReply;

// Asks the releases service for the latest release (or the recent ones when
// prereleases count) over verified HTTPS and reports exactly one result per
// accepted check, always after `check` has returned.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    explicit UpdateChecker(QObject *parent = nullptr);

    bool isChecking() const { return m_busy; }
    void check(bool includePrerelease, const QVersionNumber &currentVersion);
    void cancel();

signals:
    void finished(const UpdateCheckResult &result);

private:
    void startRequest(const QUrl &url, bool includePrerelease, const QVersionNumber &currentVersion);
    void onReplyFinished(QNetworkReply *reply, bool includePrerelease, const QVersionNumber &currentVersion);
    void deliverLater(const UpdateCheckResult &result);
    void finish(const UpdateCheckResult &result);

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_busy = false;
    bool m_tooLarge = false;
};
