#include "update/UpdateTestOverride.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &updateTestOverrideMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<UpdateTestOverride> &updateTestOverrideSlot()
{
    static std::optional<UpdateTestOverride> slot;
    return slot;
}
} // namespace

void UpdateTestOverride::install(const UpdateTestOverride &values)
{
    QMutexLocker lock(&updateTestOverrideMutex());
    updateTestOverrideSlot() = values;
}

void UpdateTestOverride::clear()
{
    QMutexLocker lock(&updateTestOverrideMutex());
    updateTestOverrideSlot().reset();
}

std::optional<UpdateTestOverride> UpdateTestOverride::current()
{
    QMutexLocker lock(&updateTestOverrideMutex());
    return updateTestOverrideSlot();
}
