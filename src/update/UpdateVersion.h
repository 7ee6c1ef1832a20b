#pragma once

#include <QString>
#include <QVersionNumber>

// Release tags ("v1.2.3", "1.2.3") to versions.
namespace UpdateVersion {

// The version a tag names, or a null version; `ok` tells which.
QVersionNumber fromReleaseTag(const QString &tag, bool *ok = nullptr);
int compare(const QVersionNumber &a, const QVersionNumber &b);

} // namespace UpdateVersion
