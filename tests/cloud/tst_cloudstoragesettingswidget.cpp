#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStorageHelp.h"
#include "cloud/CloudStoragePreferences.h"
#include "cloud/CloudStoragePreferencesNotifier.h"
#include "cloud/CloudStorageSettingsWidget.h"
#include "FixtureCloudEvidenceSource.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTreeWidget>

namespace {
CloudStorageRoot settingsRoot(const QString &id, const QString &name, const QString &path,
                      CloudStorageStatus status = CloudStorageStatus::Available)
{
    CloudStorageRoot r;
    r.id = id;
    r.displayName = name;
    r.providerName = QStringLiteral("Nextcloud");
    r.rootPath = path;
    r.status = status;
    return r;
}

ShellDriveInfo cloudDrive(const QString &path, const QString &name)
{
    ShellDriveInfo d;
    d.rootPath = path;
    d.shellDisplayName = name;
    d.driveType = CloudDriveType::Fixed;
    d.volumeKind = 2;
    d.accessible = true;
    return d;
}

struct Page
{
    CloudStorageSettingsWidget widget;
    QPushButton *search = widget.findChild<QPushButton *>(QStringLiteral("CloudStorageSearchButton"));
    QPushButton *rescan = widget.findChild<QPushButton *>(QStringLiteral("CloudStorageRescanButton"));
    QCheckBox *sidebar = widget.findChild<QCheckBox *>(QStringLiteral("CloudStorageSidebarVisible"));
    QTreeWidget *list = widget.findChild<QTreeWidget *>();

    QLabel *status() const
    {
        // The status line is the label after the introduction.
        return widget.findChildren<QLabel *>().value(1);
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }
};
} // namespace

class TestCloudStorageSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithRememberedRoots();
    void searchDisablesButtonsAndKeepsUncommittedChoices();
    void emptySearchMarksRememberedMissing();
    void applyWritesKeysAndNotifiesOnce();
    void helpTopic();

private:
    std::shared_ptr<FixtureCloudEvidenceSource> m_source;
};

void TestCloudStorageSettingsWidget::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
    AppSettingsStore::reload();
    m_source = std::make_shared<FixtureCloudEvidenceSource>();
    CloudStorageDetector::instance()->setEvidenceSource(m_source);
}

void TestCloudStorageSettingsWidget::cleanup()
{
    CloudStorageDetector::instance()->setEvidenceSource(nullptr);
}

void TestCloudStorageSettingsWidget::opensWithRememberedRoots()
{
    {
        Page page;
        QVERIFY(page.search && page.rescan && page.sidebar && page.list);
        QCOMPARE(page.widget.objectName(), QStringLiteral("CloudStorageSettingsWidget"));
        QCOMPARE(page.list->topLevelItemCount(), 0);
        QCOMPARE(page.status()->text(), QStringLiteral("まだ検索結果がありません。「クラウドストレージを検索」を押してください。"));
        QVERIFY(page.sidebar->isChecked());
        QCOMPARE(m_source->scanCount(), 0); // opening never detects
    }
    CloudStorageRoot unnamed = settingsRoot(QStringLiteral("c"), QString(), QStringLiteral("  "), CloudStorageStatus::Undetermined);
    CloudStoragePreferences::rememberDetected({settingsRoot(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("/mnt/a")),
                                               settingsRoot(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("/mnt/b"),
                                                    CloudStorageStatus::Unavailable),
                                               unnamed});
    Page page;
    QCOMPARE(page.column(0), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Nextcloud")}));
    QCOMPARE(page.column(1), (QStringList{QStringLiteral("/mnt/a"), QStringLiteral("/mnt/b"), QStringLiteral("（パス不明）")}));
    QCOMPARE(page.column(2), (QStringList{QStringLiteral("利用可能"), QStringLiteral("利用不可"), QStringLiteral("状態不明")}));
    QCOMPARE(page.status()->text(), QStringLiteral("検出されたクラウドストレージ: 3"));
    QTreeWidgetItem *first = page.list->topLevelItem(0);
    QCOMPARE(first->checkState(0), Qt::Checked);
    QVERIFY(first->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(first->flags() & Qt::ItemIsSelectable));
    QVERIFY(!(first->flags() & Qt::ItemIsEditable));
    QCOMPARE(first->toolTip(2), first->toolTip(0));
    QVERIFY(first->toolTip(0).contains(QStringLiteral("/mnt/a")));
}

void TestCloudStorageSettingsWidget::searchDisablesButtonsAndKeepsUncommittedChoices()
{
    CloudStoragePreferences::rememberDetected({settingsRoot(QStringLiteral("shell|cloud|old"), QStringLiteral("Old"), QStringLiteral("/mnt/old")),
                                               settingsRoot(QStringLiteral("shell|dropbox|dropbox"), QStringLiteral("Dropbox"),
                                                    QStringLiteral("/mnt/new"))});
    QSemaphore entered;
    QSemaphore proceed;
    m_source->setScanGate([&]() {
        entered.release();
        proceed.acquire();
    });
    m_source->setShellDrives({cloudDrive(QStringLiteral("/mnt/new"), QStringLiteral("Dropbox")),
                              cloudDrive(QStringLiteral("/mnt/third"), QStringLiteral("OneDrive"))});

    Page page;
    page.list->topLevelItem(0)->setCheckState(0, Qt::Unchecked); // not applied yet
    page.list->topLevelItem(1)->setCheckState(0, Qt::Unchecked); // found again by the search
    QTest::mouseClick(page.search, Qt::LeftButton);
    entered.acquire();
    QVERIFY(!page.search->isEnabled());
    QVERIFY(!page.rescan->isEnabled());
    QCOMPARE(page.status()->text(), QStringLiteral("検索中..."));
    QTest::mouseClick(page.rescan, Qt::LeftButton); // ignored while searching
    proceed.release();
    QTRY_VERIFY(page.search->isEnabled());
    QVERIFY(page.rescan->isEnabled());
    QCOMPARE(m_source->scanCount(), 1);

    QCOMPARE(page.column(0), (QStringList{QStringLiteral("Old"), QStringLiteral("Dropbox"), QStringLiteral("OneDrive")}));
    QCOMPARE(page.column(2),
             (QStringList{QStringLiteral("現在見つかりません"), QStringLiteral("利用可能"), QStringLiteral("利用可能")}));
    QCOMPARE(page.list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(page.list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QCOMPARE(page.list->topLevelItem(2)->checkState(0), Qt::Checked); // found for the first time
    QCOMPARE(page.status()->text(), QStringLiteral("検出されたクラウドストレージ: 3"));
    // The finished search remembered what it found.
    QCOMPARE(CloudStoragePreferences::catalog({}, false).size(), 3);
    QVERIFY(CloudStoragePreferences::rootVisible(QStringLiteral("shell|cloud|old"))); // nothing applied
    m_source->setScanGate({});
}

void TestCloudStorageSettingsWidget::emptySearchMarksRememberedMissing()
{
    CloudStoragePreferences::rememberDetected({settingsRoot(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("/mnt/a")),
                                               settingsRoot(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("/mnt/b"))});
    Page page;
    QTest::mouseClick(page.rescan, Qt::LeftButton);
    QTRY_VERIFY(page.search->isEnabled());
    QCOMPARE(page.column(2), (QStringList{QStringLiteral("現在見つかりません"), QStringLiteral("現在見つかりません")}));
    QCOMPARE(page.status()->text(), CloudStoragePaths::searchEmptyMessage());
}

void TestCloudStorageSettingsWidget::applyWritesKeysAndNotifiesOnce()
{
    CloudStoragePreferences::rememberDetected({settingsRoot(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("/mnt/a")),
                                               settingsRoot(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("/mnt/b"))});
    const QString tokenB = CloudStoragePreferences::tokenForId(QStringLiteral("b"));
    QSignalSpy spy(CloudStoragePreferencesNotifier::instance(), &CloudStoragePreferencesNotifier::changed);
    Page page;
    page.widget.applyToStore();
    QCOMPARE(spy.count(), 0); // nothing changed

    page.list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    page.widget.applyToStore();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("cloud/root/%1/visible").arg(tokenB)), QVariant(false));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("cloud/root/%1/known").arg(tokenB)), QVariant(true));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("cloud/sidebarVisible")), QVariant(true));
    QVERIFY(!CloudStoragePreferences::rootVisible(QStringLiteral("b")));
    QVERIFY(CloudStoragePreferences::rootVisible(QStringLiteral("a")));

    page.sidebar->setChecked(false);
    page.widget.applyToStore();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("cloud/sidebarVisible")), QVariant(false));
    QVERIFY(CloudStoragePreferences::rootVisible(QStringLiteral("a"))); // roots keep their own setting

    // The settings file on disk holds the same.
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(!CloudStoragePreferences::sidebarVisible());
    QVERIFY(!CloudStoragePreferences::rootVisible(QStringLiteral("b")));
}

void TestCloudStorageSettingsWidget::helpTopic()
{
    const HelpTopic en = cloudStorageHelpTopic(true);
    const HelpTopic ja = cloudStorageHelpTopic(false);
    QCOMPARE(en.title, QStringLiteral("Cloud storage"));
    QCOMPARE(ja.title, QStringLiteral("クラウドストレージ"));
    QVERIFY(en.html.startsWith(QStringLiteral("<h2>Cloud storage</h2>")));
    QVERIFY(ja.html.startsWith(QStringLiteral("<h2>クラウドストレージ</h2>")));
    for (const char *heading : {"Before you use cloud storage", "Search for cloud storage", "Google Drive", "OneDrive",
                                "Dropbox and other services", "If it does not appear", "What Available means",
                                "Files that stay online", "Copy and move", "Deleting", "What Pelmora does not do"})
        QVERIFY2(en.html.contains(QStringLiteral("<h3>%1</h3>").arg(QLatin1String(heading))), heading);
    for (const QString &heading : {QStringLiteral("クラウドアプリの準備"), QStringLiteral("クラウドストレージを使う前の準備"),
                                   QStringLiteral("クラウドストレージを検索する"), QStringLiteral("Pelmoraで表示されない場合"),
                                   QStringLiteral("Google Driveについて"), QStringLiteral("OneDriveの場合"), QStringLiteral("Dropbox等の場合"),
                                   QStringLiteral("「利用可能」の意味"), QStringLiteral("オンラインのみのファイル"),
                                   QStringLiteral("コピーと移動"), QStringLiteral("削除についての注意"),
                                   QStringLiteral("Pelmoraが行わないこと")})
        QVERIFY2(ja.html.contains(QStringLiteral("<h3>%1</h3>").arg(heading)), qPrintable(heading));
    QCOMPARE(CloudStorageSettingsWidget::featureMarker(), 1);
    QCOMPARE(CloudStorageDetector::featureMarker(), 1);
}

PELMORA_TEST_MAIN(TestCloudStorageSettingsWidget)
#include "tst_cloudstoragesettingswidget.moc"
