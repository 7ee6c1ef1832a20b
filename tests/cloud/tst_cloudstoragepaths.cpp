#include "TestSupport.h"

#include "cloud/CloudStoragePaths.h"

using namespace CloudStoragePaths;

namespace {
CloudStorageRoot makeRoot(const QString &id, const QString &path, CloudStorageStatus status = CloudStorageStatus::Available,
                          CloudProviderType provider = CloudProviderType::Other, const QString &displayName = QString())
{
    CloudStorageRoot root;
    root.id = id;
    root.rootPath = path;
    root.status = status;
    root.provider = provider;
    root.displayName = displayName;
    return root;
}

ShellDriveInfo makeDrive(const QString &root, const QString &shell, quint32 type = CloudDriveType::Fixed, qint32 kind = 2)
{
    ShellDriveInfo d;
    d.rootPath = root;
    d.shellDisplayName = shell;
    d.driveType = type;
    d.volumeKind = kind;
    d.accessible = true;
    return d;
}

// Restores HOME when a test changes it.
struct HomeOverride
{
    QByteArray saved = qgetenv("HOME");
    explicit HomeOverride(const QString &home) { qputenv("HOME", home.toUtf8()); }
    ~HomeOverride() { qputenv("HOME", saved); }
};
} // namespace

class TestCloudStoragePaths : public QObject
{
    Q_OBJECT
private slots:
    void pathKey_data();
    void pathKey();
    void scope_data();
    void scope();
    void fastRename();
    void activation_data();
    void activation();
    void labelsAndTooltip();
    void redaction_data();
    void redaction();
    void anotherUser_data();
    void anotherUser();

    void stripAndFold_data();
    void stripAndFold();
    void providerPhrases_data();
    void providerPhrases();
    void classifyProviderText_data();
    void classifyProviderText();
    void classification_data();
    void classification();
    void shellIdentity();
    void rootsFromRecords();

    void assemblyMergesDriveIntoRecord();
    void assemblyAppendsUnknownDriveAndDedupes();
    void assemblyProviderFromDriveAndNames();
    void displayNamesAreUnique();
};

void TestCloudStoragePaths::pathKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::newRow("blank") << QStringLiteral("   ") << QString();
    QTest::newRow("trimmed and trailing slash") << QStringLiteral("  /home/me/Dropbox/ ") << QStringLiteral("/home/me/Dropbox");
    QTest::newRow("redundant components") << QStringLiteral("/home/me/./x/../Dropbox//a") << QStringLiteral("/home/me/Dropbox/a");
    QTest::newRow("letter case is kept") << QStringLiteral("/Home/Me") << QStringLiteral("/Home/Me");
    QTest::newRow("bare drive completed") << QStringLiteral("G:") << QStringLiteral("G:/");
    QTest::newRow("file system root") << QStringLiteral("/") << QStringLiteral("/");
}

void TestCloudStoragePaths::pathKey()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(storagePathKey(path), key);
}

void TestCloudStoragePaths::scope_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("scope");
    QTest::newRow("inside folder root") << QStringLiteral("/mnt/cloud/x") << QStringLiteral("C");
    QTest::newRow("root itself") << QStringLiteral("/mnt/cloud/") << QStringLiteral("C");
    QTest::newRow("sibling with same prefix") << QStringLiteral("/mnt/cloudx/file") << QString();
    QTest::newRow("innermost wins") << QStringLiteral("/mnt/g/shared/x") << QStringLiteral("B");
    QTest::newRow("outer volume root") << QStringLiteral("/mnt/g/other") << QStringLiteral("A");
    QTest::newRow("drive-letter root contains all") << QStringLiteral("H:/a/b") << QStringLiteral("H");
    QTest::newRow("earlier of equal keys") << QStringLiteral("/dup/x") << QStringLiteral("D1");
    QTest::newRow("blank path") << QString() << QString();
    QTest::newRow("outside") << QStringLiteral("/srv/data") << QString();
}

void TestCloudStoragePaths::scope()
{
    QFETCH(QString, path);
    QFETCH(QString, scope);
    const QList<CloudStorageRoot> roots{
        makeRoot(QStringLiteral("A"), QStringLiteral("/mnt/g")),
        makeRoot(QStringLiteral("B"), QStringLiteral("/mnt/g/shared")),
        makeRoot(QStringLiteral("C"), QStringLiteral("/mnt/cloud")),
        makeRoot(QStringLiteral("H"), QStringLiteral("H:")),
        makeRoot(QStringLiteral("D1"), QStringLiteral("/dup")),
        makeRoot(QStringLiteral("D2"), QStringLiteral("/dup/")),
        makeRoot(QString(), QStringLiteral("/srv")),
        makeRoot(QStringLiteral("E"), QString()),
    };
    QCOMPARE(cloudScopeId(path, roots), scope);
}

void TestCloudStoragePaths::fastRename()
{
    const QList<CloudStorageRoot> roots{makeRoot(QStringLiteral("A"), QStringLiteral("/mnt/a")),
                                       makeRoot(QStringLiteral("B"), QStringLiteral("/mnt/b")),
                                       makeRoot(QString(), QStringLiteral("/srv"))};
    QVERIFY(!allowsFastRenameMove(false, QStringLiteral("/mnt/a/1"), QStringLiteral("/mnt/a/2"), roots));
    QVERIFY(allowsFastRenameMove(true, QStringLiteral("/mnt/a/1"), QStringLiteral("/mnt/a/2"), roots));
    QVERIFY(allowsFastRenameMove(true, QStringLiteral("/data/1"), QStringLiteral("/data/2"), roots));
    QVERIFY(!allowsFastRenameMove(true, QStringLiteral("/mnt/a/1"), QStringLiteral("/mnt/b/1"), roots));
    QVERIFY(!allowsFastRenameMove(true, QStringLiteral("/mnt/a/1"), QStringLiteral("/data/1"), roots));
    // A root without id never gives a scope; drivePathIsCloudRoot matches on the path alone.
    QVERIFY(allowsFastRenameMove(true, QStringLiteral("/srv/1"), QStringLiteral("/data/1"), roots));
    QVERIFY(drivePathIsCloudRoot(QStringLiteral("/srv/"), roots));
    QVERIFY(!drivePathIsCloudRoot(QStringLiteral("/srv/x"), roots));
    QVERIFY(!drivePathIsCloudRoot(QString(), roots));
}

void TestCloudStoragePaths::activation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("providerName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("available opens") << 0 << 1 << QStringLiteral("OneDrive") << QString() << QStringLiteral("/x") << true
                                     << QString() << QString();
    QTest::newRow("available blank path") << 0 << 1 << QStringLiteral("OneDrive") << QString() << QStringLiteral(" ")
                                          << false << QStringLiteral("OneDrive") << QStringLiteral("このクラウドストレージの状態を確認できません");
    QTest::newRow("missing untitled") << 3 << 3 << QString() << QString() << QStringLiteral("/x") << false
                                      << QStringLiteral("クラウドストレージ") << QStringLiteral("このクラウドストレージは現在見つかりません");
    QTest::newRow("unavailable known provider") << 1 << 2 << QString() << QStringLiteral("Dropbox") << QStringLiteral("/x")
                                                << false << QStringLiteral("Dropbox") << QStringLiteral("Dropboxは現在利用できません。\nDropboxが起動");
    QTest::newRow("unavailable other") << 1 << 3 << QStringLiteral("Nextcloud") << QStringLiteral("N") << QStringLiteral("/x")
                                       << false << QStringLiteral("Nextcloud") << QStringLiteral("このクラウドストレージは現在利用できません");
    QTest::newRow("undetermined") << 2 << 0 << QStringLiteral("G") << QString() << QStringLiteral("/x") << false
                                  << QStringLiteral("G") << QStringLiteral("このクラウドストレージの状態を確認できません");
}

void TestCloudStoragePaths::activation()
{
    QFETCH(int, status);
    QFETCH(int, provider);
    QFETCH(QString, displayName);
    QFETCH(QString, providerName);
    QFETCH(QString, path);
    CloudStorageRoot root = makeRoot(QStringLiteral("id"), path, CloudStorageStatus(status), CloudProviderType(provider),
                                     displayName);
    root.providerName = providerName;
    const CloudRootActivation a = activationFor(root);
    QTEST(a.allowed, "allowed");
    QCOMPARE(a.path, path);
    QTEST(a.title, "title");
    QFETCH(QString, messageStart);
    QVERIFY2(a.message.startsWith(messageStart), qPrintable(a.message));
    QCOMPARE(a.message.isEmpty(), a.allowed);
}

void TestCloudStoragePaths::labelsAndTooltip()
{
    QCOMPARE(canonicalProviderName(CloudProviderType(9)), QString());
    QCOMPARE(providerAppHint(CloudProviderType::GoogleDrive), QStringLiteral("Google Drive for desktop"));
    QCOMPARE(statusLabel(CloudStorageStatus(7)), QStringLiteral("現在見つかりません"));
    QCOMPARE(detectionMethodLabel(CloudDetectionMethod::DriveDisplayName), QStringLiteral("ドライブ表示名"));
    const CloudItemCommands c = commandsForCloudRoot();
    QVERIFY(c.open && c.refresh && c.openInExplorer && c.checkStatus && !c.eject && !c.format);
    QVERIFY(settingsIntroText().contains(setupHint()));

    CloudStorageRoot root = makeRoot(QStringLiteral("id"), QString(), CloudStorageStatus::Unavailable, CloudProviderType::Other,
                                     QStringLiteral("50%1 Cloud"));
    QString tip = itemTooltip(root);
    QVERIFY(tip.startsWith(QStringLiteral("50%1 Cloud\n場所:\n（パス不明）\n状態:\n利用不可\nPelmoraは50%1 Cloudが")));
    QVERIFY(!tip.contains(QStringLiteral("検出:")));
    root.rootPath = QStringLiteral("/mnt/c");
    root.provider = CloudProviderType::Box;
    root.detectionMethod = CloudDetectionMethod::SyncRoot;
    tip = itemTooltip(root);
    QVERIFY(tip.contains(QStringLiteral("\n/mnt/c\n")));
    QVERIFY(tip.contains(QStringLiteral("Box Drive")));
    QVERIFY(tip.endsWith(QStringLiteral("\n検出: Sync Root")));
}

void TestCloudStoragePaths::redaction_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("logged");
    QTest::newRow("inside home") << QStringLiteral("/home/bob/Dropbox/a.ts") << QStringLiteral("%USERPROFILE%/Dropbox/a.ts");
    QTest::newRow("home itself") << QStringLiteral("/home/bob/") << QStringLiteral("%USERPROFILE%");
    QTest::newRow("same letters is another user") << QStringLiteral("/home/bobby/x") << QStringLiteral("/home/%OTHERUSER%/x");
    QTest::newRow("another user never named") << QStringLiteral("/home/alice/OneDrive") << QStringLiteral("/home/%OTHERUSER%/OneDrive");
    QTest::newRow("shared folder kept") << QStringLiteral("/home/public/Cloud") << QStringLiteral("/home/public/Cloud");
    QTest::newRow("elsewhere cleaned") << QStringLiteral(" /mnt//gdrive/./x ") << QStringLiteral("/mnt/gdrive/x");
}

void TestCloudStoragePaths::redaction()
{
    HomeOverride home(QStringLiteral("/home/bob"));
    QFETCH(QString, path);
    QTEST(redactPathForLog(path), "logged");
}

void TestCloudStoragePaths::anotherUser_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("foreign");
    QTest::newRow("other profile") << QStringLiteral("/home/me") << QStringLiteral("/home/other/OneDrive") << true;
    QTest::newRow("public") << QStringLiteral("/home/me") << QStringLiteral("/home/public/Cloud") << false;
    QTest::newRow("own") << QStringLiteral("/home/me") << QStringLiteral("/home/me/x") << false;
    QTest::newRow("profile parent") << QStringLiteral("/home/me") << QStringLiteral("/home") << false;
    QTest::newRow("elsewhere") << QStringLiteral("/home/me") << QStringLiteral("/mnt/other") << false;
    QTest::newRow("home at top level") << QStringLiteral("/root") << QStringLiteral("/home/x") << false;
}

void TestCloudStoragePaths::anotherUser()
{
    QFETCH(QString, home);
    QFETCH(QString, path);
    HomeOverride override(home);
    QTEST(cloudRootBelongsToAnotherWindowsUser(path), "foreign");
}

void TestCloudStoragePaths::stripAndFold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("folded");
    QTest::newRow("bracketed letter") << QStringLiteral("Google Drive (G:)") << QStringLiteral("Google Drive") << QStringLiteral("google drive");
    QTest::newRow("full-width brackets")
        << QStringLiteral("Google Drive\uFF08G\uFF1A\uFF09") << QStringLiteral("Google Drive") << QStringLiteral("google drive");
    QTest::newRow("dash letter") << QStringLiteral("Box - G:") << QStringLiteral("Box") << QStringLiteral("box");
    QTest::newRow("en dash letter") << QStringLiteral("Box \u2013 g") << QStringLiteral("Box") << QStringLiteral("box");
    QTest::newRow("dash word kept") << QStringLiteral("OneDrive - Personal") << QStringLiteral("OneDrive - Personal")
                                    << QStringLiteral("onedrive personal");
    QTest::newRow("underscores") << QStringLiteral("Google_Drive (G:)") << QStringLiteral("Google_Drive") << QStringLiteral("google drive");
    QTest::newRow("ideographic space") << QStringLiteral("Google\u3000 ドライブ") << QStringLiteral("Google\u3000 ドライブ")
                                       << QStringLiteral("google ドライブ");
}

void TestCloudStoragePaths::stripAndFold()
{
    QFETCH(QString, text);
    QTEST(stripDriveSuffix(text), "stripped");
    QTEST(foldCloudText(text), "folded");
}

// Every phrase, shown as a drive's shell name with a drive suffix on a virtual
// volume, gives a cloud root of its service.
void TestCloudStoragePaths::providerPhrases_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<int>("provider");
    QTest::addColumn<bool>("other");
    QTest::addColumn<int>("guess");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("providerName");
    QTest::addColumn<QString>("idWord");
    const struct
    {
        const char *phrase;
        int provider;
        int guess;
        const char *name;
        const char *word;
    } rows[] = {
        {"Google Drive", 0, 1, "Google Drive", "googledrive"}, {"Google ドライブ", 0, 1, "Google Drive", "googledrive"},
        {"Googleドライブ", 0, 1, "Google Drive", "googledrive"}, {"OneDrive", 1, 2, "OneDrive", "onedrive"},
        {"One Drive", 1, 2, "OneDrive", "onedrive"},           {"Dropbox", 2, 3, "Dropbox", "dropbox"},
        {"Box Drive", 4, 4, "Box", "box"},                     {"Box", 4, 4, "Box", "box"},
        {"pCloud Drive", 5, 5, "pCloud", "pcloud"},            {"pCloud", 5, 5, "pCloud", "pcloud"},
        {"MEGA Drive", 6, 6, "MEGA", "mega"},                  {"MEGAsync", 6, 6, "MEGA", "mega"},
        {"MEGA", 6, 6, "MEGA", "mega"},                        {"iCloud Drive", 7, 7, "iCloud Drive", "icloud"},
        {"iCloud", 7, 7, "iCloud Drive", "icloud"},
    };
    for (const auto &row : rows) {
        QTest::newRow(row.phrase) << QString::fromUtf8(row.phrase) << row.provider << false << row.guess
                                  << QStringLiteral("shell-display-name") << QString::fromUtf8(row.name)
                                  << QString::fromUtf8(row.word);
    }
    for (const char *other : {"Nextcloud", "ownCloud", "Icedrive", "TeraBox", "Yandex Disk", "Yandex.Disk"}) {
        QTest::newRow(other) << QString::fromUtf8(other) << 3 << true << 8 << QStringLiteral("volume-label")
                             << QString::fromUtf8(other) << QStringLiteral("cloud");
    }
}

void TestCloudStoragePaths::providerPhrases()
{
    QFETCH(QString, phrase);
    QFETCH(int, provider);
    QFETCH(bool, other);
    QFETCH(int, guess);
    CloudProviderType p = CloudProviderType::GoogleDrive;
    bool o = !other;
    QVERIFY(matchProviderPhrase(foldCloudText(phrase), &p, &o));
    QCOMPARE(int(p), provider);
    QCOMPARE(o, other);
    QVERIFY(!matchProviderPhrase(foldCloudText(phrase + QStringLiteral(" Plus")), &p, &o));
    QCOMPARE(int(p), 3);
    QVERIFY(shellDisplayMayBeCloud(phrase + QStringLiteral(" (G:)")));

    ShellDriveInfo drive = makeDrive(QStringLiteral("/mnt/remote"), phrase + QStringLiteral(" (G:)"));
    drive.volumeSerialNumber = 0x1a2b3c4d;
    const CloudDriveClassification k = classifyCloudDrive(drive);
    QVERIFY(k.isCloud);
    QCOMPARE(int(k.providerGuess), guess);
    QTEST(k.reason, "reason");
    const CloudStorageRoot root = rootFromShellDrive(drive, k);
    QCOMPARE(int(root.provider), provider);
    QTEST(root.providerName, "providerName");
    QCOMPARE(root.displayName, phrase);
    QCOMPARE(root.status, CloudStorageStatus::Available);
    QVERIFY(root.exists && root.accessible);
    QFETCH(QString, idWord);
    QCOMPARE(root.id, QStringLiteral("shell|%1|1a2b3c4d").arg(idWord));
}

void TestCloudStoragePaths::classifyProviderText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("provider");
    QTest::newRow("dropbox first") << QStringLiteral("OneDrive") << QStringLiteral("Dropbox") << 2;
    QTest::newRow("skydrive") << QStringLiteral("SkyDrive!x") << QString() << 1;
    QTest::newRow("drivefs") << QStringLiteral("DriveFS") << QString() << 0;
    QTest::newRow("japanese google") << QStringLiteral("Googleドライブ") << QString() << 0;
    QTest::newRow("google and drive apart") << QStringLiteral("Google") << QStringLiteral("My Drive") << 0;
    QTest::newRow("pcloud") << QStringLiteral("pCloud") << QString() << 5;
    QTest::newRow("icloud") << QStringLiteral("iCloudDrive") << QString() << 7;
    QTest::newRow("megasync") << QStringLiteral("MEGAsync") << QString() << 6;
    QTest::newRow("mega.nz") << QStringLiteral("https://mega.nz") << QString() << 6;
    QTest::newRow("box drive") << QStringLiteral("Box Drive") << QString() << 4;
    QTest::newRow("lone box") << QStringLiteral("Box") << QString() << 3;
    QTest::newRow("lone mega") << QStringLiteral("MEGA") << QString() << 3;
}

void TestCloudStoragePaths::classifyProviderText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(int(classifyProvider(a, b, QString())), "provider");
}

void TestCloudStoragePaths::classification_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<int>("driveType");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<bool>("app"); // evidence of the named service's application
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("guess");

    const QString g = QStringLiteral("G:/");
    const QString none;
    QTest::newRow("not a volume root") << QStringLiteral("G:/Users") << QStringLiteral("Dropbox") << none << none << none << 3 << 2 << true
                                       << false << "not-a-drive-root" << false << 0 << 0;
    QTest::newRow("cdrom") << g << QStringLiteral("Dropbox") << none << none << none << 5 << 2 << true << false << "cdrom" << false << 0 << 0;
    QTest::newRow("no root dir accessible") << g << none << none << none << none << 1 << 0 << true << false << "drive-not-mounted" << false
                                            << 0 << 0;
    QTest::newRow("no root dir") << g << none << none << none << none << 1 << 0 << false << false << "not-accessible" << false << 0 << 0;
    QTest::newRow("not accessible") << g << QStringLiteral("Dropbox") << none << none << none << 3 << 2 << false << false
                                    << "not-accessible" << false << 0 << 0;
    QTest::newRow("empty shell name") << g << none << none << none << none << 3 << 2 << true << false << "shell-name-unavailable" << false
                                      << 0 << 0;
    for (const char *bare : {"g", "G:", "g:/", "g:\\"}) {
        QTest::newRow(qPrintable(QStringLiteral("bare %1").arg(QLatin1String(bare))))
            << g << QString::fromLatin1(bare) << none << none << none << 3 << 2 << true << false << "shell-name-unavailable" << false
            << 0 << 0;
    }
    QTest::newRow("not a provider") << g << QStringLiteral("Local Disk (G:)") << none << none << none << 3 << 1 << true << false
                                    << "shell-name-not-a-cloud-provider" << false << 0 << 0;
    QTest::newRow("OneDrive - Personal") << g << QStringLiteral("OneDrive - Personal") << none << none << none << 3 << 2 << true << true
                                         << "shell-name-not-a-cloud-provider" << false << 0 << 0;
    QTest::newRow("google virtual with app") << g << QStringLiteral("Google Drive (G:)") << none << none << none << 3 << 2 << true << true
                                             << "shell-display-name" << true << 2 << 1;
    QTest::newRow("google undetermined with app") << g << QStringLiteral("Google Drive (G:)") << none << none << none << 3 << 0 << true
                                                  << true << "desktop-app" << true << 2 << 1;
    QTest::newRow("dropbox physical ntfs") << QStringLiteral("D:/") << QStringLiteral("Dropbox (D:)") << none << none << QStringLiteral("NTFS")
                                           << 3 << 1 << true << false << "physical-ntfs" << false << 0 << 3;
    QTest::newRow("dropbox physical ntfs with app") << QStringLiteral("D:/") << QStringLiteral("Dropbox (D:)") << none << none
                                                    << QStringLiteral("NTFS") << 3 << 1 << true << true << "desktop-app" << true << 2 << 3;
    QTest::newRow("dropbox label ntfs with app") << QStringLiteral("D:/") << QStringLiteral("Data (D:)") << none << QStringLiteral("Dropbox")
                                                 << QStringLiteral("NTFS") << 3 << 1 << true << true << "desktop-app" << true << 3 << 3;
    QTest::newRow("storage name ntfs with app") << g << none << QStringLiteral("Google Drive") << none << QStringLiteral("ntfs") << 3
                                                << 1 << true << true << "mounted-drive-display-name" << true << 4 << 1;
    QTest::newRow("storage name with app") << g << none << QStringLiteral("Google Drive") << none << QStringLiteral("FAT32") << 3 << 2
                                           << true << true << "qstorageinfo-display-name" << true << 4 << 1;
    QTest::newRow("storage name without app") << g << none << QStringLiteral("Google Drive") << none << QStringLiteral("FAT32") << 3 << 2
                                              << true << false << "mounted-drive-display-name" << true << 4 << 1;
    QTest::newRow("nextcloud removable") << g << QStringLiteral("Nextcloud") << none << none << QStringLiteral("exFAT") << 2 << 0 << true
                                         << false << "removable-without-provider-evidence" << false << 0 << 8;
    QTest::newRow("nextcloud virtual") << g << QStringLiteral("Nextcloud") << none << none << QStringLiteral("exFAT") << 2 << 2 << true
                                       << false << "volume-label" << true << 3 << 8;
    QTest::newRow("nextcloud removable ntfs") << g << QStringLiteral("Nextcloud") << none << none << QStringLiteral("NTFS") << 2 << 1
                                              << true << false << "physical-ntfs" << false << 0 << 8;
    QTest::newRow("label confirmed by file system") << g << none << none << QStringLiteral("Dropbox") << QStringLiteral("dropboxfs") << 3
                                                    << 0 << true << false << "filesystem" << true << 3 << 3;
    QTest::newRow("removable label confirmed by file system") << g << none << none << QStringLiteral("OneDrive")
                                                              << QStringLiteral("fuse.onedriver") << 2 << 0 << true << false
                                                              << "filesystem" << true << 3 << 2;
    QTest::newRow("label with app") << g << none << none << QStringLiteral("OneDrive") << QStringLiteral("fat32") << 3 << 0 << true << true
                                    << "desktop-app" << true << 3 << 2;
    QTest::newRow("label only") << g << none << none << QStringLiteral("OneDrive") << QStringLiteral("fat32") << 3 << 0 << true << false
                                << "insufficient-evidence" << false << 0 << 2;
    QTest::newRow("other on ntfs with weak evidence") << g << QStringLiteral("Nextcloud") << none << none << QStringLiteral("drivefs") << 3
                                                      << 1 << true << false << "filesystem" << true << 3 << 8;
    QTest::newRow("fuse mount point") << QStringLiteral("/home/me/gdrive") << QStringLiteral("Google Drive") << none << none
                                      << QStringLiteral("fuse.google-drive-ocamlfuse") << 3 << 2 << true << false
                                      << "shell-display-name" << true << 2 << 1;
    QTest::newRow("rclone remote label") << QStringLiteral("/mnt/r") << QStringLiteral("r") << QStringLiteral("/mnt/r")
                                         << QStringLiteral("dropbox") << QStringLiteral("fuse.rclone") << 4 << 2 << true << false
                                         << "volume-label" << true << 3 << 3;
}

void TestCloudStoragePaths::classification()
{
    QFETCH(QString, root);
    QFETCH(QString, shell);
    QFETCH(int, driveType);
    QFETCH(int, kind);
    QFETCH(bool, app);
    ShellDriveInfo drive = makeDrive(root, shell, quint32(driveType), kind);
    QFETCH(QString, storage);
    QFETCH(QString, label);
    QFETCH(QString, fileSystem);
    QFETCH(bool, accessible);
    drive.storageDisplayName = storage;
    drive.volumeLabel = label;
    drive.fileSystem = fileSystem;
    drive.accessible = accessible;
    drive.googleDriveAppRegistered = app;
    drive.dropboxAppRegistered = app;
    drive.oneDriveAppRunning = app;
    const CloudDriveClassification k = classifyCloudDrive(drive);
    QTEST(k.reason, "reason");
    QTEST(k.isCloud, "cloud");
    QTEST(int(k.detectionMethod), "method");
    QTEST(int(k.providerGuess), "guess");
    const CloudStorageRoot built = rootFromShellDrive(drive, k);
    if (!k.isCloud)
        QCOMPARE(built, CloudStorageRoot());
    else
        QCOMPARE(built.detectionMethod, k.detectionMethod);
}

void TestCloudStoragePaths::shellIdentity()
{
    ShellDriveInfo drive = makeDrive(QStringLiteral("G:/"), QStringLiteral("G:"));
    QCOMPARE(shellCloudRootId(drive, CloudProviderGuess::UnknownCloud), QStringLiteral("shell|cloud|volume"));
    drive.volumeLabel = QStringLiteral("My_Label");
    QCOMPARE(shellCloudRootId(drive, CloudProviderGuess::Box), QStringLiteral("shell|box|my label"));
    drive.shellDisplayName = QStringLiteral("Google Drive (G:)");
    QCOMPARE(shellCloudRootId(drive, CloudProviderGuess::GoogleDrive), QStringLiteral("shell|googledrive|google drive"));
    drive.volumeSerialNumber = 0xabc;
    QCOMPARE(shellCloudRootId(drive, CloudProviderGuess::GoogleDrive), QStringLiteral("shell|googledrive|00000abc"));

    // Display name from the storage name unless bare, then shell name, then label.
    drive.storageDisplayName = QStringLiteral("g:");
    drive.shellDisplayName = QStringLiteral("account@example.com (G:)");
    drive.volumeLabel = QStringLiteral("Google Drive");
    CloudDriveClassification k;
    k.isCloud = true;
    k.providerGuess = CloudProviderGuess::GoogleDrive;
    CloudStorageRoot root = rootFromShellDrive(drive, k);
    QCOMPARE(root.displayName, QStringLiteral("Google Drive"));
    QCOMPARE(root.rootPath, QStringLiteral("G:/"));
    drive.volumeLabel.clear();
    root = rootFromShellDrive(drive, k);
    QCOMPARE(root.displayName, QStringLiteral("Google Drive")); // the provider name stands in
    k.providerGuess = CloudProviderGuess::UnknownCloud;
    root = rootFromShellDrive(drive, k);
    QCOMPARE(root.providerName, QStringLiteral("クラウドストレージ"));
    QCOMPARE(root.displayName, QStringLiteral("クラウドストレージ"));
}

void TestCloudStoragePaths::rootsFromRecords()
{
    CloudSyncRootRecord record;
    record.providerName = QStringLiteral("Dropbox");
    record.rootPath = QStringLiteral("/home/me/Dropbox/");
    QCOMPARE(statusFromProbe(record), CloudStorageStatus::Undetermined);
    CloudStorageRoot root = rootFromRecord(record);
    QCOMPARE(root.id, QStringLiteral("Dropbox|/home/me/Dropbox"));
    QCOMPARE(root.rootPath, QStringLiteral("/home/me/Dropbox"));
    QCOMPARE(root.provider, CloudProviderType::Dropbox);
    QCOMPARE(root.displayName, QStringLiteral("Dropbox"));
    QVERIFY(!root.accessible);

    record.probed = true;
    record.exists = true;
    record.isDirectory = true;
    record.accessible = false;
    QCOMPARE(statusFromProbe(record), CloudStorageStatus::Unavailable);
    record.accessible = true;
    QCOMPARE(statusFromProbe(record), CloudStorageStatus::Available);
    record.id = QStringLiteral("  key!S-1-5!me@example.com ");
    record.displayName = QStringLiteral("@shell32.dll,-1");
    root = rootFromRecord(record);
    QCOMPARE(root.id, QStringLiteral("key!S-1-5!me@example.com"));
    QCOMPARE(root.displayName, QStringLiteral("Dropbox"));
    QVERIFY(root.exists && root.accessible);
    QCOMPARE(root.detectionMethod, CloudDetectionMethod::None);

    CloudSyncRootRecord other;
    other.id = QStringLiteral("Seafile");
    other.displayName = QStringLiteral("Seafile Work");
    other.providerName = QStringLiteral("Dropbox-like");
    root = rootFromRecord(other);
    QCOMPARE(root.provider, CloudProviderType::Dropbox); // the record's provider name feeds the guess
    other.providerName = QStringLiteral("Seafile");
    root = rootFromRecord(other);
    QCOMPARE(root.provider, CloudProviderType::Other);
    QCOMPARE(root.providerName, QStringLiteral("Seafile Work"));
    QCOMPARE(root.displayName, QStringLiteral("Seafile Work"));
    QVERIFY(root.rootPath.isEmpty());
}

void TestCloudStoragePaths::assemblyMergesDriveIntoRecord()
{
    CloudSyncRootRecord record;
    record.id = QStringLiteral("OneDrive!1");
    record.providerName = QStringLiteral("OneDrive");
    record.displayName = QStringLiteral("OneDrive - Personal");
    record.rootPath = QStringLiteral("/mnt/od");
    record.probed = true; // exists false: unavailable
    ShellDriveInfo drive = makeDrive(QStringLiteral("/mnt/od/"), QStringLiteral("OneDrive"));
    const QList<CloudStorageRoot> roots = assembleDetectedRoots({record}, {drive});
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots[0].id, QStringLiteral("OneDrive!1"));
    QCOMPARE(roots[0].status, CloudStorageStatus::Available);
    QVERIFY(roots[0].exists && roots[0].accessible);
    QCOMPARE(roots[0].detectionMethod, CloudDetectionMethod::SyncRoot);
    QCOMPARE(roots[0].displayName, QStringLiteral("OneDrive")); // the only OneDrive root
}

void TestCloudStoragePaths::assemblyAppendsUnknownDriveAndDedupes()
{
    CloudSyncRootRecord a;
    a.id = QStringLiteral("A");
    a.providerName = QStringLiteral("Nextcloud");
    a.displayName = QStringLiteral("First");
    a.rootPath = QStringLiteral("/srv/same");
    a.probed = true; // unavailable
    CloudSyncRootRecord b = a;
    b.id = QStringLiteral("B");
    b.displayName = QStringLiteral("Second");
    b.rootPath = QStringLiteral("/srv/same/");
    b.exists = b.isDirectory = true; // available
    CloudSyncRootRecord c = a;
    c.id = QStringLiteral("C"); // equal score to A: dropped

    ShellDriveInfo drive = makeDrive(QStringLiteral("/mnt/gd"), QStringLiteral("Google Drive"));
    ShellDriveInfo local = makeDrive(QStringLiteral("/"), QString());
    const QList<CloudStorageRoot> roots = assembleDetectedRoots({a, b, c}, {local, drive});
    QCOMPARE(roots.size(), 2);
    QCOMPARE(roots[0].id, QStringLiteral("B"));
    QCOMPARE(roots[0].displayName, QStringLiteral("Second"));
    QCOMPARE(roots[1].rootPath, QStringLiteral("/mnt/gd"));
    QCOMPARE(roots[1].detectionMethod, CloudDetectionMethod::Shell);
    QCOMPARE(roots[1].provider, CloudProviderType::GoogleDrive);

    QList<CloudStorageRoot> byId{makeRoot(QStringLiteral("X"), QString(), CloudStorageStatus::Undetermined),
                                 makeRoot(QStringLiteral("X"), QString(), CloudStorageStatus::Undetermined, CloudProviderType::Box)};
    byId = dedupeRoots(byId);
    QCOMPARE(byId.size(), 1);
    QCOMPARE(byId[0].provider, CloudProviderType::Box); // the known provider scores one more
    QVERIFY(dedupeRoots({}).isEmpty());
}

void TestCloudStoragePaths::assemblyProviderFromDriveAndNames()
{
    CloudSyncRootRecord record;
    record.id = QStringLiteral("Sync1");
    record.providerName = QStringLiteral("Unknown sync");
    record.displayName = QStringLiteral("Team files");
    record.rootPath = QStringLiteral("/mnt/d");
    ShellDriveInfo drive = makeDrive(QStringLiteral("/mnt/d"), QStringLiteral("Dropbox"));
    const QList<CloudStorageRoot> roots = assembleDetectedRoots({record}, {drive});
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots[0].provider, CloudProviderType::Dropbox);
    QCOMPARE(roots[0].providerName, QStringLiteral("Dropbox"));
    QCOMPARE(roots[0].displayName, QStringLiteral("Dropbox"));
    QCOMPARE(roots[0].status, CloudStorageStatus::Available);
}

void TestCloudStoragePaths::displayNamesAreUnique()
{
    QList<CloudStorageRoot> roots{
        makeRoot(QStringLiteral("1"), QStringLiteral("/a"), CloudStorageStatus::Available, CloudProviderType::OneDrive,
                 QStringLiteral("OneDrive - Personal")),
        makeRoot(QStringLiteral("2"), QStringLiteral("/b"), CloudStorageStatus::Available, CloudProviderType::OneDrive,
                 QStringLiteral("OneDrive - Work")),
        makeRoot(QStringLiteral("3"), QStringLiteral("/c"), CloudStorageStatus::Available, CloudProviderType::GoogleDrive,
                 QStringLiteral("google drive")),
        makeRoot(QStringLiteral("4"), QStringLiteral("/d"), CloudStorageStatus::Available, CloudProviderType::GoogleDrive,
                 QStringLiteral("Google Drive")),
        makeRoot(QStringLiteral("5"), QStringLiteral("/e"), CloudStorageStatus::Available, CloudProviderType::Other, QStringLiteral("X")),
        makeRoot(QStringLiteral("6"), QStringLiteral("/f"), CloudStorageStatus::Available, CloudProviderType::Other, QStringLiteral("x")),
        makeRoot(QStringLiteral("7"), QStringLiteral("/g"), CloudStorageStatus::Available, CloudProviderType::Other, QStringLiteral("X")),
        makeRoot(QStringLiteral("8"), QStringLiteral("/h"), CloudStorageStatus::Available, CloudProviderType::Other,
                 QStringLiteral("X (2)")),
        makeRoot(QStringLiteral("9"), QStringLiteral("/i"), CloudStorageStatus::Available, CloudProviderType::Other,
                 QStringLiteral("a@b.c")),
    };
    assignDisplayNames(&roots);
    const QStringList names{roots[0].displayName, roots[1].displayName, roots[2].displayName, roots[3].displayName,
                            roots[4].displayName, roots[5].displayName, roots[6].displayName, roots[7].displayName,
                            roots[8].displayName};
    QCOMPARE(names, (QStringList{QStringLiteral("OneDrive - Personal"), QStringLiteral("OneDrive - Work"),
                                 QStringLiteral("Google Drive"), QStringLiteral("Google Drive (2)"), QStringLiteral("X"),
                                 QStringLiteral("x (2)"), QStringLiteral("X (3)"), QStringLiteral("X (2)"),
                                 QStringLiteral("クラウドストレージ")}));
    QCOMPARE(roots[4].providerName, QStringLiteral("X"));
    assignDisplayNames(nullptr);
}

PELMORA_TEST_MAIN(TestCloudStoragePaths)
#include "tst_cloudstoragepaths.moc"
