#pragma once

#include <QMetaType>

// The outcome of one package download.
enum class UpdateDownloadResult : int {
    Success = 0,
    Failed = 1,
    Cancelled = 2,
};

Q_DECLARE_METATYPE(UpdateDownloadResult)
