#include "update/UpdateChecker.h"

#include "update/UpdateConfig.h"
#include "update/UpdateLog.h"
#include "update/UpdateReleaseParser.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<UpdateCheckResult>();
    // Redirects are followed unless they lead from https to plain http. TLS
    // uses the default configuration: the system's certificate authorities.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void UpdateChecker::check(bool includePrerelease, const QVersionNumber &currentVersion)
{
    if (m_busy)
        return;
    m_busy = true;
    UpdateLog::write(QStringLiteral("check started repository=%1 api=%2")
                         .arg(UpdateConfig::repositoryUrl().toString(), UpdateConfig::latestReleaseApiUrl().toString()));

    const QString fixture = UpdateConfig::fixtureOverridePath();
    if (!fixture.isEmpty()) {
        UpdateCheckResult result;
        QFile file(fixture);
        if (file.open(QIODevice::ReadOnly)) {
            result = UpdateReleaseParser::inspectDocument(file.read(UpdateConfig::checkerResponseLimit()),
                                                          includePrerelease, currentVersion);
        } else {
            result.status = UpdateCheckStatus::CheckFailed;
            result.currentVersion = currentVersion.toString();
            result.error = QStringLiteral("fixture unreadable");
        }
        deliverLater(result);
        return;
    }
    if (!UpdateConfig::isRepositoryConfigured()) {
        UpdateCheckResult result;
        result.status = UpdateCheckStatus::NotConfigured;
        result.currentVersion = currentVersion.toString();
        deliverLater(result);
        return;
    }
    startRequest(includePrerelease ? UpdateConfig::releasesApiUrl() : UpdateConfig::latestReleaseApiUrl(),
                 includePrerelease, currentVersion);
}

void UpdateChecker::cancel()
{
    if (m_reply)
        m_reply->abort();
}

void UpdateChecker::startRequest(const QUrl &url, bool includePrerelease, const QVersionNumber &currentVersion)
{
    if (url.scheme() != QLatin1String("https")) {
        // Reported on the next turn like every other result, so a caller
        // never receives `finished` from inside `check`.
        UpdateCheckResult result;
        result.status = UpdateCheckStatus::CheckFailed;
        result.currentVersion = currentVersion.toString();
        deliverLater(result);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, UpdateConfig::userAgent());
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(UpdateConfig::checkerMaximumRedirects());
    request.setTransferTimeout(UpdateConfig::checkerTransferTimeoutMs());
    m_tooLarge = false;
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // A releases document is small; an answer past the limit is cut off
    // rather than held in memory whole.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (reply == m_reply && received > UpdateConfig::checkerResponseLimit()) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, includePrerelease, currentVersion]() {
        onReplyFinished(reply, includePrerelease, currentVersion);
    });
}

void UpdateChecker::onReplyFinished(QNetworkReply *reply, bool includePrerelease, const QVersionNumber &currentVersion)
{
    UpdateCheckResult result;
    result.status = UpdateCheckStatus::CheckFailed;
    result.currentVersion = currentVersion.toString();
    if (!m_reply || m_reply != reply) {
        reply->deleteLater();
        if (m_busy && !m_reply) {
            m_busy = false;
            emit finished(result);
        }
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    const bool secureEnd = reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (reply->error() == QNetworkReply::NoError && secureEnd && !m_tooLarge) {
        result = UpdateReleaseParser::inspectDocument(body, includePrerelease, currentVersion);
        if (result.status == UpdateCheckStatus::CheckFailed) {
            UpdateLog::write(QStringLiteral("check failed"));
        } else {
            UpdateLog::write(QStringLiteral("current=%1 latest=%2")
                                 .arg(result.currentVersion, result.release.version.isNull()
                                                                 ? QStringLiteral("-")
                                                                 : result.release.version.toString()));
            if (result.release.hasPackageAsset)
                UpdateLog::write(QStringLiteral("asset=%1 size=%2")
                                     .arg(result.release.packageAsset.name,
                                          QString::number(result.release.packageAsset.size)));
        }
        finish(result);
        return;
    }
    result.error = QStringLiteral("http %1").arg(status);
    UpdateLog::write(QStringLiteral("check failed status=%1").arg(status));
    finish(result);
}

void UpdateChecker::deliverLater(const UpdateCheckResult &result)
{
    QTimer::singleShot(0, this, [this, result]() { finish(result); });
}

void UpdateChecker::finish(const UpdateCheckResult &result)
{
    m_busy = false;
    if (m_reply) {
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit finished(result);
}
