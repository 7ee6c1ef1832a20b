#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "cloud/CloudStoragePreferences.h"
#include "cloud/CloudStoragePreferencesNotifier.h"

#include <QCryptographicHash>

namespace {
CloudStorageRoot root(const QString &id, const QString &name, CloudStorageStatus status = CloudStorageStatus::Available)
{
    CloudStorageRoot r;
    r.id = id;
    r.displayName = name;
    r.providerName = QStringLiteral("Dropbox");
    r.rootPath = QStringLiteral("/home/me/") + name;
    r.provider = CloudProviderType::Dropbox;
    r.status = status;
    r.exists = r.accessible = status == CloudStorageStatus::Available;
    return r;
}

QString token(const QString &id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QJsonObject settingsFile()
{
    QFile file(AppDataPaths::appSettingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString infoLines(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out << line;
    return out.join(QLatin1Char('\n'));
}

QStringList g_lines;
void captureInfo(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtInfoMsg)
        g_lines << message;
}
} // namespace

class TestCloudStoragePreferences : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void defaultsWithoutSettings();
    void rememberKeepsUserChoiceAndStoresNoRawId();
    void blankAndPaddedIds();
    void saveVisibilityLogsAndNotifiesOnce();
    void unchangedSaveStillWritesButIsSilent();
    void catalogMergesRememberedAndDetected();
    void catalogSkipsDuplicateAndEmptyTokens();
    void sidebarRootsFilter();
};

void TestCloudStoragePreferences::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
    AppSettingsStore::reload();
    g_lines.clear();
}

void TestCloudStoragePreferences::defaultsWithoutSettings()
{
    QVERIFY(CloudStoragePreferences::sidebarVisible());
    QVERIFY(CloudStoragePreferences::rootVisible(QStringLiteral("any")));
    QVERIFY(!CloudStoragePreferences::rootVisible(QStringLiteral("  ")));
    QVERIFY(CloudStoragePreferences::catalog({}, false).isEmpty());
    QVERIFY(CloudStoragePreferences::catalog({}, true).isEmpty());
}

void TestCloudStoragePreferences::rememberKeepsUserChoiceAndStoresNoRawId()
{
    const QString id = QStringLiteral("GoogleDriveFS!S-1-5-21-1!me@example.com");
    const QString t = token(id);
    QCOMPARE(CloudStoragePreferences::tokenForId(id), t);
    CloudStoragePreferences::rememberDetected({root(id, QStringLiteral("Drive"))});
    QJsonObject file = settingsFile();
    QCOMPARE(file.value(QStringLiteral("cloud/rootIndex")).toArray(), QJsonArray{t});
    QCOMPARE(file.value(QStringLiteral("cloud/root/%1/known").arg(t)).toBool(), true);
    QCOMPARE(file.value(QStringLiteral("cloud/root/%1/visible").arg(t)).toBool(), true);
    QCOMPARE(file.value(QStringLiteral("cloud/root/%1/provider").arg(t)).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("cloud/root/%1/status").arg(t)).toInt(), 0);
    QCOMPARE(file.value(QStringLiteral("cloud/root/%1/rootPath").arg(t)).toString(), QStringLiteral("/home/me/Drive"));
    // Only what is read back is stored: never the raw id beside its hash.
    QVERIFY(!file.contains(QStringLiteral("cloud/root/%1/id").arg(t)));
    QVERIFY(!QJsonDocument(file).toJson().contains("me@example.com"));

    CloudStoragePreferences::saveVisibility(true, {{id, false}});
    CloudStorageRoot renamed = root(id, QStringLiteral("Renamed"), CloudStorageStatus::Unavailable);
    CloudStoragePreferences::rememberDetected({renamed});
    QVERIFY(!CloudStoragePreferences::rootVisible(id));
    const QList<CloudStorageRoot> remembered = CloudStoragePreferences::catalog({}, false);
    QCOMPARE(remembered.size(), 1);
    QCOMPARE(remembered[0].displayName, QStringLiteral("Renamed"));
    QCOMPARE(remembered[0].status, CloudStorageStatus::Unavailable);
    QVERIFY(!remembered[0].exists && !remembered[0].accessible);
    // The remembered root's id leads back to the same settings.
    QCOMPARE(CloudStoragePreferences::tokenForId(remembered[0].id), t);
    QVERIFY(!CloudStoragePreferences::rootVisible(remembered[0].id));

    // A file written before the ids were kept out loses its raw id on the next store.
    AppSettingsStore::setValue(QStringLiteral("cloud/root/%1/id").arg(t), id);
    CloudStoragePreferences::rememberDetected({renamed});
    QVERIFY(!settingsFile().contains(QStringLiteral("cloud/root/%1/id").arg(t)));
}

void TestCloudStoragePreferences::blankAndPaddedIds()
{
    CloudStoragePreferences::rememberDetected({root(QStringLiteral("a"), QStringLiteral("A")), root(QStringLiteral(" a "), QStringLiteral("B")),
                                               root(QStringLiteral("   "), QStringLiteral("C"))});
    const QStringList index = AppSettingsStore::value(QStringLiteral("cloud/rootIndex")).toStringList();
    QCOMPARE(index, (QStringList{token(QStringLiteral("a")), token(QStringLiteral(" a "))}));
    QVERIFY(!CloudStoragePreferences::rootVisible(QStringLiteral("   ")));
    QCOMPARE(CloudStoragePreferences::sidebarRoots({root(QStringLiteral(" "), QStringLiteral("C"))}).size(), 0);

    // Empty lists still write the keys and the file.
    PelmoraTest::useFreshDataRoot(QStringLiteral("emptyLists"));
    AppSettingsStore::reload();
    CloudStoragePreferences::rememberDetected({});
    QVERIFY(settingsFile().contains(QStringLiteral("cloud/rootIndex")));
    PelmoraTest::useFreshDataRoot(QStringLiteral("emptyChoices"));
    AppSettingsStore::reload();
    CloudStoragePreferences::saveVisibility(true, {});
    QCOMPARE(settingsFile().value(QStringLiteral("cloud/sidebarVisible")).toBool(false), true);
}

void TestCloudStoragePreferences::saveVisibilityLogsAndNotifiesOnce()
{
    QSignalSpy spy(CloudStoragePreferencesNotifier::instance(), &CloudStoragePreferencesNotifier::changed);
    const QtMessageHandler previous = qInstallMessageHandler(captureInfo);
    CloudStoragePreferences::saveVisibility(false, {{QStringLiteral("a"), false}, {QStringLiteral("b"), false},
                                                    {QStringLiteral("c"), false}, {QStringLiteral(""), false}});
    qInstallMessageHandler(previous);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(infoLines(g_lines, QStringLiteral("[Cloud] Visibility changed")),
             QStringList({QStringLiteral("[Cloud] Visibility changed id=%1 visible=false").arg(token(QStringLiteral("a")).left(12)),
                          QStringLiteral("[Cloud] Visibility changed id=%1 visible=false").arg(token(QStringLiteral("b")).left(12)),
                          QStringLiteral("[Cloud] Visibility changed id=%1 visible=false").arg(token(QStringLiteral("c")).left(12))})
                 .join(QLatin1Char('\n')));
    QCOMPARE(infoLines(g_lines, QStringLiteral("[Cloud] Sidebar")), QStringLiteral("[Cloud] Sidebar visible=false"));
    const QJsonObject file = settingsFile();
    QCOMPARE(file.value(QStringLiteral("cloud/sidebarVisible")).toBool(true), false);
    QCOMPARE(file.value(QStringLiteral("cloud/root/%1/visible").arg(token(QStringLiteral("b")))).toBool(true), false);
    QCOMPARE(file.value(QStringLiteral("cloud/rootIndex")).toArray().size(), 3);
    // Saved choices of tokens without a record give no catalog rows.
    QVERIFY(CloudStoragePreferences::catalog({}, false).isEmpty());
}

void TestCloudStoragePreferences::unchangedSaveStillWritesButIsSilent()
{
    CloudStoragePreferences::rememberDetected({root(QStringLiteral("a"), QStringLiteral("A"))});
    QFile::remove(AppDataPaths::appSettingsFilePath());
    QSignalSpy spy(CloudStoragePreferencesNotifier::instance(), &CloudStoragePreferencesNotifier::changed);
    const QtMessageHandler previous = qInstallMessageHandler(captureInfo);
    CloudStoragePreferences::saveVisibility(true, {{QStringLiteral("a"), true}});
    qInstallMessageHandler(previous);
    QCOMPARE(spy.count(), 0);
    QVERIFY(infoLines(g_lines, QStringLiteral("[Cloud]")).isEmpty());
    QVERIFY(QFile::exists(AppDataPaths::appSettingsFilePath()));
}

void TestCloudStoragePreferences::catalogMergesRememberedAndDetected()
{
    const CloudStorageRoot a = root(QStringLiteral("A"), QStringLiteral("First"));
    const CloudStorageRoot b = root(QStringLiteral("B"), QStringLiteral("Second"), CloudStorageStatus::Unavailable);
    CloudStoragePreferences::rememberDetected({a, b});
    QList<CloudStorageRoot> list = CloudStoragePreferences::catalog({}, false);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].displayName, QStringLiteral("First"));
    QCOMPARE(list[0].status, CloudStorageStatus::Available);
    QCOMPARE(list[1].status, CloudStorageStatus::Unavailable);
    QCOMPARE(list[0].detectionMethod, CloudDetectionMethod::None);

    CloudStorageRoot bNow = b;
    bNow.status = CloudStorageStatus::Available;
    bNow.detectionMethod = CloudDetectionMethod::Shell;
    const CloudStorageRoot c = root(QStringLiteral("C"), QStringLiteral("Third"));
    list = CloudStoragePreferences::catalog({c, bNow}, true);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].displayName, QStringLiteral("First"));
    QCOMPARE(list[0].status, CloudStorageStatus::Missing);
    QVERIFY(!list[0].exists && !list[0].accessible);
    QCOMPARE(list[1], bNow); // the detected root whole
    QCOMPARE(list[2], c);
}

void TestCloudStoragePreferences::catalogSkipsDuplicateAndEmptyTokens()
{
    const QString ta = token(QStringLiteral("A"));
    CloudStoragePreferences::rememberDetected({root(QStringLiteral("A"), QStringLiteral("First"))});
    AppSettingsStore::setValue(QStringLiteral("cloud/rootIndex"),
                               QStringList{ta, token(QStringLiteral("nothing")), ta, QStringLiteral("not-a-token")});
    const QList<CloudStorageRoot> list = CloudStoragePreferences::catalog({}, false);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].displayName, QStringLiteral("First"));
}

void TestCloudStoragePreferences::sidebarRootsFilter()
{
    const CloudStorageRoot shown = root(QStringLiteral("A"), QStringLiteral("A"));
    const CloudStorageRoot hidden = root(QStringLiteral("B"), QStringLiteral("B"));
    const CloudStorageRoot missing = root(QStringLiteral("C"), QStringLiteral("C"), CloudStorageStatus::Missing);
    CloudStoragePreferences::saveVisibility(true, {{QStringLiteral("B"), false}});
    const QList<CloudStorageRoot> roots = CloudStoragePreferences::sidebarRoots({shown, hidden, missing});
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots[0].id, QStringLiteral("A"));
    CloudStoragePreferences::saveVisibility(false, {});
    QVERIFY(CloudStoragePreferences::sidebarRoots({shown}).isEmpty());
}

PELMORA_TEST_MAIN(TestCloudStoragePreferences)
#include "tst_cloudstoragepreferences.moc"
