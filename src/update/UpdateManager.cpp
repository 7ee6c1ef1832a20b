#include "update/UpdateManager.h"

#include <QCoreApplication>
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
