#include "TestSupport.h"

#include "update/AutoUpdateBlockReason.h"
#include "update/ManualUpdateGuide.h"
#include "update/UpdateConfig.h"
#include "update/UpdateNotes.h"
#include "update/UpdateReleaseParser.h"

#include <QVersionNumber>

namespace {

QString releaseParserPackage(const QString &version)
{
    return UpdateConfig::windowsPackageAssetName(QVersionNumber::fromString(version));
}

QJsonObject releaseParserAsset(const QString &name, const QString &url = QString(),
                               const QString &digest = QStringLiteral("sha256:" "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
                               const QJsonValue &size = 1234)
{
    QJsonObject asset{{QStringLiteral("name"), name},
                      {QStringLiteral("browser_download_url"),
                       url.isEmpty() ? QStringLiteral("https://downloads.example.test/") + name : url},
                      {QStringLiteral("content_type"), QStringLiteral("application/zip")},
                      {QStringLiteral("digest"), digest}};
    if (!size.isUndefined())
        asset.insert(QStringLiteral("size"), size);
    return asset;
}

QJsonObject releaseParserRelease(const QString &tag, const QJsonArray &assets = {}, bool draft = false,
                                 bool prerelease = false, const QString &name = QString())
{
    return QJsonObject{{QStringLiteral("tag_name"), tag},
                       {QStringLiteral("name"), name.isEmpty() ? tag : name},
                       {QStringLiteral("body"), QStringLiteral("notes")},
                       {QStringLiteral("html_url"), QStringLiteral("https://web.example.test/r/") + tag},
                       {QStringLiteral("draft"), draft},
                       {QStringLiteral("prerelease"), prerelease},
                       {QStringLiteral("published_at"), QStringLiteral("2026-02-03T04:05:06+09:00")},
                       {QStringLiteral("assets"), assets}};
}

QJsonObject releaseParserWithPackage(const QString &version, const QString &tagPrefix = QStringLiteral("v"))
{
    return releaseParserRelease(tagPrefix + version, QJsonArray{releaseParserAsset(releaseParserPackage(version))});
}

QByteArray releaseParserDoc(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray releaseParserDoc(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TestUpdateReleaseParser : public QObject
{
    Q_OBJECT
private slots:
    void documents_data();
    void documents();
    void releaseFields();
    void nullOutputs();
    void notes_data();
    void notes();
    void guide_data();
    void guide();
    void blockMessages();
};

void TestUpdateReleaseParser::documents_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("prerelease");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("version"); // selected release, empty for none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("block");

    const int available = int(UpdateCheckStatus::UpdateAvailable);
    const int upToDate = int(UpdateCheckStatus::UpToDate);
    const int missing = int(UpdateCheckStatus::WindowsAssetMissing);
    const int failed = int(UpdateCheckStatus::CheckFailed);
    const QString cur = QStringLiteral("1.10.0");

    QTest::newRow("object, newer with package") << releaseParserDoc(releaseParserWithPackage(QStringLiteral("1.11.0")))
                                                << false << cur << available << "1.11.0" << "v1.11.0" << QString()
                                                << int(NotBlocked);
    QTest::newRow("object, equal version") << releaseParserDoc(releaseParserWithPackage(QStringLiteral("1.10.0")))
                                           << false << cur << upToDate << "1.10.0" << "v1.10.0" << QString()
                                           << int(NotBlocked);
    QTest::newRow("object, older") << releaseParserDoc(releaseParserWithPackage(QStringLiteral("1.9.9"))) << false
                                   << cur << upToDate << "1.9.9" << "v1.9.9" << QString() << int(NotBlocked);
    QTest::newRow("no running version") << releaseParserDoc(releaseParserWithPackage(QStringLiteral("1.11.0")))
                                        << false << QString() << upToDate << "1.11.0" << "v1.11.0" << QString()
                                        << int(NotBlocked);
    QTest::newRow("newer without assets") << releaseParserDoc(releaseParserRelease(QStringLiteral("v1.11.0"))) << false
                                          << cur << missing << "1.11.0" << "v1.11.0" << QString()
                                          << int(NoPackageAsset);
    QTest::newRow("package name in other letter case")
        << releaseParserDoc(releaseParserRelease(
               QStringLiteral("v1.11.0"), QJsonArray{releaseParserAsset(releaseParserPackage(QStringLiteral("1.11.0")).toLower())}))
        << false << cur << missing << "1.11.0" << "v1.11.0" << QString() << int(NoPackageAsset);
    QTest::newRow("other platform only")
        << releaseParserDoc(releaseParserRelease(QStringLiteral("v1.11.0"),
                                                 QJsonArray{releaseParserAsset(QStringLiteral("Pelmora-1.11.0-win64.zip"))}))
        << false << cur << missing << "1.11.0" << "v1.11.0" << QString() << int(NoPackageAsset);
    QTest::newRow("blank digest")
        << releaseParserDoc(releaseParserRelease(
               QStringLiteral("v1.11.0"),
               QJsonArray{releaseParserAsset(releaseParserPackage(QStringLiteral("1.11.0")), QString(), QStringLiteral("   "))}))
        << false << cur << available << "1.11.0" << "v1.11.0" << QString() << int(NoDigest);
    QTest::newRow("http package address")
        << releaseParserDoc(releaseParserRelease(
               QStringLiteral("v1.11.0"), QJsonArray{releaseParserAsset(releaseParserPackage(QStringLiteral("1.11.0")),
                                                                        QStringLiteral("http://downloads.example.test/p.zip"))}))
        << false << cur << available << "1.11.0" << "v1.11.0" << QString() << int(InsecureUrl);
    QTest::newRow("HTTPS in capitals")
        << releaseParserDoc(releaseParserRelease(
               QStringLiteral("v1.11.0"), QJsonArray{releaseParserAsset(releaseParserPackage(QStringLiteral("1.11.0")),
                                                                        QStringLiteral("HTTPS://downloads.example.test/p.zip"))}))
        << false << cur << available << "1.11.0" << "v1.11.0" << QString() << int(NotBlocked);
    QTest::newRow("file address not permitted")
        << releaseParserDoc(releaseParserRelease(
               QStringLiteral("v1.11.0"), QJsonArray{releaseParserAsset(releaseParserPackage(QStringLiteral("1.11.0")),
                                                                        QStringLiteral("file:///tmp/p.zip"))}))
        << false << cur << available << "1.11.0" << "v1.11.0" << QString() << int(InsecureUrl);

    const QJsonArray mixed{releaseParserRelease(QStringLiteral("v2.0.0"), {}, true),
                           releaseParserRelease(QStringLiteral("v1.9.0"), {}, false, true),
                           releaseParserRelease(QStringLiteral("v1.8.0"))};
    QTest::newRow("array, drafts and prereleases skipped")
        << releaseParserDoc(mixed) << false << QStringLiteral("1.0.0") << missing << "1.8.0" << "v1.8.0" << QString()
        << int(NoPackageAsset);
    QTest::newRow("array, prerelease counted") << releaseParserDoc(mixed) << true << QStringLiteral("1.0.0") << missing
                                               << "1.9.0" << "v1.9.0" << QString() << int(NoPackageAsset);
    QTest::newRow("array, equal versions: first wins")
        << releaseParserDoc(QJsonArray{releaseParserRelease(QStringLiteral("v1.8.0"), {}, false, false, QStringLiteral("first")),
                                       releaseParserRelease(QStringLiteral("1.8.0"), {}, false, false, QStringLiteral("second"))})
        << false << cur << upToDate << "1.8.0" << "first" << QString() << int(NoPackageAsset);
    QTest::newRow("array, only drafts") << releaseParserDoc(QJsonArray{releaseParserRelease(QStringLiteral("v3.0.0"), {}, true)})
                                        << false << cur << upToDate << QString() << QString() << QString()
                                        << int(NoPackageAsset);
    QTest::newRow("array, bad elements skipped")
        << releaseParserDoc(QJsonArray{1, QStringLiteral("x"), releaseParserRelease(QStringLiteral("nightly")),
                                       releaseParserWithPackage(QStringLiteral("1.12.0"))})
        << false << cur << available << "1.12.0" << "v1.12.0" << QString() << int(NotBlocked);

    QTest::newRow("service error") << QByteArray(R"({"message":"API rate limit exceeded for 127.0.0.1."})") << false
                                   << cur << failed << QString() << QString()
                                   << "API rate limit exceeded for 127.0.0.1." << int(NoPackageAsset);
    QTest::newRow("service not found") << QByteArray(R"({"message":"Not Found","documentation_url":"https://docs.example.test"})")
                                       << false << cur << failed << QString() << QString() << "Not Found"
                                       << int(NoPackageAsset);
    const QString longMessage = QString(200, QLatin1Char('m'));
    QTest::newRow("long service message cut") << releaseParserDoc(QJsonObject{{QStringLiteral("message"), longMessage}})
                                              << false << cur << failed << QString() << QString() << longMessage.left(180)
                                              << int(NoPackageAsset);
    QTest::newRow("message that is no text") << QByteArray(R"({"message":42})") << false << cur << failed << QString()
                                             << QString() << QStringLiteral("no release") << int(NoPackageAsset);
    QJsonObject withMessage = releaseParserWithPackage(QStringLiteral("1.11.0"));
    withMessage.insert(QStringLiteral("message"), QStringLiteral("ignored"));
    QTest::newRow("message beside a tag") << releaseParserDoc(withMessage) << false << cur << available << "1.11.0"
                                          << "v1.11.0" << QString() << int(NotBlocked);
    QTest::newRow("empty object") << QByteArray("{}") << false << cur << failed << QString() << QString()
                                  << "empty release" << int(NoPackageAsset);
    QTest::newRow("empty array") << QByteArray("[]") << false << cur << failed << QString() << QString() << "no release"
                                 << int(NoPackageAsset);
    QTest::newRow("array of numbers") << QByteArray("[1,2,3]") << false << cur << failed << QString() << QString()
                                      << "no release" << int(NoPackageAsset);
    QTest::newRow("array of nightlies")
        << releaseParserDoc(QJsonArray{releaseParserRelease(QStringLiteral("nightly")), releaseParserRelease(QStringLiteral("v1.2"))})
        << false << cur << failed << QString() << QString() << "invalid release tag" << int(NoPackageAsset);
    QTest::newRow("not json") << QByteArray("<html>rate limited</html>") << false << cur << failed << QString() << QString()
                              << "invalid json" << int(NoPackageAsset);
    QTest::newRow("bare string") << QByteArray("\"v1.11.0\"") << false << cur << failed << QString() << QString()
                                 << "invalid json" << int(NoPackageAsset);
    QTest::newRow("bare number") << QByteArray("42") << false << cur << failed << QString() << QString() << "invalid json"
                                 << int(NoPackageAsset);
    QTest::newRow("empty body") << QByteArray() << false << cur << failed << QString() << QString() << "invalid json"
                                << int(NoPackageAsset);
}

void TestUpdateReleaseParser::documents()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, prerelease);
    QFETCH(QString, current);
    QFETCH(int, status);
    QFETCH(QString, version);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(int, block);
    const UpdateCheckResult result =
        UpdateReleaseParser::inspectDocument(document, prerelease, QVersionNumber::fromString(current));
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.currentVersion, current);
    QCOMPARE(result.release.version.toString(), version);
    QCOMPARE(result.release.name, name);
    QCOMPARE(result.error, error);
    QCOMPARE(UpdateReleaseParser::autoUpdateBlockReason(result.release, false), block);
}

void TestUpdateReleaseParser::releaseFields()
{
    QJsonObject object = releaseParserRelease(
        QStringLiteral("V1.11.0"),
        QJsonArray{releaseParserAsset(releaseParserPackage(QStringLiteral("1.11.0")), QString(), QStringLiteral("sha256:ab"),
                                      QStringLiteral("5000000000")),
                   releaseParserAsset(QStringLiteral("Pelmora-1.11.0-Updater.exe"), QStringLiteral("HTTPS://x.test/u.exe"),
                                      QString(), QJsonValue(QJsonValue::Undefined)),
                   QJsonObject{{QStringLiteral("name"), QString()}}, 7});
    object.insert(QStringLiteral("html_url"), QStringLiteral("http://web.example.test/r/1.11.0"));
    UpdateReleaseInfo release;
    QString error = QStringLiteral("untouched");
    QVERIFY(UpdateReleaseParser::parseReleaseObject(object, &release, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(release.version, QVersionNumber(1, 11, 0));
    QCOMPARE(release.tagName, QStringLiteral("V1.11.0"));
    // A release page that is not https is replaced by the repository's own.
    QCOMPARE(release.htmlUrl, UpdateConfig::releaseTagUrl(QVersionNumber(1, 11, 0)));
    QCOMPARE(release.publishedAt, QDateTime(QDate(2026, 2, 2), QTime(19, 5, 6), Qt::UTC));
    QCOMPARE(release.publishedAt.timeSpec(), Qt::UTC);
    QVERIFY(release.hasPackageAsset);
    QCOMPARE(release.packageAsset.size, Q_INT64_C(5000000000));
    QCOMPARE(release.packageAsset.digest, QStringLiteral("sha256:ab"));
    QCOMPARE(release.packageAsset.contentType, QStringLiteral("application/zip"));
    QVERIFY(release.hasLauncherAsset);
    QCOMPARE(release.launcherAsset.size, qint64(0));
    QVERIFY(ManualUpdateGuide::hasDirectLauncherDownload(release));

    object.insert(QStringLiteral("draft"), QStringLiteral("true"));
    object.insert(QStringLiteral("published_at"), QStringLiteral("yesterday"));
    QVERIFY(UpdateReleaseParser::parseReleaseObject(object, &release));
    QVERIFY(!release.draft);
    QVERIFY(!release.publishedAt.isValid());

    QVERIFY(!UpdateReleaseParser::parseReleaseObject(releaseParserRelease(QStringLiteral("v1")), &release, &error));
    QCOMPARE(error, QStringLiteral("invalid release tag"));
    QCOMPARE(release.tagName, QStringLiteral("v1"));
    QVERIFY(release.version.isNull());
}

void TestUpdateReleaseParser::nullOutputs()
{
    QString error = QStringLiteral("kept");
    QVERIFY(!UpdateReleaseParser::parseDocument("{}", nullptr, &error));
    QVERIFY(!UpdateReleaseParser::parseReleaseObject(QJsonObject(), nullptr, &error));
    QCOMPARE(error, QStringLiteral("kept"));
    UpdateAsset asset;
    asset.name = QStringLiteral("kept");
    QVERIFY(!UpdateReleaseParser::selectWindowsAsset({}, QVersionNumber(1, 0, 0), nullptr));
    QVERIFY(!UpdateReleaseParser::selectWindowsAsset({UpdateAsset{releaseParserPackage(QStringLiteral("1.0.0")), {}, 0, {}, {}}},
                                                     QVersionNumber(), &asset));
    QCOMPARE(asset.name, QStringLiteral("kept"));
    UpdateReleaseInfo fileRelease;
    fileRelease.hasPackageAsset = true;
    fileRelease.packageAsset = UpdateAsset{QStringLiteral("p.zip"), QUrl(QStringLiteral("file:///tmp/p.zip")), 1, {}, QStringLiteral("sha256:x")};
    QCOMPARE(UpdateReleaseParser::autoUpdateBlockReason(fileRelease, true), int(NotBlocked));
    QCOMPARE(UpdateReleaseParser::autoUpdateBlockReason(fileRelease, false), int(InsecureUrl));
    fileRelease.packageAsset.name.clear();
    QCOMPARE(UpdateReleaseParser::autoUpdateBlockReason(fileRelease, true), int(NoPackageAsset));
}

void TestUpdateReleaseParser::notes_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("plain");
    QTest::newRow("plain") << QStringLiteral("  Fixed things.  ") << QStringLiteral("Fixed things.");
    QTest::newRow("only a script") << QStringLiteral("<script>alert(1)</script>") << QString();
    QTest::newRow("script across lines, any case")
        << QStringLiteral("a<SCRIPT type=x>\nevil()\n</ScRiPt>b") << QStringLiteral("ab");
    QTest::newRow("two scripts, lazy") << QStringLiteral("a<script>1</script>b<script>2</script>c") << QStringLiteral("abc");
    QTest::newRow("unclosed script keeps its text") << QStringLiteral("a<script>x") << QStringLiteral("ax");
    QTest::newRow("style") << QStringLiteral("<style>p{}</style>text") << QStringLiteral("text");
    QTest::newRow("https link") << QStringLiteral("[Notes](https://example.test/n)")
                                << QStringLiteral("Notes (https://example.test/n)");
    QTest::newRow("http link stays") << QStringLiteral("[Notes](http://example.test/n)")
                                     << QStringLiteral("[Notes](http://example.test/n)");
    QTest::newRow("link with bracket inside") << QStringLiteral("[a[b](https://x.test)")
                                              << QStringLiteral("a[b (https://x.test)");
    QTest::newRow("empty link text stays") << QStringLiteral("[](https://x.test)") << QStringLiteral("[](https://x.test)");
    QTest::newRow("address with blank stays") << QStringLiteral("[a](https://x .test)")
                                              << QStringLiteral("[a](https://x .test)");
    QTest::newRow("bare scheme stays") << QStringLiteral("[a](https://)") << QStringLiteral("[a](https://)");
    QTest::newRow("tags removed") << QStringLiteral("<p>one <b>two</b></p>") << QStringLiteral("one two");
    QTest::newRow("empty angle pair stays") << QStringLiteral("a <> b") << QStringLiteral("a <> b");
    QTest::newRow("unclosed tag stays") << QStringLiteral("a < b") << QStringLiteral("a < b");
    QTest::newRow("escaped tag survives") << QStringLiteral("&lt;b&gt;") << QStringLiteral("<b>");
    QTest::newRow("double escape decoded once") << QStringLiteral("&amp;lt;") << QStringLiteral("&lt;");
    QTest::newRow("quote, other entities kept") << QStringLiteral("&quot;x&quot; &nbsp;&#39;")
                                                << QStringLiteral("\"x\" &nbsp;&#39;");
    QTest::newRow("headings") << QStringLiteral("## Changes\n- a\n### More") << QStringLiteral("Changes\n- a\nMore");
    QTest::newRow("empty heading swallows its line break") << QStringLiteral("a\n##\nb") << QStringLiteral("a\nb");
    QTest::newRow("seven signs keep one") << QStringLiteral("####### x") << QStringLiteral("# x");
    QTest::newRow("sign inside a line stays") << QStringLiteral("issue #12") << QStringLiteral("issue #12");
}

void TestUpdateReleaseParser::notes()
{
    QFETCH(QString, notes);
    QFETCH(QString, plain);
    QCOMPARE(UpdateNotes::toPlainText(notes), plain);
}

void TestUpdateReleaseParser::guide_data()
{
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<QString>("launcherName");
    QTest::addColumn<QString>("expectedPackage");
    QTest::addColumn<QString>("expectedLauncher");
    const QString package = releaseParserPackage(QStringLiteral("1.11.0"));
    QTest::newRow("assets named") << package << QStringLiteral("Pelmora-1.11.0-Updater.exe") << package
                                  << QStringLiteral("Pelmora-1.11.0-Updater.exe");
    QTest::newRow("no assets: names the release would give") << QString() << QString() << package
                                                             << QStringLiteral("Pelmora-1.11.0-Updater.exe");
    QTest::newRow("names holding markers") << QStringLiteral("p%1%2.zip") << QStringLiteral("l%2%1.exe")
                                           << QStringLiteral("p%1%2.zip") << QStringLiteral("l%2%1.exe");
}

void TestUpdateReleaseParser::guide()
{
    QFETCH(QString, packageName);
    QFETCH(QString, launcherName);
    QFETCH(QString, expectedPackage);
    QFETCH(QString, expectedLauncher);
    UpdateReleaseInfo release;
    release.version = QVersionNumber(1, 11, 0);
    release.packageAsset.name = packageName;
    release.launcherAsset.name = launcherName;
    QCOMPARE(ManualUpdateGuide::packageZipName(release), expectedPackage);
    QCOMPARE(ManualUpdateGuide::launcherFileName(release), expectedLauncher);
    QVERIFY(!ManualUpdateGuide::hasDirectLauncherDownload(release));

    const QStringList recommended = ManualUpdateGuide::recommendedText(release).split(QLatin1Char('\n'));
    QCOMPARE(recommended.size(), 7);
    QCOMPARE(recommended.at(0), QStringLiteral("おすすめの方法:"));
    QCOMPARE(recommended.at(1), QStringLiteral("1. GitHubから「%1」をダウンロードしてください。").replace(QStringLiteral("%1"), expectedLauncher));
    QVERIFY(recommended.at(4).isEmpty());
    QCOMPARE(recommended.at(6), expectedLauncher);

    const QStringList steps = ManualUpdateGuide::stepsText(release).split(QLatin1Char('\n'));
    QCOMPARE(steps.size(), 12);
    QCOMPARE(steps.at(1), QStringLiteral("2. 「") + expectedPackage + QStringLiteral("」をダウンロードしてください。"));
    QCOMPARE(steps.at(5), QStringLiteral("6. コピー完了後、「pelmora」を起動してください。"));
    QVERIFY(steps.at(6).isEmpty());
    QCOMPARE(steps.at(8), expectedPackage);
    QVERIFY(steps.at(9).isEmpty());
    QCOMPARE(steps.at(10), QStringLiteral("実行するファイル:"));
    QCOMPARE(steps.at(11), QStringLiteral("pelmora"));
}

void TestUpdateReleaseParser::blockMessages()
{
    QVERIFY(autoUpdateBlockReasonMessage(NotBlocked).isEmpty());
    QVERIFY(autoUpdateBlockReasonMessage(NoPackageAsset).contains(QStringLiteral("Linux用更新ファイル")));
    QVERIFY(autoUpdateBlockReasonMessage(NoDigest).contains(QStringLiteral("自動検証できない")));
    QVERIFY(autoUpdateBlockReasonMessage(InsecureUrl).contains(QStringLiteral("HTTPS")));
}

PELMORA_TEST_MAIN(TestUpdateReleaseParser)
#include "tst_updatereleaseparser.moc"
