#include "update/UpdateManager.h"

#include "update/UpdateSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QMessageBox>

namespace {
const char ReleaseHistoryAddress[] = "https://github.com/Pelmora/Pelmora/releases";
} // namespace

UpdateManager *UpdateManager::instance()
{
    static UpdateManager *manager = new UpdateManager;
    return manager;
}

UpdateManager::UpdateManager()
    : QObject(nullptr)
{
}

void UpdateManager::checkNow(QWidget *parent)
{
    const QString title = tr("更新を確認");
    const QString text = tr("更新の確認は今後のバージョンで使えるようになります。");
    if (m_inform)
        m_inform(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
    emit checkFinished();
}

QUrl UpdateManager::releaseHistoryUrl()
{
    return QUrl(QString::fromLatin1(ReleaseHistoryAddress));
}

void UpdateManager::openReleaseHistory()
{
    const QUrl url = releaseHistoryUrl();
    if (m_openUrl)
        m_openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void UpdateManager::log(const QString &line) const
{
    qInfo().noquote() << line;
    if (m_logSink)
        m_logSink(line);
}

void UpdateManager::startStartupCheck()
{
    if (QCoreApplication::arguments().contains(QStringLiteral("--smoke-test")) || !UpdateSettings::checkOnStartup())
        return;
    // No update source exists yet: there is nothing to ask, and nothing is
    // said, so every start does not fill the log with the same line.
}
