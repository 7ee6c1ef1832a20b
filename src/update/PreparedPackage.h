#pragma once

#include <QMetaType>
#include <QString>

// What the worker thread reports after checking and unpacking a package.
struct PreparedPackage
{
    bool ok = false; // digest matched, unpacked and accepted
    bool digestMismatch = false; // digests differ, or the listed digest is unusable
    QString sourceDirectory; // the folder the package was unpacked to
};

Q_DECLARE_METATYPE(PreparedPackage)
