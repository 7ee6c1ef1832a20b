#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace PelmoraTest {

// Whether the folder holds exactly the files name(0) .. name(count - 1),
// each whole (bytes(i)), and nothing else: no second copy " (2)", nothing
// missing. Empty when so; otherwise what is wrong, with `context` (a log or
// a summary) after it.
QString filedOnceFailure(const QString &folder, int count, const std::function<QString(int)> &name,
                         const std::function<QByteArray(int)> &bytes, const QString &context);

} // namespace PelmoraTest
