#include "sortrules/SortRuleEnums.h"

QString normalizeKeyword(const QString &text)
{
    QString folded = text;
    for (QChar &ch : folded) {
        const char16_t unit = ch.unicode();
        if (unit >= 0xFF01 && unit <= 0xFF5E)
            ch = QChar(char16_t(unit - 0xFEE0));
        else if (unit == 0x3000)
            ch = QLatin1Char(' ');
    }
    return folded.toLower().trimmed();
}

bool isSameKeyword(const QString &a, const QString &b)
{
    return normalizeKeyword(a) == normalizeKeyword(b);
}

QString normalizeExtensionValue(const QString &text)
{
    QString value = text.trimmed().toLower();
    if (value.isEmpty())
        return value;
    if (!value.startsWith(QLatin1Char('.')))
        value.prepend(QLatin1Char('.'));
    return value;
}
