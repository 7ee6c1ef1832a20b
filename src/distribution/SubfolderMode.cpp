#include "distribution/SubfolderMode.h"

QString subfolderModeToString(SubfolderMode mode)
{
    switch (mode) {
    case SubfolderMode::Fixed:
        return QStringLiteral("fixed");
    case SubfolderMode::Dictionary:
        return QStringLiteral("dictionary");
    case SubfolderMode::None:
        break;
    }
    return QStringLiteral("none");
}

SubfolderMode subfolderModeFromString(const QString &text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("fixed"), Qt::CaseInsensitive) == 0)
        return SubfolderMode::Fixed;
    if (word.compare(QLatin1String("dictionary"), Qt::CaseInsensitive) == 0)
        return SubfolderMode::Dictionary;
    return SubfolderMode::None;
}
