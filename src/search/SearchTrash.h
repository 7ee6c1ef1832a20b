#pragma once

#include <QString>

// The one way the duplicate windows delete: into the freedesktop trash,
// checked to have landed there. A path whose name is not valid UTF-8 is
// refused: Qt's trash call would act on a lossy form of the name, which may
// be another file.
class SearchTrash
{
public:
    static bool moveToTrash(const QString &path);
};
