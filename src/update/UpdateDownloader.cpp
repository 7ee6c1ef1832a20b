#include "update/UpdateDownloader.h"

#include "platform/DirectorySync.h"
#include "update/UpdateConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace {
constexpr qint64 UpdateDownloaderChunk = 1024 * 1024;
} // namespace

UpdateDownloader::UpdateDownloader(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<UpdateDownloadResult>();
    // TLS uses the default configuration (the system's certificate
    // authorities); redirects never go from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool UpdateDownloader::isBusy() const
{
    return m_reply || (m_saveFile && !m_reported);
}

void UpdateDownloader::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

void UpdateDownloader::download(const QUrl &url, const QString &targetPath, qint64 expectedSize)
{
    if (m_reply) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("download already running"));
        return;
    }
    m_cancelled = false;
    m_abortedByDownloader = false;
    m_reported = false;
    m_abortReason.clear();
    m_targetPath = targetPath;
    m_expectedSize = expectedSize;
    m_received = 0;
    QFile::remove(m_targetPath);

    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        startFileCopy(url);
        return;
    }
    if (scheme != QLatin1String("https")) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("insecure url"));
        return;
    }
    if (m_expectedSize > UpdateConfig::downloadSizeLimit()) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("download too large"));
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, UpdateConfig::userAgent());
    // The package is compressed already; asking for it unencoded keeps the
    // announced length comparable with the bytes written.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(UpdateConfig::downloadMaximumRedirects());
    request.setTransferTimeout(UpdateConfig::downloadTransferTimeoutMs());

    QDir().mkpath(QFileInfo(m_targetPath).absolutePath());
    if (!openSaveFile()) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("could not create download file"));
        return;
    }
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &UpdateDownloader::onReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &UpdateDownloader::onMetaDataChanged);
    connect(reply, &QNetworkReply::finished, this, &UpdateDownloader::onReplyFinished);
    QTimer::singleShot(UpdateConfig::downloadStartWatchdogMs(), Qt::CoarseTimer, reply, [this, reply]() {
        if (m_reply == reply)
            onStartWatchdog();
    });
}

bool UpdateDownloader::openSaveFile()
{
    m_saveFile = new QSaveFile(m_targetPath, this);
    if (!m_saveFile->open(QIODevice::WriteOnly)) {
        delete m_saveFile;
        m_saveFile = nullptr;
        return false;
    }
    return true;
}

void UpdateDownloader::discardSaveFile()
{
    if (!m_saveFile)
        return;
    // Cancelling and then committing removes the temporary file at once,
    // rather than whenever the object is finally deleted.
    m_saveFile->cancelWriting();
    m_saveFile->commit();
    m_saveFile->deleteLater();
    m_saveFile = nullptr;
}

qint64 UpdateDownloader::announcedTotal() const
{
    if (m_expectedSize > 0)
        return m_expectedSize;
    if (!m_reply)
        return 0;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : 0;
}

void UpdateDownloader::onMetaDataChanged()
{
    if (!m_reply || m_reported)
        return;
    // A body announced beyond the limit is refused before it is fetched.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > UpdateConfig::downloadSizeLimit()) {
        m_abortedByDownloader = true;
        m_abortReason = QStringLiteral("download too large");
        m_reply->abort();
    }
}

void UpdateDownloader::onReadyRead()
{
    if (!m_reply || !m_saveFile || m_reported || m_abortedByDownloader)
        return;
    const qint64 limit = UpdateConfig::downloadSizeLimit();
    while (m_reply && m_saveFile && m_reply->bytesAvailable() > 0) {
        const qint64 available = m_reply->bytesAvailable();
        if (m_received + available > limit) {
            m_abortedByDownloader = true;
            m_abortReason = QStringLiteral("download too large");
            m_reply->abort();
            return;
        }
        if (m_buffer.size() < UpdateDownloaderChunk)
            m_buffer.resize(UpdateDownloaderChunk);
        const qint64 got = m_reply->read(m_buffer.data(), qMin(available, UpdateDownloaderChunk));
        if (got <= 0)
            break;
        const qint64 written = m_saveFile->write(m_buffer.constData(), got);
        if (written != got) {
            m_abortedByDownloader = true;
            m_abortReason = QStringLiteral("could not write download file");
            m_reply->abort();
            return;
        }
        m_received += written;
    }
    emit progress(m_received, announcedTotal());
}

void UpdateDownloader::onStartWatchdog()
{
    if (m_reply && m_received == 0 && !m_reported) {
        m_abortedByDownloader = true;
        m_abortReason = QStringLiteral("download did not start");
        m_reply->abort();
    }
}

void UpdateDownloader::onReplyFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!m_reply || reply != m_reply)
        return;
    // Whatever is still buffered belongs to the body.
    if (!m_cancelled && !m_abortedByDownloader && reply->error() == QNetworkReply::NoError)
        onReadyRead();
    if (!m_reply)
        return;
    const bool secureEnd = reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (m_cancelled) {
        if (!m_reported) {
            m_reported = true;
            discardSaveFile();
            m_reply->deleteLater();
            m_reply = nullptr;
            QFile::remove(m_targetPath);
            emit finished(UpdateDownloadResult::Cancelled, QString());
        }
        return;
    }
    if (m_abortedByDownloader || !secureEnd || reply->error() != QNetworkReply::NoError) {
        QString reason = m_abortReason;
        if (reason.isEmpty())
            reason = reply->errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("insecure redirect");
        fail(UpdateDownloadResult::Failed, reason);
        return;
    }
    if (m_expectedSize > 0 && m_expectedSize != m_received) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("download size mismatch"));
        return;
    }
    // A connection that ends early without an error must not leave a
    // truncated package behind as a success.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_received) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("download size mismatch"));
        return;
    }
    if (!m_saveFile || !m_saveFile->commit()) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("could not finish download"));
        return;
    }
    DirectorySync::sync(QFileInfo(m_targetPath).absolutePath());
    m_saveFile->deleteLater();
    m_saveFile = nullptr;
    m_reply->deleteLater();
    m_reply = nullptr;
    m_reported = true;
    emit finished(UpdateDownloadResult::Success, QString());
}

void UpdateDownloader::startFileCopy(const QUrl &url)
{
    if (!UpdateConfig::endpointOverrideAllowed()) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("insecure url"));
        return;
    }
    QFile source(url.toLocalFile());
    if (!source.open(QIODevice::ReadOnly)) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("could not read local package"));
        return;
    }
    QDir().mkpath(QFileInfo(m_targetPath).absolutePath());
    if (!openSaveFile()) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("could not create download file"));
        return;
    }
    qint64 copied = 0;
    bool ok = true;
    while (ok) {
        const QByteArray chunk = source.read(UpdateDownloaderChunk);
        if (chunk.isEmpty()) {
            ok = source.atEnd();
            break;
        }
        ok = m_saveFile->write(chunk) == chunk.size();
        copied += chunk.size();
    }
    if (!ok || !m_saveFile->commit()) {
        fail(UpdateDownloadResult::Failed, QStringLiteral("could not write download file"));
        return;
    }
    DirectorySync::sync(QFileInfo(m_targetPath).absolutePath());
    m_saveFile->deleteLater();
    m_saveFile = nullptr;
    m_reported = true;
    emit progress(copied, copied);
    emit finished(UpdateDownloadResult::Success, QString());
}

void UpdateDownloader::fail(UpdateDownloadResult result, const QString &error)
{
    if (m_reported)
        return;
    m_reported = true;
    discardSaveFile();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    QFile::remove(m_targetPath);
    emit finished(result, error);
}
