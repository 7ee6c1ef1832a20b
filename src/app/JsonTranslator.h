#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QTranslator>

#include <memory>

class QJsonDocument;
class QJsonValue;

// The application's single translator: looks (context, Japanese source text)
// up in a JSON table ("<exe dir>/translations/<code>.json", else the built-in
// ":/translations/<code>.json"). Without an answer the framework shows the
// Japanese source text.
//
// A row that depends on a count (tr's n, shown as %n) may give two forms,
// {"one": "...", "other": "..."}: "one" for a count of exactly one, "other"
// for every other count and for a lookup without a count. That is the rule
// of English, the one table with such rows; a plain string row serves every
// count.
//
// translate() is called from any thread. A load builds the new tables aside
// and swaps them in under a lock, so a lookup sees either the old or the new
// language, never a half-filled table.
class JsonTranslator : public QTranslator
{
    Q_OBJECT
public:
    explicit JsonTranslator(QObject *parent = nullptr);
    ~JsonTranslator() override;

    // True for "ja"/empty (no table needed) and for any table file that was
    // opened and parsed; false when no file could be opened or it is not JSON.
    // A code that is not a language code ("en", "pt_BR", "zh-Hant") reads as
    // Japanese, so no setting can make an arbitrary file the table.
    bool loadLanguage(const QString &languageCode);

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override;

    static bool isValidLanguageCode(const QString &languageCode);
    // Where loadLanguage looks for a code's table (file beside the executable
    // when it exists, else the resource path).
    static QString tablePathFor(const QString &languageCode);

    // A row of a table: a text, or its count forms ({"one": …, "other": …}).
    struct Row
    {
        QString text; // the only form, or the form for any count but one
        QString one;  // the form for a count of one; null for a row without forms
    };
    static Row rowOf(const QJsonValue &value);

private:
    struct Tables
    {
        QHash<QString, Row> byContext; // "Context/source" or context-free key
        QHash<QString, Row> bySource;  // first non-empty translation per source
    };
    static std::shared_ptr<const Tables> parseTables(const QJsonDocument &document);
    void install(std::shared_ptr<const Tables> tables);

    mutable QReadWriteLock m_lock;
    std::shared_ptr<const Tables> m_tables; // null while empty
};
