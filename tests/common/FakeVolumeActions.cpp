#include "FakeVolumeActions.h"

#include <QMutexLocker>

bool FakeVolumeActions::isEjectable(const DriveList::Drive &drive)
{
    QMutexLocker lock(&m_mutex);
    return isActionable(drive) && m_ejectable.contains(drive.rootPath);
}

bool FakeVolumeActions::eject(const DriveList::Drive &drive, QString *error)
{
    QMutexLocker lock(&m_mutex);
    m_ejected.append(drive.rootPath);
    if (!isActionable(drive) || !m_ejectResult) {
        if (error)
            *error = QStringLiteral("eject failed");
        return false;
    }
    return true;
}

bool FakeVolumeActions::canFormat()
{
    QMutexLocker lock(&m_mutex);
    return m_formatAvailable;
}

bool FakeVolumeActions::startFormat(const DriveList::Drive &drive, QObject *context, std::function<void()> onExit)
{
    QMutexLocker lock(&m_mutex);
    if (!m_formatAvailable || !isActionable(drive))
        return false;
    m_formatted.append(drive.devicePath);
    m_formatContext = context;
    m_formatExit = std::move(onExit);
    return true;
}

void FakeVolumeActions::setEjectable(const QString &rootPath, bool ejectable)
{
    QMutexLocker lock(&m_mutex);
    if (ejectable)
        m_ejectable.insert(rootPath);
    else
        m_ejectable.remove(rootPath);
}

void FakeVolumeActions::setEjectResult(bool ok)
{
    QMutexLocker lock(&m_mutex);
    m_ejectResult = ok;
}

void FakeVolumeActions::setFormatAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_formatAvailable = available;
}

void FakeVolumeActions::finishFormat()
{
    std::function<void()> exit;
    QPointer<QObject> context;
    {
        QMutexLocker lock(&m_mutex);
        exit = std::move(m_formatExit);
        m_formatExit = nullptr;
        context = m_formatContext;
    }
    if (exit && context)
        exit();
}

QStringList FakeVolumeActions::ejected() const
{
    QMutexLocker lock(&m_mutex);
    return m_ejected;
}

QStringList FakeVolumeActions::formatted() const
{
    QMutexLocker lock(&m_mutex);
    return m_formatted;
}
