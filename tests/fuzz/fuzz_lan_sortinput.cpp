// A peer's rule-set and dictionary texts, read the way the share host's
// distribution reads them (a bare array, or the array under "ruleSets" /
// "dictionaries", each element as an object): never a crash, and what is
// read writes and reads back to the same JSON.
#include "distribution/SubfolderDictionarySet.h"
#include "sortrules/SortRuleSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {
QJsonArray fuzzSortInputArray(const QJsonDocument &document, const QString &key)
{
    if (document.isArray())
        return document.array();
    return document.object().value(key).toArray();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    for (const QJsonValue &value : fuzzSortInputArray(document, QStringLiteral("ruleSets"))) {
        const QJsonObject written = SortRuleSet::fromJson(value.toObject()).toJson();
        const QJsonObject again = SortRuleSet::fromJson(written).toJson();
        if (SortRuleSet::fromJson(again).toJson() != again)
            abort();
    }
    for (const QJsonValue &value : fuzzSortInputArray(document, QStringLiteral("dictionaries"))) {
        const SubfolderDictionarySet set = SubfolderDictionarySet::fromJson(value.toObject());
        if (set.id.isEmpty())
            abort(); // a missing id is replaced by a new one
        const QJsonObject written = set.toJson();
        if (SubfolderDictionarySet::fromJson(written).toJson() != written)
            abort();
    }
    return 0;
}
