#include "update/UpdateConfig.h"

#include "app/BuildInfo.h"

QString UpdateConfig::applicationVersion()
{
    return BuildInfo::version();
}

QVersionNumber UpdateConfig::applicationVersionNumber()
{
    return QVersionNumber::fromString(applicationVersion());
}

bool UpdateConfig::autoUpdateCompiledIn()
{
    // Download, verification and hand-off arrive with the updater itself.
    return false;
}
