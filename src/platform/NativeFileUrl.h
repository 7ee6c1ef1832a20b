#pragma once

#include <QString>
#include <QUrl>

// file:// URLs for byte-exact paths (NativePath). QUrl::fromLocalFile and
// toLocalFile go through text, so a name that is not valid UTF-8 would reach
// another program (or come back from one) as U+FFFD. Here the URL carries the
// name's bytes percent-encoded, as file managers write them.
class NativeFileUrl
{
public:
    static QUrl fromPath(const QString &path);
    // The local path of a file URL, or empty for any other URL.
    static QString toPath(const QUrl &url);
};
