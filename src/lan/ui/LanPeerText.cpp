#include "lan/ui/LanPeerText.h"

#include <QStringList>

QString LanPeerText::clean(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Other_Control)
            continue;
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F
            || u == 0x061C)
            continue;
        out.append(c);
    }
    return out;
}

QString LanPeerText::toolTip(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList escaped;
    for (const QString &line : lines)
        escaped.append(clean(line).toHtmlEscaped());
    return QStringLiteral("<qt>") + escaped.join(QStringLiteral("<br/>")) + QStringLiteral("</qt>");
}
