#include "platform/DesktopOpener.h"

#include "platform/NativeFileUrl.h"

#include <QDesktopServices>

namespace {
DesktopOpener::Opener &desktopOpenerOverride()
{
    static DesktopOpener::Opener opener;
    return opener;
}
} // namespace

bool DesktopOpener::openLocalFile(const QString &path)
{
    const QUrl url = NativeFileUrl::fromPath(path);
    if (desktopOpenerOverride())
        return desktopOpenerOverride()(url);
    return QDesktopServices::openUrl(url);
}

void DesktopOpener::setOpenerForTesting(Opener opener)
{
    desktopOpenerOverride() = std::move(opener);
}
