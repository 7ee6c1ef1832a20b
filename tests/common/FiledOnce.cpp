#include "FiledOnce.h"

#include "TestSupport.h"

#include <QStringList>

namespace PelmoraTest {

QString filedOnceFailure(const QString &folder, int count, const std::function<QString(int)> &name,
                         const std::function<QByteArray(int)> &bytes, const QString &context)
{
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected.append(name(i));
    expected.sort();
    const QStringList there = filesUnder(folder);
    if (there != expected)
        return QStringLiteral("at the destination: %1\n%2").arg(there.join(QStringLiteral(", ")), context);
    for (int i = 0; i < count; ++i) {
        if (readFile(folder + QLatin1Char('/') + name(i)) != bytes(i))
            return QStringLiteral("%1 is not whole").arg(name(i));
    }
    return QString();
}

} // namespace PelmoraTest
