#include "update/UpdateVersion.h"

#include <QRegularExpression>

QVersionNumber UpdateVersion::fromReleaseTag(const QString &tag, bool *ok)
{
    if (ok)
        *ok = false;
    QString text = tag.trimmed();
    if (text.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        text.remove(0, 1);
    static const QRegularExpression threeNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    // \d would also take digits of other scripts; a tag is ASCII.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return QVersionNumber();
    }
    if (!threeNumbers.match(text).hasMatch())
        return QVersionNumber();
    const QVersionNumber version = QVersionNumber::fromString(text);
    if (version.segmentCount() != 3)
        return QVersionNumber();
    if (ok)
        *ok = true;
    return version;
}

int UpdateVersion::compare(const QVersionNumber &a, const QVersionNumber &b)
{
    return QVersionNumber::compare(a, b);
}
