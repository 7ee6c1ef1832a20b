#include "TestSupport.h"

#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"

#include "app/AppSettingsStore.h"
#include "collection/CollectionHistoryStore.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionSettingsWidget.h"
#include "collection/CollectionStateStore.h"
#include "collection/CollectionStatusWindow.h"
#include "lan/protocol/PeerRegistry.h"
#include "settings/SettingsDialog.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

namespace {

template <typename T>
T *collectionPageChild(QWidget *page, const char *name)
{
    T *child = page->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qWarning("missing child %s", name);
    return child;
}

void collectionPageSetCombo(QComboBox *box, int value)
{
    box->setCurrentIndex(box->findData(value));
}

QByteArray collectionPageFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCollectionSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void everyFieldSurvivesSaveAndReload();
    void refusalsKeepTheEditsAndTheFile_data();
    void refusalsKeepTheEditsAndTheFile();
    void removeAndAdd();
    void remoteFolderNeedsAPeer();
    void settingsDialogStaysOpenOnRefusal();
    void statusWindowShowsPendingAndHistory();
    void layoutInBothLanguages();
};

void TestCollectionSettingsPage::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("collectionsettingspage"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    CollectionProfileStore::instance()->load();
}

// Every field of the form goes to the file and comes back into a new page.
void TestCollectionSettingsPage::everyFieldSurvivesSaveAndReload()
{
    SortRuleRepository rules;
    rules.load();
    SortRuleSet set;
    set.id = SortRuleSet::newId();
    set.name = QStringLiteral("番組別");
    QVERIFY(rules.upsert(set));
    QVERIFY(rules.save());

    CollectionSettingsWidget page;
    page.loadFromStore();
    page.onAddProfile();
    QCOMPARE(page.profileList()->count(), 1);
    collectionPageChild<QLineEdit>(&page, "CollectionName")->setText(QStringLiteral("深夜録画"));
    collectionPageChild<QCheckBox>(&page, "CollectionEnabled")->setChecked(true);
    collectionPageChild<QComboBox>(&page, "CollectionPeer")->setEditText(QStringLiteral("device-123"));
    collectionPageChild<QLineEdit>(&page, "CollectionShare")->setText(QStringLiteral("share-9"));
    collectionPageChild<QLineEdit>(&page, "CollectionRemoteRoot")->setText(QStringLiteral("録画/2026"));
    collectionPageChild<QLineEdit>(&page, "CollectionLocalRoot")->setText(QStringLiteral("/srv/ライブラリ"));
    collectionPageSetCombo(collectionPageChild<QComboBox>(&page, "CollectionMode"), int(CollectionMode::Move));
    collectionPageSetCombo(collectionPageChild<QComboBox>(&page, "CollectionConflict"),
                           int(TransferConflictPolicy::Overwrite));
    collectionPageSetCombo(collectionPageChild<QComboBox>(&page, "CollectionExisting"), 1);
    collectionPageChild<QCheckBox>(&page, "CollectionPreserve")->setChecked(false);
    collectionPageChild<QCheckBox>(&page, "CollectionSortRules")->setChecked(true);
    collectionPageChild<SortRuleSetSelectionWidget>(&page, "CollectionRuleSets")->setSelectedIds({set.id});
    collectionPageChild<QCheckBox>(&page, "CollectionCheckOnStartup")->setChecked(true);
    collectionPageChild<QCheckBox>(&page, "CollectionAutoExecute")->setChecked(true);
    collectionPageChild<QCheckBox>(&page, "CollectionBackground")->setChecked(true);
    collectionPageChild<QCheckBox>(&page, "CollectionRemoveRemote")->setChecked(false);
    collectionPageChild<QCheckBox>(&page, "CollectionRemoveFolders")->setChecked(true);
    collectionPageChild<QLineEdit>(&page, "CollectionInclude")->setText(QStringLiteral("ts, m2ts"));
    collectionPageChild<QLineEdit>(&page, "CollectionExclude")->setText(QStringLiteral("*.tmp, 仮*.ts"));
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    QVERIFY(page.saveToStore());
    QVERIFY(answerer.boxes.isEmpty());

    QVERIFY(CollectionProfileStore::instance()->load());
    const QList<CollectionProfile> stored = CollectionProfileStore::instance()->profiles();
    QCOMPARE(stored.size(), 1);
    const CollectionProfile p = stored.first();
    QCOMPARE(p.name, QStringLiteral("深夜録画"));
    QVERIFY(p.enabled);
    QCOMPARE(p.peerDeviceId, QStringLiteral("device-123"));
    QCOMPARE(p.shareId, QStringLiteral("share-9"));
    QCOMPARE(p.remoteRelativeRoot, QStringLiteral("録画/2026"));
    QCOMPARE(p.localDestinationRoot, QStringLiteral("/srv/ライブラリ"));
    QCOMPARE(p.mode, CollectionMode::Move);
    QCOMPARE(p.conflictPolicy, TransferConflictPolicy::Overwrite);
    QCOMPARE(int(p.existingCheckMode), 1);
    QVERIFY(!p.preserveRelativeFolders);
    QVERIFY(p.applySortRules);
    QCOMPARE(p.selectedRuleSetIds, QStringList{set.id});
    QVERIFY(p.checkOnStartup);
    QVERIFY(p.autoExecuteOnStartup);
    QVERIFY(p.runInBackground);
    QVERIFY(!p.removeRemoteAfterVerifiedTransfer);
    QVERIFY(p.removeEmptySourceFolders);
    QCOMPARE(p.includeExtensions, (QStringList{QStringLiteral("ts"), QStringLiteral("m2ts")}));
    QCOMPARE(p.excludePatterns, (QStringList{QStringLiteral("*.tmp"), QStringLiteral("仮*.ts")}));

    // A new page shows the same values.
    CollectionSettingsWidget again;
    again.loadFromStore();
    QCOMPARE(again.profileList()->count(), 1);
    QCOMPARE(collectionPageChild<QLineEdit>(&again, "CollectionName")->text(), QStringLiteral("深夜録画"));
    QCOMPARE(collectionPageChild<QComboBox>(&again, "CollectionPeer")->currentText(), QStringLiteral("device-123"));
    QCOMPARE(collectionPageChild<QLineEdit>(&again, "CollectionLocalRoot")->text(), QStringLiteral("/srv/ライブラリ"));
    QCOMPARE(collectionPageChild<QComboBox>(&again, "CollectionMode")->currentData().toInt(), int(CollectionMode::Move));
    QVERIFY(collectionPageChild<QCheckBox>(&again, "CollectionRemoveFolders")->isChecked());
    const QList<CollectionProfile> reread = again.editedProfiles();
    QCOMPARE(reread.size(), 1);
    QCOMPARE(reread.first().toJson(), p.toJson());
}

void TestCollectionSettingsPage::refusalsKeepTheEditsAndTheFile_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("blank name") << "CollectionName" << "   ";
    QTest::newRow("relative local folder") << "CollectionLocalRoot" << "library/rec";
    QTest::newRow("local root of the system") << "CollectionLocalRoot" << "/";
    QTest::newRow("remote folder climbing out") << "CollectionRemoteRoot" << "Rec/../..";
    QTest::newRow("remote folder with a drive") << "CollectionRemoteRoot" << "C:/Rec";
    QTest::newRow("enabled without a share") << "CollectionShare" << "";
    QTest::newRow("sort rules without a set") << "CollectionSortRules" << "on";
}

// A refusal shows one warning titled "LAN差分回収", returns false (so the
// settings dialog stays open), keeps the edits and leaves the file as it was.
void TestCollectionSettingsPage::refusalsKeepTheEditsAndTheFile()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    CollectionProfile good = CollectionProfileStore::makeDefaultProfile();
    good.name = QStringLiteral("録画");
    good.enabled = true;
    good.peerDeviceId = QStringLiteral("dev");
    good.shareId = QStringLiteral("share");
    good.localDestinationRoot = QStringLiteral("/srv/rec");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({good}));
    const QByteArray before = collectionPageFileBytes(CollectionProfileStore::instance()->filePath());
    QVERIFY(!before.isEmpty());

    CollectionSettingsWidget page;
    page.loadFromStore();
    if (field == QLatin1String("CollectionSortRules"))
        collectionPageChild<QCheckBox>(&page, "CollectionSortRules")->setChecked(true);
    else
        collectionPageChild<QLineEdit>(&page, field.toLatin1().constData())->setText(value);
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    QVERIFY(!page.saveToStore());
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().title, QStringLiteral("LAN差分回収"));
    QCOMPARE(collectionPageFileBytes(CollectionProfileStore::instance()->filePath()), before);
    if (field != QLatin1String("CollectionSortRules"))
        QCOMPARE(collectionPageChild<QLineEdit>(&page, field.toLatin1().constData())->text(), value);
}

// In the settings dialog a refusal of the page stops OK: the dialog stays
// open with the edit, and the file keeps its content.
void TestCollectionSettingsPage::settingsDialogStaysOpenOnRefusal()
{
    CollectionProfile good = CollectionProfileStore::makeDefaultProfile();
    good.name = QStringLiteral("録画");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({good}));
    const QByteArray before = collectionPageFileBytes(CollectionProfileStore::instance()->filePath());
    SettingsDialog dialog;
    dialog.selectCategory(QStringLiteral("LAN差分回収"));
    dialog.show();
    CollectionSettingsWidget *page = dialog.findChild<CollectionSettingsWidget *>();
    QVERIFY(page);
    collectionPageChild<QLineEdit>(page, "CollectionLocalRoot")->setText(QStringLiteral("relative/rec"));
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!answerer.boxes.isEmpty());
    QCOMPARE(answerer.boxes.last().title, QStringLiteral("LAN差分回収"));
    QCOMPARE(collectionPageChild<QLineEdit>(page, "CollectionLocalRoot")->text(), QStringLiteral("relative/rec"));
    QCOMPARE(collectionPageFileBytes(CollectionProfileStore::instance()->filePath()), before);
    // Mended, the same OK stores it and closes.
    collectionPageChild<QLineEdit>(page, "CollectionLocalRoot")->setText(QString());
    dialog.accept();
    QVERIFY(!dialog.isVisible());
}

// The source folder is chosen from a peer's listing, so a peer comes first.
void TestCollectionSettingsPage::remoteFolderNeedsAPeer()
{
    CollectionSettingsWidget page;
    page.loadFromStore();
    page.onAddProfile();
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    collectionPageChild<QPushButton>(&page, "CollectionBrowseRemote")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().title, QStringLiteral("LAN差分回収"));
    QVERIFY(collectionPageChild<QLineEdit>(&page, "CollectionShare")->text().isEmpty());
}

void TestCollectionSettingsPage::removeAndAdd()
{
    CollectionProfile a = CollectionProfileStore::makeDefaultProfile();
    a.name = QStringLiteral("A");
    CollectionProfile b = CollectionProfileStore::makeDefaultProfile();
    b.name = QStringLiteral("B");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({a, b}));
    CollectionSettingsWidget page;
    page.loadFromStore();
    QCOMPARE(page.profileList()->count(), 2);
    page.selectRow(0);
    page.onRemoveProfile();
    page.onAddProfile();
    QVERIFY(page.saveToStore());
    const QList<CollectionProfile> stored = CollectionProfileStore::instance()->profiles();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).id, b.id);
    QVERIFY(stored.at(1).id != a.id);
    QCOMPARE(stored.at(1).name, QStringLiteral("録画回収"));
}

// The window lists the profiles, the pending count of the selected one and
// the newest 50 history entries.
void TestCollectionSettingsPage::statusWindowShowsPendingAndHistory()
{
    CollectionProfile p = CollectionProfileStore::makeDefaultProfile();
    p.name = QStringLiteral("録画");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({p}));
    for (int i = 0; i < 2; ++i) {
        CollectionPendingDelete record;
        record.profileId = p.id;
        record.remoteRelativePath = QStringLiteral("Rec/%1.ts").arg(i);
        QVERIFY(CollectionStateStore::appendPendingDelete(record));
    }
    for (int i = 0; i < 60; ++i) {
        CollectionHistoryEntry entry;
        entry.timestamp = QDateTime::currentDateTimeUtc();
        entry.profileName = p.name;
        entry.message = QStringLiteral("run %1").arg(i);
        QVERIFY(CollectionHistoryStore::append(entry));
    }
    CollectionStatusWindow window(nullptr, nullptr);
    window.reload();
    QCOMPARE(window.profileList()->count(), 1);
    QCOMPARE(window.selectedProfileId(), p.id);
    QVERIFY2(window.statusLabel()->text().contains(QStringLiteral("削除保留: 2 件")),
             qPrintable(window.statusLabel()->text()));
    QCOMPARE(window.historyView()->topLevelItemCount(), 50);
    QCOMPARE(window.historyView()->topLevelItem(0)->text(4), QStringLiteral("run 59"));
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("CollectionStatusRetry"))->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("CollectionStatusCancel"))->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("CollectionStatusExecute"))->isEnabled());
}

void TestCollectionSettingsPage::layoutInBothLanguages()
{
    CollectionProfile p = CollectionProfileStore::makeDefaultProfile();
    p.name = QStringLiteral("録画");
    p.peerDeviceId = QStringLiteral("dev");
    p.shareId = QStringLiteral("share");
    p.localDestinationRoot = QStringLiteral("/srv/rec");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({p}));
    CollectionHistoryEntry entry;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.profileName = p.name;
    entry.message = QStringLiteral("プレビュー（実行なし）");
    QVERIFY(CollectionHistoryStore::append(entry));
    QStringList problems = PelmoraTest::auditInLanguages(
        [] {
            auto page = std::make_unique<CollectionSettingsWidget>();
            page->loadFromStore();
            page->resize(900, 720);
            return std::unique_ptr<QWidget>(page.release());
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("collection-settings"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    problems = PelmoraTest::auditInLanguages(
        [] {
            auto window = std::make_unique<CollectionStatusWindow>(nullptr, nullptr);
            window->reload();
            window->resize(1000, 680);
            return std::unique_ptr<QWidget>(window.release());
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("collection-status"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestCollectionSettingsPage)
#include "tst_collectionsettingspage.moc"
