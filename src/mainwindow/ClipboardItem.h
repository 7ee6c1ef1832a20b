#pragma once

#include <QString>

// One text seen on the system clipboard.
struct ClipboardItem
{
    // Exactly as read; never empty when recorded.
    QString text;
    // Local time of the recording, "yyyy/MM/dd hh:mm:ss".
    QString timestamp;
    // Executable of the foreground application, "Pelmora" for this program,
    // or "不明なアプリ" when it could not be told.
    QString sourceApp;
};
