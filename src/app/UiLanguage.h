#pragma once

#include <QLocale>
#include <QString>

// The UI language as Qt itself sees it. Our own texts come from the one
// JsonTranslator; the texts Qt writes itself (message-box and dialog
// buttons, file choosers, the "Press shortcut" prompt) come from Qt's own
// translation of the same language, and dates, sizes and numbers follow that
// language's locale, not the C locale the process may run under.
class UiLanguage
{
public:
    // Sets the default QLocale for the code and swaps Qt's translation
    // (qtbase_<code>.qm from Qt's translations folder) for the one of the
    // code. Every window receives QEvent::LanguageChange when the language
    // differs from the one applied before. Call it before any window exists
    // and again on every switch. Returns true when the language changed.
    static bool apply(const QString &languageCode);

    // The code of the last apply ("ja" before any).
    static QString current();

    // The code in force before the last change ("ja" before any), the
    // language windows built before the switch still show.
    static QString previous();

    // "ja" → Japanese (Japan), "en" → English (United States), otherwise
    // what QLocale makes of the code.
    static QLocale localeFor(const QString &languageCode);

    // Where Qt's translation of the code would be read from, empty when this
    // system has none.
    static QString qtTranslationFile(const QString &languageCode);

    // A data size in the default locale, as QLocale::formattedDataSize but
    // with a singular for a single byte ("1 byte", "1 バイト").
    static QString dataSize(qint64 bytes, int precision = 2,
                            QLocale::DataSizeFormats format = QLocale::DataSizeTraditionalFormat);
};
