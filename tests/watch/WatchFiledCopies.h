#pragma once

#include "TestSupport.h"

#include <QString>

namespace WatchTest {

// How many files named `name` lie anywhere below the folder: a recording
// filed once is there once, whatever subfolder its rules chose.
inline int filedCopies(const QString &folder, const QString &name)
{
    int n = 0;
    for (const QString &path : PelmoraTest::filesUnder(folder))
        n += path == name || path.endsWith(u'/' + name) ? 1 : 0;
    return n;
}

} // namespace WatchTest
