#pragma once

#include <QMetaType>

// One planned file move or copy.
struct TransferTask
{
};

Q_DECLARE_METATYPE(TransferTask)
