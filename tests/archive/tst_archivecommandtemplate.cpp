#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "archive/ArchiveBackend.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveCommandTemplate.h"
#include "archive/ArchivePathUtils.h"

#include <QFile>

namespace {
QString hostileSourceName()
{
    return QStringLiteral("-rf x; echo pwned \"q\".ts");
}
} // namespace

// Splitting and expanding the user's argument templates, and the user's
// archivers as the catalogue stores them.
class TestArchiveCommandTemplate : public QObject
{
    Q_OBJECT
private slots:
    void splitsIntoArguments_data()
    {
        QTest::addColumn<QString>("commandTemplate");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("blanks") << QStringLiteral("a  -tzip\t{archive} {sources}")
                                << QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("{archive}"), QStringLiteral("{sources}")};
        QTest::newRow("double quotes group") << QStringLiteral("a \"-p my pass\" {archive}")
                                             << QStringList{QStringLiteral("a"), QStringLiteral("-p my pass"), QStringLiteral("{archive}")};
        QTest::newRow("single quotes group") << QStringLiteral("x 'a b' {archive}") << QStringList{QStringLiteral("x"), QStringLiteral("a b"), QStringLiteral("{archive}")};
        QTest::newRow("escaped quote in quotes") << QStringLiteral("x \"say \\\"hi\\\"\"") << QStringList{QStringLiteral("x"), QStringLiteral("say \"hi\"")};
        QTest::newRow("empty argument kept") << QStringLiteral("x \"\" {archive}") << QStringList{QStringLiteral("x"), QStringLiteral(""), QStringLiteral("{archive}")};
        QTest::newRow("placeholder glued to option") << QStringLiteral("x -o{destination} -- {archive}")
                                                     << QStringList{QStringLiteral("x"), QStringLiteral("-o{destination}"), QStringLiteral("--"), QStringLiteral("{archive}")};
        QTest::newRow("quoted placeholder") << QStringLiteral("a \"{archive}\"") << QStringList{QStringLiteral("a"), QStringLiteral("{archive}")};
        QTest::newRow("operator quoted is text") << QStringLiteral("a \"x;y|z\"") << QStringList{QStringLiteral("a"), QStringLiteral("x;y|z")};
        QTest::newRow("empty") << QStringLiteral("") << QStringList{};
    }
    void splitsIntoArguments()
    {
        QFETCH(QString, commandTemplate);
        QFETCH(QStringList, arguments);
        QStringList got;
        QString error;
        QVERIFY2(ArchiveCommandTemplate::split(commandTemplate, &got, &error), qPrintable(error));
        QCOMPARE(got, arguments);
    }

    void refusesWhatNeedsAShell_data()
    {
        QTest::addColumn<QString>("commandTemplate");
        QTest::newRow("pipe") << QStringLiteral("a {archive} {sources} | tee log");
        QTest::newRow("redirection") << QStringLiteral("a {archive} {sources} > log.txt");
        QTest::newRow("command list") << QStringLiteral("a {archive}; rm -rf /");
        QTest::newRow("and list") << QStringLiteral("a {archive} && echo ok");
        QTest::newRow("background") << QStringLiteral("a {archive} &");
        QTest::newRow("command substitution") << QStringLiteral("a $(date) {archive}");
        QTest::newRow("backquotes") << QStringLiteral("a `date` {archive}");
        QTest::newRow("variable") << QStringLiteral("a $HOME/x.zip");
        QTest::newRow("variable in double quotes") << QStringLiteral("a \"$HOME\"");
        QTest::newRow("home tilde") << QStringLiteral("a ~/x.zip");
        QTest::newRow("placeholder in a command string") << QStringLiteral("-c \"7z a {archive} {sources}\"");
        QTest::newRow("open quote") << QStringLiteral("a \"{archive}");
    }
    void refusesWhatNeedsAShell()
    {
        QFETCH(QString, commandTemplate);
        QStringList got{QStringLiteral("untouched")};
        QString error;
        QVERIFY(!ArchiveCommandTemplate::split(commandTemplate, &got, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(got, QStringList{QStringLiteral("untouched")});
        QCOMPARE(ArchiveCommandTemplate::expand(commandTemplate, QStringLiteral("/a.zip"), QStringLiteral("/d"), {QStringLiteral("s")}), QStringList());
    }

    void namesStaySingleArguments_data()
    {
        QTest::addColumn<QString>("commandTemplate");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("expected");
        const QString hostile = hostileSourceName();
        QTest::newRow("hostile source") << QStringLiteral("a {archive} {sources}") << QStringList{hostile}
                                        << QStringList{QStringLiteral("a"), QStringLiteral("/out/a b.zip"), QStringLiteral("./") + hostile};
        QTest::newRow("several sources") << QStringLiteral("a {archive} {sources}") << QStringList{QStringLiteral("one two.ts"), QStringLiteral("三.ts")}
                                         << QStringList{QStringLiteral("a"), QStringLiteral("/out/a b.zip"), QStringLiteral("one two.ts"), QStringLiteral("三.ts")};
        QTest::newRow("sources with a prefix") << QStringLiteral("a {archive} -i!{sources}") << QStringList{QStringLiteral("-x"), QStringLiteral("y")}
                                               << QStringList{QStringLiteral("a"), QStringLiteral("/out/a b.zip"), QStringLiteral("-i!-x"), QStringLiteral("-i!y")};
        QTest::newRow("no sources drops the argument") << QStringLiteral("x {archive} {sources}") << QStringList{}
                                                       << QStringList{QStringLiteral("x"), QStringLiteral("/out/a b.zip")};
        QTest::newRow("destination glued") << QStringLiteral("x -o{destination} {archive}") << QStringList{}
                                           << QStringList{QStringLiteral("x"), QStringLiteral("-o/dest; rm"), QStringLiteral("/out/a b.zip")};
    }
    void namesStaySingleArguments()
    {
        QFETCH(QString, commandTemplate);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, expected);
        QCOMPARE(ArchiveCommandTemplate::expand(commandTemplate, QStringLiteral("/out/a b.zip"), QStringLiteral("/dest; rm"), sources), expected);
    }

    void leadingDashValuesAreGuarded()
    {
        QCOMPARE(ArchiveCommandTemplate::expandArguments({QStringLiteral("{archive}"), QStringLiteral("{destination}")}, QStringLiteral("-a.zip"), QStringLiteral("--help"), {}),
                 (QStringList{QStringLiteral("./-a.zip"), QStringLiteral("./--help")}));
    }

    void relativeSourcesAgainstTheWorkingFolder()
    {
        const QStringList paths{QStringLiteral("/rec/a b/x.ts"), QStringLiteral("/rec/a b/sub/y.ts")};
        const QString common = ArchivePathUtils::commonParentDirectory(paths);
        QCOMPARE(common, QStringLiteral("/rec/a b"));
        QCOMPARE(ArchivePathUtils::relativeSourceArguments(paths, common), (QStringList{QStringLiteral("x.ts"), QStringLiteral("sub/y.ts")}));
        // Without a working folder nothing is made relative to wherever this
        // process runs.
        QCOMPARE(ArchivePathUtils::relativeSourceArguments(paths, QString()), QStringList());
    }

    void customBackendChecks_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("compressTemplate");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << QStringLiteral("SCRIPT") << QStringLiteral("a {archive} {sources}") << true;
        QTest::newRow("relative program") << QStringLiteral("7z") << QStringLiteral("a {archive} {sources}") << false;
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/archiver") << QStringLiteral("a {archive} {sources}") << false;
        QTest::newRow("shell program") << QStringLiteral("/bin/sh") << QStringLiteral("a {archive} {sources}") << false;
        QTest::newRow("shell template") << QStringLiteral("SCRIPT") << QStringLiteral("a {archive} {sources} > log") << false;
        QTest::newRow("no archive placeholder") << QStringLiteral("SCRIPT") << QStringLiteral("a out.zip {sources}") << false;
    }
    void customBackendChecks()
    {
        QFETCH(QString, program);
        QFETCH(QString, compressTemplate);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("archiver"));
        QVERIFY(PelmoraTest::writeFile(script, "#!/bin/sh\nexit 0\n"));
        ArchiveBackend b;
        b.id = QStringLiteral("custom-x");
        b.kind = ArchiveBackendKind::Custom;
        b.displayName = QStringLiteral("x");
        b.executablePath = program == QLatin1String("SCRIPT") ? script : program;
        b.isCli = true;
        b.canCompress = true;
        b.compressTemplate = compressTemplate;
        QString error;
        QCOMPARE(b.validateCustom(&error), valid);
        QCOMPARE(error.isEmpty(), valid);
    }

    void catalogueKeepsTheUsersArchivers()
    {
        ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
        ArchiveBackend b;
        b.id = QStringLiteral("custom-keep");
        b.displayName = QStringLiteral("私のアーカイバ");
        b.executablePath = QStringLiteral("/usr/bin/true");
        b.isCli = true;
        b.canCompress = true;
        b.canExtract = true;
        b.compressFormatIds = {QStringLiteral("7z")};
        b.compressTemplate = QStringLiteral("a \"{archive}\" {sources}");
        b.extractTemplate = QStringLiteral("x {archive} | cat"); // refused: extraction stays off
        b.successExitCodes = {0, 1};
        catalog->setCustomBackends({b});
        QVERIFY(catalog->save());
        QVERIFY(AppSettingsStore::reload());
        catalog->refresh();
        const ArchiveBackend loaded = catalog->backendById(QStringLiteral("custom-keep"));
        QCOMPARE(loaded.kind, ArchiveBackendKind::Custom);
        QCOMPARE(loaded.displayName, b.displayName);
        QCOMPARE(loaded.executablePath, b.executablePath);
        QCOMPARE(loaded.compressFormatIds, QStringList{QStringLiteral("7z")});
        QCOMPARE(loaded.successExitCodes, (QList<int>{0, 1}));
        QCOMPARE(loaded.compressArguments, (QStringList{QStringLiteral("a"), QStringLiteral("{archive}"), QStringLiteral("{sources}")}));
        QVERIFY(loaded.canCompress);
        QVERIFY(!loaded.canExtract);
        QCOMPARE(loaded.extractTemplate, b.extractTemplate);
        QCOMPARE(catalog->customBackends().size(), 1);
        // Stored as written: the refused direction comes back when mended.
        QVERIFY(catalog->customBackends().first().canExtract);
        catalog->setCustomBackends({});
        QVERIFY(catalog->save());
    }

    void corruptStoredListIsSkipped()
    {
        AppSettingsStore::setValue(QString::fromLatin1(ArchiveBackendCatalog::CustomBackendsKey),
                                   QVariantList{QStringLiteral("not an object"), 42,
                                                QVariantMap{{QStringLiteral("displayName"), QStringLiteral("no id")}},
                                                QVariantMap{{QStringLiteral("id"), QStringLiteral("custom-rel")},
                                                            {QStringLiteral("executablePath"), QStringLiteral("7z")},
                                                            {QStringLiteral("canCompress"), true},
                                                            {QStringLiteral("compressTemplate"),
                                                             QStringLiteral("a {archive} {sources}")}}});
        ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
        catalog->refresh();
        const QList<ArchiveBackend> custom = catalog->customBackends();
        QCOMPARE(custom.size(), 1);
        QVERIFY(custom.first().canCompress); // as written
        // A program not named absolutely never runs.
        const ArchiveBackend run = catalog->backendById(QStringLiteral("custom-rel"));
        QVERIFY(!run.canCompress);
        QVERIFY(!run.executableAvailable());
        AppSettingsStore::remove(QString::fromLatin1(ArchiveBackendCatalog::CustomBackendsKey));
        catalog->refresh();
        QVERIFY(catalog->customBackends().isEmpty());
    }
};

PELMORA_TEST_MAIN(TestArchiveCommandTemplate)
#include "tst_archivecommandtemplate.moc"
