#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// The shared look check of every widget test (offscreen platform). Given a
// shown top-level widget it grabs it and reports, as human-readable lines:
//  - a visible child widget that sticks out of its parent or the window;
//  - two visible widgets of the same layout that overlap;
//  - a label, button or line edit whose text does not fit its width (or a
//    label whose text does not fit its height);
//  - a status bar message that does not fit the room beside the bar's
//    permanent widgets (as painted: a bar may shorten it to fit);
//  - a grab of one single colour (nothing drawn);
//  - a window whose least size is larger than its screen (screens of at
//    least 1000x700; tests set one with the offscreen platform's configfile).
// An empty list means the layout passed:
//     const QStringList problems = PelmoraTest::auditLayout(&dialog);
//     QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
// Texts that are elided or scrolled by design are let through by naming the
// widget (object name) or the text itself in elidedAllowed.
namespace PelmoraTest {

QStringList auditLayout(QWidget *window, const QStringList &elidedAllowed = {});

// Saves a grab of the widget as "<build>/test-artifacts/<name>.png" and
// returns the file path (empty when it could not be written), so a person can
// look at what a layout test saw.
QString saveGrabArtifact(QWidget *widget, const QString &name);

// Switches the application's language: "ja" (the source texts) or any code
// with a table ("en"), with Qt's own texts and the default locale.
// Widgets receive QEvent::LanguageChange.
bool switchLanguage(const QString &code);

// Builds a widget per language, shows it, waits until it is exposed, audits
// it and deletes it. Problems carry the language as prefix ("[en] ...").
// The language is Japanese again afterwards.
using WidgetFactory = std::function<std::unique_ptr<QWidget>()>;
// With an artifact name, each language's grab is kept as
// "<build>/test-artifacts/<name>-<language>.png".
QStringList auditInLanguages(const WidgetFactory &build, const QStringList &elidedAllowed = {},
                             const QStringList &languages = {QStringLiteral("ja"), QStringLiteral("en")},
                             const QString &artifactName = QString());

} // namespace PelmoraTest
