#include "watch/WatchExecutionMode.h"

#include <QCoreApplication>

QString watchExecutionModeId(WatchExecutionMode mode)
{
    switch (mode) {
    case WatchExecutionMode::CopyTest:
        return QStringLiteral("copyTest");
    case WatchExecutionMode::Move:
        return QStringLiteral("move");
    default:
        return QStringLiteral("preview");
    }
}

QString watchExecutionModeLabel(WatchExecutionMode mode)
{
    switch (mode) {
    case WatchExecutionMode::CopyTest:
        return QCoreApplication::translate("WatchTypes", "コピーでテスト");
    case WatchExecutionMode::Move:
        return QCoreApplication::translate("WatchTypes", "移動");
    default:
        return QCoreApplication::translate("WatchTypes", "プレビューのみ");
    }
}

WatchExecutionMode watchExecutionModeFromId(const QString &id)
{
    const QString key = id.trimmed().toLower();
    if (key == QLatin1String("copytest") || key == QLatin1String("copy-test") || key == QLatin1String("copy"))
        return WatchExecutionMode::CopyTest;
    if (key == QLatin1String("move"))
        return WatchExecutionMode::Move;
    return WatchExecutionMode::Preview;
}
