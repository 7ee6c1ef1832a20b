#include "app/ApplicationBusyTest.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace {
struct Source
{
    QObject *owner = nullptr;
    QString name;
    std::function<bool()> isBusy;
};

QList<Source> &sources()
{
    static QList<Source> list;
    return list;
}
} // namespace

void ApplicationBusyTest::addSource(QObject *owner, const QString &name, std::function<bool()> isBusy)
{
    if (!owner || !isBusy)
        return;
    removeSource(owner);
    sources().append({owner, name, std::move(isBusy)});
    QObject::connect(owner, &QObject::destroyed, [owner] { removeSource(owner); });
}

void ApplicationBusyTest::removeSource(QObject *owner)
{
    sources().removeIf([owner](const Source &source) { return source.owner == owner; });
}

bool ApplicationBusyTest::isBusy()
{
    return !busySources().isEmpty();
}

QStringList ApplicationBusyTest::busySources()
{
    QStringList names;
    const QList<Source> snapshot = sources();
    for (const Source &source : snapshot) {
        if (source.isBusy())
            names.append(source.name);
    }
    return names;
}
