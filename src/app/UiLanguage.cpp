#include "app/UiLanguage.h"

#include "app/UiText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const char UiLanguageQtTranslatorName[] = "PelmoraQtTranslator";
const char UiLanguageCodeProperty[] = "pelmoraLanguage";

QString &uiLanguageAppliedCode()
{
    static QString code = QStringLiteral("ja");
    return code;
}

QString &uiLanguagePreviousCode()
{
    static QString code = QStringLiteral("ja");
    return code;
}
} // namespace

QLocale UiLanguage::localeFor(const QString &languageCode)
{
    if (languageCode.isEmpty() || languageCode == QLatin1String("ja"))
        return QLocale(QLocale::Japanese, QLocale::Japan);
    if (languageCode == QLatin1String("en"))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(languageCode);
}

QString UiLanguage::qtTranslationFile(const QString &languageCode)
{
    const QString code = languageCode.isEmpty() ? QStringLiteral("ja") : languageCode;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "pt_BR" falls back to "pt" as QTranslator itself would.
    QString name = code;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    while (!name.isEmpty()) {
        const QString path = QStringLiteral("%1/qtbase_%2.qm").arg(folder, name);
        if (QFileInfo(path).isFile())
            return path;
        const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
        if (cut <= 0)
            break;
        name.truncate(cut);
    }
    return QString();
}

bool UiLanguage::apply(const QString &languageCode)
{
    const QString code = languageCode.isEmpty() ? QStringLiteral("ja") : languageCode;
    QLocale::setDefault(localeFor(code));
    QCoreApplication *app = QCoreApplication::instance();
    const bool changed = code != uiLanguageAppliedCode();
    if (changed)
        uiLanguagePreviousCode() = uiLanguageAppliedCode();
    uiLanguageAppliedCode() = code;
    if (!app)
        return changed;

    auto *old = app->findChild<QTranslator *>(QLatin1String(UiLanguageQtTranslatorName), Qt::FindDirectChildrenOnly);
    if (old && old->property(UiLanguageCodeProperty).toString() == code)
        return changed;
    bool announced = false;
    if (old) {
        announced = QCoreApplication::removeTranslator(old);
        delete old;
    }
    // Without Qt's table for the code Qt's texts stay English.
    const QString file = qtTranslationFile(code);
    auto *fresh = new QTranslator(app);
    fresh->setObjectName(QLatin1String(UiLanguageQtTranslatorName));
    fresh->setProperty(UiLanguageCodeProperty, code);
    if (!file.isEmpty() && fresh->load(file))
        announced = QCoreApplication::installTranslator(fresh) || announced;
    else
        delete fresh;
    // Our own translator loads without an event; every window still has to
    // hear that the language changed.
    if (changed && !announced) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(app, &event);
    }
    return changed;
}

QString UiLanguage::current()
{
    return uiLanguageAppliedCode();
}

QString UiLanguage::previous()
{
    return uiLanguagePreviousCode();
}

QString UiLanguage::dataSize(qint64 bytes, int precision, QLocale::DataSizeFormats format)
{
    const QLocale locale;
    if (bytes == 1)
        return uiText("1 バイト");
    return locale.formattedDataSize(bytes, precision, format);
}
