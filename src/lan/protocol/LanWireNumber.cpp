#include "lan/protocol/LanWireNumber.h"

#include <QString>
#include <QVariant>

#include <cmath>
#include <limits>

bool LanWireNumber::fromDouble(double value, qint64 *out)
{
    // 2^63 is exactly representable; every double below it and at or above
    // -2^63 converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return false;
    *out = static_cast<qint64>(value);
    return true;
}

qint64 LanWireNumber::toInt64(const QJsonValue &value, qint64 fallback)
{
    if (value.isDouble()) {
        // Integers read from JSON keep all 64 bits; only true doubles pass
        // through the range check. The common case, an integer, is read
        // directly; the rare value equal to the marker takes the long way.
        constexpr qint64 marker = std::numeric_limits<qint64>::min();
        const qint64 direct = value.toInteger(marker);
        if (direct != marker)
            return direct;
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong();
        qint64 result = 0;
        return fromDouble(value.toDouble(), &result) ? result : fallback;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 integer = text.toLongLong(&ok);
        if (ok)
            return integer;
        const double number = text.toDouble(&ok);
        qint64 result = 0;
        if (ok && fromDouble(number, &result))
            return result;
        return 0;
    }
    return fallback;
}
