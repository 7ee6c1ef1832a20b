#pragma once

#include "update/UpdateDownloadResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Fetches one update package over verified HTTPS into a file that is either
// absent or complete: the bytes go through a QSaveFile that is committed
// (and synced) only after the whole, size-checked body arrived. Redirects
// never lead to plain http; at most downloadSizeLimit bytes are accepted.
class UpdateDownloader : public QObject
{
    Q_OBJECT
public:
    explicit UpdateDownloader(QObject *parent = nullptr);

    void download(const QUrl &url, const QString &targetPath, qint64 expectedSize);
    void cancel();
    bool isBusy() const;

signals:
    void progress(qint64 received, qint64 total);
    void finished(UpdateDownloadResult result, const QString &error);

private:
    void onReadyRead();
    void onMetaDataChanged();
    void onReplyFinished();
    void onStartWatchdog();
    void startFileCopy(const QUrl &url);
    bool openSaveFile();
    void discardSaveFile();
    void fail(UpdateDownloadResult result, const QString &error);
    qint64 announcedTotal() const;

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QSaveFile *m_saveFile = nullptr;
    QString m_targetPath;
    qint64 m_expectedSize = 0;
    qint64 m_received = 0;
    bool m_cancelled = false;
    bool m_abortedByDownloader = false;
    bool m_reported = false;
    QString m_abortReason;
    QByteArray m_buffer; // reused for every read
};
