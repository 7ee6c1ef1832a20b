#include "platform/OwnChangeTime.h"

#include <sys/vfs.h>

namespace {

// The local disk file systems that keep a change time of their own, by
// their statfs magic; anything else counts as one that does not.
constexpr long kExt = 0xEF53;
constexpr long kXfs = 0x58465342;
constexpr long kBtrfs = 0x9123683E;
constexpr long kTmpfs = 0x01021994;
constexpr long kF2fs = 0xF2F52010;
constexpr long kZfs = 0x2FC12FC1;
constexpr long kReiserfs = 0x52654973;
constexpr long kJfs = 0x3153464A;
constexpr long kBcachefs = 0xCA451A4E;
constexpr long kOverlay = 0x794C7630;

} // namespace

bool OwnChangeTime::keptByType(long fileSystemType)
{
    switch (fileSystemType) {
    case kExt:
    case kXfs:
    case kBtrfs:
    case kTmpfs:
    case kF2fs:
    case kZfs:
    case kReiserfs:
    case kJfs:
    case kBcachefs:
    case kOverlay:
        return true;
    default:
        return false;
    }
}

bool OwnChangeTime::keptFor(const QByteArray &path)
{
    struct statfs fs;
    if (path.isEmpty() || ::statfs(path.constData(), &fs) != 0)
        return false;
    return keptByType(long(fs.f_type));
}
