#include "sortrules/FolderLayoutRule.h"

#include "sortrules/SortRuleJson.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

const char *const kSourceWords[] = {
    "FileNameCandidate1", "FileNameCandidate2", "FileNameCandidateExtra", "FileNameGroupResult",
    "ExtensionName",      "ExtensionGroupName", "DateParentFolder",       "StaticText",
};
constexpr int kSourceWordCount = 8;

QString sourceTypeToString(FolderLayerSourceType type)
{
    const int value = static_cast<int>(type);
    if (value < 0 || value >= kSourceWordCount)
        return QString::fromLatin1(kSourceWords[0]);
    return QString::fromLatin1(kSourceWords[value]);
}

FolderLayerSourceType sourceTypeFromString(const QString &word)
{
    for (int i = 0; i < kSourceWordCount; ++i) {
        if (word == QLatin1String(kSourceWords[i]))
            return static_cast<FolderLayerSourceType>(i);
    }
    return FolderLayerSourceType::FileNameCandidate1;
}

int candidateIndexFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(d);
}

QJsonArray nodesToJsonArray(const QList<FolderLayoutNode> &nodes)
{
    QJsonArray out;
    for (const FolderLayoutNode &n : nodes)
        out.append(n.toJson());
    return out;
}

QList<FolderLayoutNode> nodesFromJsonArray(const QJsonArray &array)
{
    QList<FolderLayoutNode> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(FolderLayoutNode::fromJson(SortRuleJson::object(v)));
    return out;
}

} // namespace

QJsonObject FolderLayer::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("sourceType"), sourceTypeToString(sourceType));
    o.insert(QStringLiteral("staticText"), staticText);
    o.insert(QStringLiteral("enabled"), enabled);
    return o;
}

FolderLayer FolderLayer::fromJson(const QJsonObject &object)
{
    FolderLayer l;
    l.sourceType = sourceTypeFromString(SortRuleJson::text(object, QStringLiteral("sourceType")));
    l.staticText = SortRuleJson::text(object, QStringLiteral("staticText"));
    l.enabled = SortRuleJson::flag(object, QStringLiteral("enabled"), true);
    return l;
}

QJsonObject FolderLayoutNode::toJson() const
{
    // A node is a layer with a candidate index and children.
    QJsonObject o = FolderLayer{sourceType, staticText, enabled}.toJson();
    o.insert(QStringLiteral("fileNameCandidateIndex"), fileNameCandidateIndex);
    o.insert(QStringLiteral("children"), nodesToJsonArray(children));
    return o;
}

FolderLayoutNode FolderLayoutNode::fromJson(const QJsonObject &object)
{
    const FolderLayer layer = FolderLayer::fromJson(object);
    FolderLayoutNode n;
    n.sourceType = layer.sourceType;
    n.staticText = layer.staticText;
    n.enabled = layer.enabled;
    n.fileNameCandidateIndex = candidateIndexFrom(object.value(QStringLiteral("fileNameCandidateIndex")));
    n.children = nodesFromJsonArray(SortRuleJson::array(object, QStringLiteral("children")));
    return n;
}

bool FolderLayoutNode::operator==(const FolderLayoutNode &other) const
{
    return sourceType == other.sourceType && staticText == other.staticText && enabled == other.enabled
           && fileNameCandidateIndex == other.fileNameCandidateIndex && children == other.children;
}

QJsonObject FolderLayoutRule::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("layoutName"), layoutName);
    QJsonArray layerArray;
    for (const FolderLayer &l : layers)
        layerArray.append(l.toJson());
    o.insert(QStringLiteral("layers"), layerArray);
    o.insert(QStringLiteral("roots"), nodesToJsonArray(roots));
    return o;
}

FolderLayoutRule FolderLayoutRule::fromJson(const QJsonObject &object)
{
    FolderLayoutRule r;
    r.layoutName = SortRuleJson::text(object, QStringLiteral("layoutName"));
    for (const QJsonValue &v : SortRuleJson::array(object, QStringLiteral("layers")))
        r.layers.append(FolderLayer::fromJson(SortRuleJson::object(v)));
    r.roots = nodesFromJsonArray(SortRuleJson::array(object, QStringLiteral("roots")));
    if (r.roots.isEmpty() && !r.layers.isEmpty()) {
        // Older files: the flat list becomes one chain, built from the bottom.
        FolderLayoutNode chain;
        for (qsizetype i = r.layers.size() - 1; i >= 0; --i) {
            FolderLayoutNode node;
            node.sourceType = r.layers.at(i).sourceType;
            node.staticText = r.layers.at(i).staticText;
            node.enabled = r.layers.at(i).enabled;
            if (i != r.layers.size() - 1)
                node.children.append(chain);
            chain = node;
        }
        r.roots.append(chain);
    }
    return r;
}
