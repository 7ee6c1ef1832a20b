#pragma once

#include "sortrules/SortRuleFileFormat.h"
#include "sortrules/SortRuleFilePayload.h"
#include "sortrules/SortRuleSet.h"

#include <QList>
#include <QString>
#include <QStringList>

// Reads and writes rule sets as JSON, CSV and text exchange files. Every form
// carries whole rule-set documents; CSV and text wrap them in a column or line.
class SortRuleFileCodec
{
public:
    static QString formatFilter(SortRuleFileFormat format);
    static QString allFormatsFilter();
    static SortRuleFileFormat detectFormat(const QString &path);
    static SortRuleFileFormat formatFromSaveFilter(const QString &selectedFilter);
    // The format a save dialog asks for: under the all-formats entry the
    // extension the user typed decides, when it names a format.
    static SortRuleFileFormat formatForSave(const QString &path, const QString &selectedFilter);
    // The path with the format's extension. Only a rule-format suffix
    // (json, csv, txt) is replaced; any other dotted name keeps its text.
    static QString ensureFileExtension(const QString &path, SortRuleFileFormat format);
    static QString ensureFileExtension(const QString &path, const QString &selectedFilter);

    static bool readFromFile(const QString &path, SortRuleFilePayload &payload);
    static bool writeToFile(const QString &path, const QList<SortRuleSet> &ruleSets,
                            const QStringList &extensionHistory, QString *error = nullptr);

    // CSV field handling, shared by reader and writer.
    static QString csvEscape(const QString &value);
    static QStringList parseCsvLine(const QString &line);
    // Splits CSV text into records; a line break inside quotes stays in its record.
    static QStringList splitCsvRecords(const QString &text);

    static QByteArray jsonFormBytes(const QList<SortRuleSet> &ruleSets, const QStringList &extensionHistory);
    static QByteArray csvFormBytes(const QList<SortRuleSet> &ruleSets);
    static QByteArray textFormBytes(const QList<SortRuleSet> &ruleSets, const QStringList &extensionHistory);
    // Reads the JSON form from a parsed root object into the payload.
    static void readJsonRoot(const QJsonObject &root, SortRuleFilePayload &payload);
};
