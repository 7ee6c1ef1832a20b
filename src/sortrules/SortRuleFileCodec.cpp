#include "sortrules/SortRuleFileCodec.h"

#include "app/JsonFileIO.h"
#include "app/UiText.h"
#include "platform/PathText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString lowerSuffixOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

QString extensionOf(SortRuleFileFormat format)
{
    switch (format) {
    case SortRuleFileFormat::Csv: return QStringLiteral(".csv");
    case SortRuleFileFormat::Txt: return QStringLiteral(".txt");
    default: return QStringLiteral(".json");
    }
}

// Reads a text file whole as UTF-8 without a byte-order mark, line ends as "\n".
bool readText(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    *text = QString::fromUtf8(bytes);
    text->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return true;
}

QByteArray compactJson(const SortRuleSet &set)
{
    return QJsonDocument(set.toJson()).toJson(QJsonDocument::Compact);
}

void appendSetFromJson(const QByteArray &json, QList<SortRuleSet> &out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (doc.isObject())
        out.append(SortRuleSet::fromJson(doc.object()));
}

bool readCsv(const QString &path, SortRuleFilePayload &payload)
{
    QString text;
    if (!readText(path, &text)) {
        payload.errorMessage = uiText("ファイルを開けませんでした。");
        return false;
    }
    const QStringList records = SortRuleFileCodec::splitCsvRecords(text);
    if (records.isEmpty()) {
        payload.errorMessage = uiText("CSV が空です。");
        return false;
    }
    const qsizetype column = SortRuleFileCodec::parseCsvLine(records.first()).indexOf(QStringLiteral("ruleJson"));
    if (column < 0) {
        payload.errorMessage = uiText("CSV に ruleJson 列がありません。");
        return false;
    }
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QString record = records.at(i).trimmed();
        if (record.isEmpty())
            continue;
        const QStringList fields = SortRuleFileCodec::parseCsvLine(record);
        if (column < fields.size())
            appendSetFromJson(fields.at(column).toUtf8(), payload.ruleSets);
    }
    if (payload.ruleSets.isEmpty()) {
        payload.errorMessage = uiText("読み込める条件セットがありません。");
        return false;
    }
    return true;
}

// The text form's version. Version 2 escapes the values of its "id=",
// "name=", "notes=" and "ext=" lines, so a value never spans lines; version 1
// wrote them as they were.
constexpr int kTextFormVersion = 2;
const QString kHistoryEntryPrefix = QStringLiteral("ext=");

// Escapes a value so that it stays on its line: backslash, CR and LF as "\\",
// "\r", "\n", every other control or line-separator character as "\uXXXX".
QString escapeTextValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The reverse of escapeTextValue; a backslash that starts no known escape
// reads as itself.
QString unescapeTextValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            ++i;
        } else if (next == QLatin1Char('n')) {
            out += QLatin1Char('\n');
            ++i;
        } else if (next == QLatin1Char('r')) {
            out += QLatin1Char('\r');
            ++i;
        } else if (next == QLatin1Char('u') && i + 5 < text.size()) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 5;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// The version a "# version=N" comment names, or 0 when the line is another comment.
int versionFromComment(const QString &trimmedLine)
{
    const QString body = trimmedLine.mid(1).trimmed();
    if (!body.startsWith(QLatin1String("version=")))
        return 0;
    bool ok = false;
    const int version = body.mid(8).trimmed().toInt(&ok);
    return ok && version > 0 ? version : 0;
}

bool readTxt(const QString &path, SortRuleFilePayload &payload)
{
    QString text;
    if (!readText(path, &text)) {
        payload.errorMessage = uiText("ファイルを開けませんでした。");
        return false;
    }
    // Each block's JSON is taken from its last "json=" line: the writer puts
    // that line after the notes, so a note line of an old file that happens
    // to begin with "json=" cannot add a set of its own. The history section
    // counts only at the top, before the first block: inside a block it can
    // only be text of a note or a name.
    QString buffer;
    QString blockJson;
    bool collecting = false;
    bool inHistory = false;
    bool seenBlock = false;
    int version = 1;
    QStringList history;
    auto endJson = [&]() {
        if (!buffer.trimmed().isEmpty())
            blockJson = buffer.trimmed();
        buffer.clear();
        collecting = false;
    };
    auto endBlock = [&]() {
        endJson();
        if (!blockJson.isEmpty())
            appendSetFromJson(blockJson.toUtf8(), payload.ruleSets);
        blockJson.clear();
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('#'))) {
            if (!seenBlock && !inHistory) {
                if (const int named = versionFromComment(line))
                    version = named;
            }
            continue;
        }
        if (line == QLatin1String("--- rule ---")) {
            inHistory = false;
            seenBlock = true;
            endBlock();
            continue;
        }
        if (line.startsWith(QLatin1String("json="))) {
            inHistory = false;
            seenBlock = true;
            buffer = line.mid(5);
            if (!buffer.isEmpty() && buffer.contains(QLatin1Char('}')))
                endJson();
            else
                collecting = true;
            continue;
        }
        if (collecting) {
            buffer += raw;
            if (line.endsWith(QLatin1Char('}')))
                endJson();
            continue;
        }
        // The history section the writer produces is read back as well.
        if (!seenBlock && line == QLatin1String("[extensionHistory]")) {
            inHistory = true;
            continue;
        }
        if (inHistory) {
            if (line.isEmpty()) {
                inHistory = false;
                continue;
            }
            QString entry;
            if (version >= 2) {
                // Only "ext=" lines are entries; the value is taken as
                // written, blanks included, and unescaped.
                QString value = PathText::withoutLeadingBlanks(raw);
                if (!value.startsWith(kHistoryEntryPrefix))
                    continue;
                if (value.endsWith(QLatin1Char('\r')))
                    value.chop(1);
                entry = unescapeTextValue(value.mid(kHistoryEntryPrefix.size()));
            } else {
                entry = line;
            }
            if (!entry.isEmpty())
                history.append(entry);
        }
    }
    endBlock();
    if (payload.ruleSets.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
            if (doc.isObject()) {
                SortRuleFilePayload fallback;
                SortRuleFileCodec::readJsonRoot(doc.object(), fallback);
                if (!fallback.ruleSets.isEmpty()) {
                    payload.ruleSets = fallback.ruleSets;
                    payload.extensionHistory = fallback.extensionHistory;
                    return true;
                }
            }
        }
        payload.errorMessage = uiText("TXT から条件セットを読み込めませんでした。");
        return false;
    }
    payload.extensionHistory = history;
    return true;
}

} // namespace

QString SortRuleFileCodec::formatFilter(SortRuleFileFormat format)
{
    switch (format) {
    case SortRuleFileFormat::Json: return uiText("JSON ファイル (*.json)");
    case SortRuleFileFormat::Csv: return uiText("CSV ファイル (*.csv)");
    case SortRuleFileFormat::Txt: return uiText("テキストファイル (*.txt)");
    default: return QString();
    }
}

QString SortRuleFileCodec::allFormatsFilter()
{
    return formatFilter(SortRuleFileFormat::Json) + QStringLiteral(";;") + formatFilter(SortRuleFileFormat::Csv)
           + QStringLiteral(";;") + formatFilter(SortRuleFileFormat::Txt) + QStringLiteral(";;")
           + uiText("すべての対応形式 (*.json *.csv *.txt)");
}

SortRuleFileFormat SortRuleFileCodec::detectFormat(const QString &path)
{
    const QString suffix = lowerSuffixOf(path);
    if (suffix == QLatin1String("json"))
        return SortRuleFileFormat::Json;
    if (suffix == QLatin1String("csv"))
        return SortRuleFileFormat::Csv;
    if (suffix == QLatin1String("txt"))
        return SortRuleFileFormat::Txt;
    return SortRuleFileFormat::Unknown;
}

SortRuleFileFormat SortRuleFileCodec::formatFromSaveFilter(const QString &selectedFilter)
{
    if (selectedFilter.contains(QLatin1String("*.csv"), Qt::CaseInsensitive)
        || selectedFilter.contains(QLatin1String("CSV"), Qt::CaseInsensitive))
        return SortRuleFileFormat::Csv;
    if (selectedFilter.contains(QLatin1String("*.txt"), Qt::CaseInsensitive)
        || selectedFilter.contains(QStringLiteral("テキスト"), Qt::CaseInsensitive))
        return SortRuleFileFormat::Txt;
    return SortRuleFileFormat::Json;
}

SortRuleFileFormat SortRuleFileCodec::formatForSave(const QString &path, const QString &selectedFilter)
{
    const bool allFormats = selectedFilter.contains(QLatin1String("*.json"), Qt::CaseInsensitive)
                            && selectedFilter.contains(QLatin1String("*.csv"), Qt::CaseInsensitive)
                            && selectedFilter.contains(QLatin1String("*.txt"), Qt::CaseInsensitive);
    if (allFormats) {
        const SortRuleFileFormat typed = detectFormat(path);
        return typed == SortRuleFileFormat::Unknown ? SortRuleFileFormat::Json : typed;
    }
    return formatFromSaveFilter(selectedFilter);
}

QString SortRuleFileCodec::ensureFileExtension(const QString &path, SortRuleFileFormat format)
{
    const QString extension = extensionOf(format);
    const SortRuleFileFormat current = detectFormat(path);
    if (format != SortRuleFileFormat::Unknown && current == format)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString directory = path.left(slash + 1);
    const QString fileName = path.mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only a rule-format suffix is swapped: "2024.05.01 rules" keeps its dots.
    if (current != SortRuleFileFormat::Unknown && dot > 0)
        return directory + fileName.left(dot) + extension;
    return path + extension;
}

QString SortRuleFileCodec::ensureFileExtension(const QString &path, const QString &selectedFilter)
{
    return ensureFileExtension(path, formatForSave(path, selectedFilter));
}

QString SortRuleFileCodec::csvEscape(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (escaped.contains(QLatin1Char(',')) || escaped.contains(QLatin1Char('"')) || escaped.contains(QLatin1Char('\n'))
        || escaped.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    return escaped;
}

QStringList SortRuleFileCodec::parseCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (inQuotes) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field.append(QLatin1Char('"'));
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(ch);
            }
        } else if (ch == QLatin1Char('"')) {
            inQuotes = true;
        } else if (ch == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else {
            field.append(ch);
        }
    }
    fields.append(field);
    return fields;
}

QStringList SortRuleFileCodec::splitCsvRecords(const QString &text)
{
    QStringList records;
    if (text.isEmpty())
        return records;
    QString record;
    bool inQuotes = false;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"'))
            inQuotes = !inQuotes; // a doubled quote toggles twice and stays quoted
        if (ch == QLatin1Char('\n') && !inQuotes) {
            records.append(record);
            record.clear();
            continue;
        }
        record.append(ch);
    }
    if (!record.isEmpty())
        records.append(record);
    return records;
}

void SortRuleFileCodec::readJsonRoot(const QJsonObject &root, SortRuleFilePayload &payload)
{
    if (root.contains(QStringLiteral("ruleSets"))) {
        const QJsonValue sets = root.value(QStringLiteral("ruleSets"));
        for (const QJsonValue &v : sets.toArray()) {
            if (v.isObject())
                payload.ruleSets.append(SortRuleSet::fromJson(v.toObject()));
        }
    } else if (root.contains(QStringLiteral("conditions")) || root.contains(QStringLiteral("name"))
               || root.contains(QStringLiteral("id"))) {
        payload.ruleSets.append(SortRuleSet::fromJson(root));
    }
    const QJsonValue history = root.value(QStringLiteral("extensionHistory"));
    for (const QJsonValue &v : history.toArray()) {
        const QString entry = v.isString() ? v.toString() : QString();
        if (!entry.isEmpty())
            payload.extensionHistory.append(entry);
    }
}

bool SortRuleFileCodec::readFromFile(const QString &path, SortRuleFilePayload &payload)
{
    payload = SortRuleFilePayload();
    switch (detectFormat(path)) {
    case SortRuleFileFormat::Csv:
        return readCsv(path, payload);
    case SortRuleFileFormat::Txt:
        return readTxt(path, payload);
    case SortRuleFileFormat::Json:
        break;
    default:
        payload.errorMessage = uiText("対応していない拡張子です（json / csv / txt）。");
        return false;
    }
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(path, JsonFileIO::Root::Any, JsonFileIO::DefaultMaxBytes,
                                                           JsonFileIO::BrokenCopy::Skip);
    switch (loaded.status) {
    case JsonFileIO::LoadStatus::Ok:
        break;
    case JsonFileIO::LoadStatus::ParseError:
        payload.errorMessage = uiText("JSON の形式が正しくありません。");
        return false;
    default:
        payload.errorMessage = uiText("ファイルを開けませんでした。");
        return false;
    }
    if (!loaded.document.isObject()) {
        payload.errorMessage = uiText("JSON の形式が正しくありません。");
        return false;
    }
    readJsonRoot(loaded.object(), payload);
    return true;
}

QByteArray SortRuleFileCodec::jsonFormBytes(const QList<SortRuleSet> &ruleSets, const QStringList &extensionHistory)
{
    QJsonArray sets;
    for (const SortRuleSet &s : ruleSets)
        sets.append(s.toJson());
    QJsonArray history;
    for (const QString &h : extensionHistory)
        history.append(h);
    QJsonObject root;
    root.insert(QStringLiteral("ruleSets"), sets);
    root.insert(QStringLiteral("extensionHistory"), history);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray SortRuleFileCodec::csvFormBytes(const QList<SortRuleSet> &ruleSets)
{
    auto boolText = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QString out = QStringLiteral(
        "id,name,notes,fileNameTabEnabled,extensionTabEnabled,dateTabEnabled,folderLayoutTabEnabled,ruleJson\n");
    for (const SortRuleSet &s : ruleSets) {
        const QStringList fields{csvEscape(s.id),
                                 csvEscape(s.name),
                                 csvEscape(s.notes),
                                 boolText(s.fileNameTabEnabled),
                                 boolText(s.extensionTabEnabled),
                                 boolText(s.dateTabEnabled),
                                 boolText(s.folderLayoutTabEnabled),
                                 csvEscape(QString::fromUtf8(compactJson(s)))};
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray SortRuleFileCodec::textFormBytes(const QList<SortRuleSet> &ruleSets, const QStringList &extensionHistory)
{
    // Every value is escaped onto its own line, so no name, note or history
    // entry can start a block, a section or a "json=" line of its own.
    QString out = QStringLiteral("# Pelmora sort rules\n# version=%1\n\n").arg(kTextFormVersion);
    if (!extensionHistory.isEmpty()) {
        out += QStringLiteral("[extensionHistory]\n");
        for (const QString &h : extensionHistory)
            out += kHistoryEntryPrefix + escapeTextValue(h) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    for (const SortRuleSet &s : ruleSets) {
        out += QStringLiteral("--- rule ---\n");
        out += QStringLiteral("id=") + escapeTextValue(s.id) + QLatin1Char('\n');
        out += QStringLiteral("name=") + escapeTextValue(s.name) + QLatin1Char('\n');
        out += QStringLiteral("notes=") + escapeTextValue(s.notes) + QLatin1Char('\n');
        out += QStringLiteral("json=") + QString::fromUtf8(compactJson(s)) + QStringLiteral("\n\n");
    }
    return out.toUtf8();
}

bool SortRuleFileCodec::writeToFile(const QString &path, const QList<SortRuleSet> &ruleSets,
                                    const QStringList &extensionHistory, QString *error)
{
    QByteArray bytes;
    switch (detectFormat(path)) {
    case SortRuleFileFormat::Json:
        bytes = jsonFormBytes(ruleSets, extensionHistory);
        break;
    case SortRuleFileFormat::Csv:
        bytes = csvFormBytes(ruleSets);
        break;
    case SortRuleFileFormat::Txt:
        bytes = textFormBytes(ruleSets, extensionHistory);
        break;
    default:
        if (error)
            *error = uiText("対応していない拡張子です（json / csv / txt）。");
        return false;
    }
    return JsonFileIO::saveBytes(path, bytes, error);
}
