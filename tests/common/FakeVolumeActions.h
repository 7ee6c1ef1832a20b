#pragma once

#include "platform/VolumeActions.h"

#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStringList>

// A volume layer for tests: answers and outcomes are set by the test, every
// call is recorded. Eject may be called from a worker thread.
class FakeVolumeActions : public VolumeActions
{
public:
    bool isEjectable(const DriveList::Drive &drive) override;
    bool eject(const DriveList::Drive &drive, QString *error) override;
    bool canFormat() override;
    bool startFormat(const DriveList::Drive &drive, QObject *context, std::function<void()> onExit) override;

    void setEjectable(const QString &rootPath, bool ejectable);
    void setEjectResult(bool ok);
    void setFormatAvailable(bool available);
    // Ends the pending format utility: its exit callback runs.
    void finishFormat();

    QStringList ejected() const;   // root paths eject was asked for
    QStringList formatted() const; // device paths the utility was opened for

private:
    mutable QMutex m_mutex;
    QSet<QString> m_ejectable;
    bool m_ejectResult = true;
    bool m_formatAvailable = true;
    QStringList m_ejected;
    QStringList m_formatted;
    QPointer<QObject> m_formatContext;
    std::function<void()> m_formatExit;
};
