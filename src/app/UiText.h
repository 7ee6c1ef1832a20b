#pragma once

#include <QCoreApplication>
#include <QString>

// A user text of a free function or a widget-free class, translated under the
// shared "QObject" context of the English table.
inline QString uiText(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}
