#include "TestSupport.h"

#include "UpdateBuildConfig.h"

#include "update/UpdateConfig.h"
#include "update/UpdateTestOverride.h"
#include "update/UpdateVersion.h"

#include <QSysInfo>
#include <QVersionNumber>

class TestUpdateConfig : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void productConstants();
    void placeholderOwners_data();
    void placeholderOwners();
    void releaseTags_data();
    void releaseTags();
    void namesAndAddresses_data();
    void namesAndAddresses();
    void endpointOverrideRule_data();
    void endpointOverrideRule();
    void overrideReplacesOnlyWhatItNames();
};

void TestUpdateConfig::cleanup()
{
    UpdateTestOverride::clear();
}

void TestUpdateConfig::productConstants()
{
    // What the program runs with: nothing of it comes from outside the build.
    QVERIFY(!UpdateTestOverride::current().has_value());
    QCOMPARE(UpdateConfig::apiBaseUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(UpdateConfig::webBaseUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(UpdateConfig::latestReleaseApiUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(UpdateConfig::releasesApiUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(UpdateConfig::repositoryUrl().scheme(), QStringLiteral("https"));
    QVERIFY(!UpdateConfig::endpointOverrideAllowed());
    QVERIFY(UpdateConfig::fixtureOverridePath().isEmpty());
    QCOMPARE(UpdateConfig::autoUpdateCompiledIn(), bool(PELMORA_AUTO_UPDATE_COMPILED_IN)); // a CMake option, on by default
    QCOMPARE(UpdateConfig::githubRepository(), QStringLiteral("Pelmora"));
    // A build that names no owner asks nobody.
    QCOMPARE(UpdateConfig::isRepositoryConfigured(),
             !UpdateConfig::isPlaceholderGitHubOwner(UpdateConfig::githubOwner()));
    QCOMPARE(UpdateConfig::userAgent(), QStringLiteral("Pelmora/1.10.0"));
    QCOMPARE(UpdateConfig::checkerTransferTimeoutMs(), 20000);
    QCOMPARE(UpdateConfig::checkerMaximumRedirects(), 3);
    QCOMPARE(UpdateConfig::downloadTransferTimeoutMs(), 120000);
    QCOMPARE(UpdateConfig::downloadStartWatchdogMs(), 120000);
    QCOMPARE(UpdateConfig::downloadMaximumRedirects(), 5);
    QCOMPARE(UpdateConfig::downloadSizeLimit(), Q_INT64_C(1073741824));
    QCOMPARE(UpdateConfig::programFileName(), QStringLiteral("pelmora"));
    QCOMPARE(UpdateConfig::updaterProgramFileName(), QStringLiteral("pelmora-updater"));
}

void TestUpdateConfig::placeholderOwners_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("blanks") << QStringLiteral("   ") << true;
    QTest::newRow("unset") << QStringLiteral("GITHUB_OWNER_UNSET") << true;
    QTest::newRow("lower case, blanks around") << QStringLiteral("  your_github_owner ") << true;
    QTest::newRow("<OWNER>") << QStringLiteral("<owner>") << true;
    QTest::newRow("any angle brackets") << QStringLiteral("<put the account here>") << true;
    QTest::newRow("only opening bracket") << QStringLiteral("<octo") << false;
    QTest::newRow("account") << QStringLiteral("octocat") << false;
    QTest::newRow("account with blanks") << QStringLiteral(" octocat ") << false;
}

void TestUpdateConfig::placeholderOwners()
{
    QFETCH(QString, owner);
    QFETCH(bool, placeholder);
    QCOMPARE(UpdateConfig::isPlaceholderGitHubOwner(owner), placeholder);
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:1");
    values.webBase = QStringLiteral("https://127.0.0.1:2");
    values.owner = owner;
    UpdateTestOverride::install(values);
    QCOMPARE(UpdateConfig::isRepositoryConfigured(), !placeholder);
    values.owner = QStringLiteral("octocat");
    values.repository = QStringLiteral("  ");
    UpdateTestOverride::install(values);
    QVERIFY(!UpdateConfig::isRepositoryConfigured());
}

void TestUpdateConfig::releaseTags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("version"); // empty: rejected
    QTest::newRow("v1.2.3") << QStringLiteral("v1.2.3") << QStringLiteral("1.2.3");
    QTest::newRow("V2.0.0") << QStringLiteral("V2.0.0") << QStringLiteral("2.0.0");
    QTest::newRow("no v") << QStringLiteral("1.10.0") << QStringLiteral("1.10.0");
    QTest::newRow("blanks around") << QStringLiteral("  v1.2.3 \t") << QStringLiteral("1.2.3");
    QTest::newRow("leading zeros") << QStringLiteral("v01.2.3") << QStringLiteral("1.2.3");
    QTest::newRow("vv") << QStringLiteral("vv1.2.3") << QString();
    QTest::newRow("four numbers") << QStringLiteral("1.2.3.4") << QString();
    QTest::newRow("two numbers") << QStringLiteral("v1.2") << QString();
    QTest::newRow("suffix") << QStringLiteral("v1.2.3-beta") << QString();
    QTest::newRow("word before") << QStringLiteral("release-1.2.3") << QString();
    QTest::newRow("blank after v") << QStringLiteral("v 1.2.3") << QString();
    QTest::newRow("nightly") << QStringLiteral("nightly") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("other script digits") << QStringLiteral("v\u0661.2.3") << QString();
}

void TestUpdateConfig::releaseTags()
{
    QFETCH(QString, tag);
    QFETCH(QString, version);
    bool ok = true;
    const QVersionNumber parsed = UpdateVersion::fromReleaseTag(tag, &ok);
    QCOMPARE(ok, !version.isEmpty());
    QCOMPARE(parsed, QVersionNumber::fromString(version));
    QCOMPARE(parsed.isNull(), version.isEmpty());
}

void TestUpdateConfig::namesAndAddresses_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::newRow("package") << QStringLiteral("package") << QStringLiteral("Pelmora-1.10.0-linux-x86_64.zip");
    QTest::newRow("launcher") << QStringLiteral("launcher") << QStringLiteral("Pelmora-1.10.0-Updater.exe");
    QTest::newRow("latest") << QStringLiteral("latest")
                            << QStringLiteral("https://api.example.test/repos/octocat/Pelmora/releases/latest");
    QTest::newRow("list") << QStringLiteral("list")
                          << QStringLiteral("https://api.example.test/repos/octocat/Pelmora/releases?per_page=30");
    QTest::newRow("repository") << QStringLiteral("repository") << QStringLiteral("https://web.example.test/octocat/Pelmora");
    QTest::newRow("releases page") << QStringLiteral("page")
                                   << QStringLiteral("https://web.example.test/octocat/Pelmora/releases");
    QTest::newRow("tag page") << QStringLiteral("tag")
                              << QStringLiteral("https://web.example.test/octocat/Pelmora/releases/tag/v1.10.0");
}

void TestUpdateConfig::namesAndAddresses()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    if (QSysInfo::buildCpuArchitecture() != QLatin1String("x86_64") && what == QLatin1String("package"))
        QSKIP("the package name carries the build's processor");
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://api.example.test");
    values.webBase = QStringLiteral("https://web.example.test");
    values.owner = QStringLiteral("octocat");
    UpdateTestOverride::install(values);
    const QVersionNumber v(1, 10, 0);
    QString actual;
    if (what == QLatin1String("package"))
        actual = UpdateConfig::windowsPackageAssetName(v);
    else if (what == QLatin1String("launcher"))
        actual = UpdateConfig::windowsLauncherAssetName(v);
    else if (what == QLatin1String("latest"))
        actual = UpdateConfig::latestReleaseApiUrl().toString();
    else if (what == QLatin1String("list"))
        actual = UpdateConfig::releasesApiUrl().toString();
    else if (what == QLatin1String("repository"))
        actual = UpdateConfig::repositoryUrl().toString();
    else if (what == QLatin1String("page"))
        actual = UpdateConfig::releasesPageUrl().toString();
    else
        actual = UpdateConfig::releaseTagUrl(v).toString();
    QCOMPARE(actual, expected);
    QCOMPARE(UpdateConfig::platformId(), QStringLiteral("linux-") + QSysInfo::buildCpuArchitecture());
}

void TestUpdateConfig::endpointOverrideRule_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::addColumn<bool>("third");
    QTest::addColumn<bool>("allowed");
    for (int bits = 0; bits < 8; ++bits) {
        const bool a = bits & 4, b = bits & 2, c = bits & 1;
        QTest::addRow("%d%d%d", int(a), int(b), int(c)) << a << b << c << (b || (c && !a));
    }
}

void TestUpdateConfig::endpointOverrideRule()
{
    QFETCH(bool, first);
    QFETCH(bool, second);
    QFETCH(bool, third);
    QFETCH(bool, allowed);
    QCOMPARE(UpdateConfig::allowsEndpointOverride(first, second, third), allowed);
}

void TestUpdateConfig::overrideReplacesOnlyWhatItNames()
{
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:9");
    values.webBase = QStringLiteral("https://127.0.0.1:9");
    values.owner = QStringLiteral("octocat");
    values.checkerTransferTimeoutMs = 250;
    values.downloadSizeLimit = 4096;
    UpdateTestOverride::install(values);
    QCOMPARE(UpdateConfig::checkerTransferTimeoutMs(), 250);
    QCOMPARE(UpdateConfig::downloadSizeLimit(), qint64(4096));
    QVERIFY(UpdateConfig::isRepositoryConfigured());
    QVERIFY(!UpdateConfig::endpointOverrideAllowed());
    UpdateTestOverride::clear();
    QCOMPARE(UpdateConfig::downloadSizeLimit(), Q_INT64_C(1073741824));
    QVERIFY(UpdateConfig::latestReleaseApiUrl().host() != QLatin1String("127.0.0.1"));
}

PELMORA_TEST_MAIN(TestUpdateConfig)
#include "tst_updateconfig.moc"
