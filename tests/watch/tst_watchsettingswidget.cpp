#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "LayoutAudit.h"
#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "sortrules/SortRuleSetSelectionWidget.h"
#include "watch/WatchBatchTemplates.h"
#include "watch/WatchHelpTopics.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchSettingsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <memory>

using namespace Qt::StringLiterals;

// The "自動処理" settings page offscreen over a real data folder: the
// working copy and its list (add, remove, selection), the form's splitting
// and clamping, the same-folder refusal that keeps the page as it was, a
// failing profile file, the hook-script generator, the help buttons in both
// languages, and the look of its three tabs in Japanese and English.
class TestWatchSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsTheStoredProfiles();
    void removeSelects_data();
    void removeSelects();
    void addKeepsEditsOfTheShownProfile();
    void nothingReachesTheStoreBeforeSave();
    void formSplitsAndTrims_data();
    void formSplitsAndTrims();
    void storedValuesAreClampedOnceShown();
    void sameFolderRefusal_data();
    void sameFolderRefusal();
    void failingProfileFileIsReported();
    void folderWatchOnlyOpensNoFileDialog();
    void generatedScriptNamesThisProgram();
    void unwritableScriptWarns();
    void helpButtonsOpenChapters_data();
    void helpButtonsOpenChapters();
    void threeTabsLookRight();

private:
    struct Seen
    {
        QList<QPair<QMessageBox::Icon, QString>> messages;
        int fileDialogs = 0;
    };
    std::unique_ptr<WatchSettingsWidget> makePage(Seen *seen, const QString &saveTarget = QString());
    QString m_root;
    QString m_ruleSetId;
};

namespace {

WatchProfile namedProfile(const QString &name)
{
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.name = name;
    return p;
}

template<typename T>
T *child(QWidget *page, const char *name)
{
    return page->findChild<T *>(QLatin1String(name));
}

QStringList settingsNames(const QList<WatchProfile> &profiles)
{
    QStringList out;
    for (const WatchProfile &p : profiles)
        out << p.name;
    return out;
}

QStringList helpTitlesOpened;

} // namespace

void TestWatchSettingsWidget::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"watchsettings"_s);
    AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
    m_ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    QVERIFY(!m_ruleSetId.isEmpty());
    WatchProfileStore::instance()->setPaused(false);
    QVERIFY(WatchProfileStore::instance()->setProfiles({namedProfile(u"A"_s), namedProfile(u"B"_s), namedProfile(u"C"_s)}));
    helpTitlesOpened.clear();
    WatchSettingsWidget::setHelpOpener([](QWidget *, const QString &title) { helpTitlesOpened << title; });
}

void TestWatchSettingsWidget::cleanup()
{
    WatchSettingsWidget::setHelpOpener({});
    PelmoraTest::switchLanguage(u"ja"_s);
}

std::unique_ptr<WatchSettingsWidget> TestWatchSettingsWidget::makePage(Seen *seen, const QString &saveTarget)
{
    auto page = std::make_unique<WatchSettingsWidget>();
    page->setMessagePresenter([seen](QMessageBox::Icon icon, const QString &, const QString &text) {
        seen->messages.append({icon, text});
    });
    page->setSaveFileChooser([seen, saveTarget](const QString &, const QString &) {
        ++seen->fileDialogs;
        return saveTarget;
    });
    page->setDirectoryChooser([](const QString &, const QString &) { return QString(); });
    return page;
}

void TestWatchSettingsWidget::showsTheStoredProfiles()
{
    Seen seen;
    auto page = makePage(&seen);
    auto *list = child<QListWidget>(page.get(), "WatchProfileList");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), u"A (無効)"_s);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(page->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(page.get(), "WatchProfileNameEdit")->text(), u"A"_s);
    QCOMPARE(child<QComboBox>(page.get(), "WatchTemplateCombo")->count(), 10);
    QVERIFY(!child<QLabel>(page.get(), "WatchTemplateDescription")->text().isEmpty());
}

void TestWatchSettingsWidget::removeSelects_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("selected");
    QTest::newRow("middle: the next moves up") << QStringList{u"A"_s, u"B"_s, u"C"_s} << 1
                                               << QStringList{u"A"_s, u"C"_s} << 1;
    QTest::newRow("last row: the new last") << QStringList{u"A"_s, u"B"_s, u"C"_s} << 2
                                            << QStringList{u"A"_s, u"B"_s} << 1;
    QTest::newRow("the only one: a fresh default") << QStringList{u"A"_s} << 0 << QStringList{u"録画整理"_s} << 0;
}

void TestWatchSettingsWidget::removeSelects()
{
    QFETCH(QStringList, stored);
    QFETCH(int, row);
    QFETCH(QStringList, left);
    QFETCH(int, selected);
    QList<WatchProfile> profiles;
    for (const QString &name : stored)
        profiles << namedProfile(name);
    const QString removedId = profiles.at(row).id;
    WatchProfileStore::instance()->setProfiles(profiles);
    Seen seen;
    auto page = makePage(&seen);
    auto *list = child<QListWidget>(page.get(), "WatchProfileList");
    list->setCurrentRow(row);
    // An edit of the removed profile is written nowhere.
    child<QLineEdit>(page.get(), "WatchProfileNameEdit")->setText(u"edited"_s);
    child<QPushButton>(page.get(), "WatchRemoveProfileButton")->click();
    QCOMPARE(settingsNames(page->workingProfiles()), left);
    QCOMPARE(list->currentRow(), selected);
    QCOMPARE(page->currentIndex(), selected);
    QCOMPARE(child<QLineEdit>(page.get(), "WatchProfileNameEdit")->text(), left.at(selected));
    for (const WatchProfile &p : page->workingProfiles())
        QVERIFY(p.id != removedId);
    QVERIFY(page->saveToStore());
    QCOMPARE(settingsNames(WatchProfileStore::instance()->profiles()), left);
}

void TestWatchSettingsWidget::addKeepsEditsOfTheShownProfile()
{
    Seen seen;
    auto page = makePage(&seen);
    child<QLineEdit>(page.get(), "WatchProfileNameEdit")->setText(u"A edited"_s);
    child<QPushButton>(page.get(), "WatchAddProfileButton")->click();
    const QList<WatchProfile> working = page->workingProfiles();
    QCOMPARE(working.size(), 4);
    QCOMPARE(working.at(0).name, u"A edited"_s);
    QCOMPARE(working.at(3).name, u"録画整理"_s);
    QCOMPARE(working.at(3).id.size(), 36);
    QCOMPARE(page->currentIndex(), 3);
    QCOMPARE(child<QListWidget>(page.get(), "WatchProfileList")->currentRow(), 3);
    QCOMPARE(child<QLineEdit>(page.get(), "WatchProfileNameEdit")->text(), u"録画整理"_s);
    QCOMPARE(child<QComboBox>(page.get(), "WatchModeCombo")->currentData().toString(), u"preview"_s);
}

void TestWatchSettingsWidget::nothingReachesTheStoreBeforeSave()
{
    const QList<WatchProfile> before = WatchProfileStore::instance()->profiles();
    {
        Seen seen;
        auto page = makePage(&seen);
        child<QPushButton>(page.get(), "WatchAddProfileButton")->click();
        child<QPushButton>(page.get(), "WatchRemoveProfileButton")->click();
        child<QPushButton>(page.get(), "WatchRemoveProfileButton")->click();
        child<QCheckBox>(page.get(), "WatchPausedCheck")->setChecked(true);
    }
    WatchProfileStore::instance()->load();
    QCOMPARE(WatchProfileStore::instance()->profiles(), before);
    QVERIFY(!WatchProfileStore::instance()->isPaused());
}

void TestWatchSettingsWidget::formSplitsAndTrims_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<QString>("excludes");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("storedExtensions");
    QTest::addColumn<QStringList>("storedExcludes");
    QTest::newRow("blanks, double and trailing commas")
        << u"  番組  "_s << u" ts ,m2ts,,  .MP4 , "_s << u"*.tmp\n\n  x.part  \n"_s << u"番組"_s
        << QStringList{u"ts"_s, u"m2ts"_s, u".MP4"_s, QString()} << QStringList{u"*.tmp"_s, u"x.part"_s};
    QTest::newRow("an empty name and a blank line") << u"   "_s << u"ts"_s << u"a\n   \nb"_s << u"録画整理"_s
                                                    << QStringList{u"ts"_s} << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("nothing typed") << u"x"_s << QString() << QString() << u"x"_s << QStringList() << QStringList();
}

void TestWatchSettingsWidget::formSplitsAndTrims()
{
    QFETCH(QString, name);
    QFETCH(QString, extensions);
    QFETCH(QString, excludes);
    QFETCH(QString, storedName);
    QFETCH(QStringList, storedExtensions);
    QFETCH(QStringList, storedExcludes);
    Seen seen;
    auto page = makePage(&seen);
    child<QLineEdit>(page.get(), "WatchProfileNameEdit")->setText(name);
    child<QLineEdit>(page.get(), "WatchExtensionsEdit")->setText(extensions);
    child<QPlainTextEdit>(page.get(), "WatchExcludeEdit")->setPlainText(excludes);
    child<QLineEdit>(page.get(), "WatchFolderEdit")->setText(u"  "_s + m_root + u"/rec  "_s);
    child<QComboBox>(page.get(), "WatchConflictCombo")->setCurrentIndex(1);
    child<QComboBox>(page.get(), "WatchModeCombo")->setCurrentIndex(2);
    page->findChild<SortRuleSetSelectionWidget *>()->setSelectedIds({m_ruleSetId});
    QVERIFY(page->saveToStore());
    const WatchProfile stored = WatchProfileStore::instance()->profiles().at(0);
    QCOMPARE(stored.name, storedName);
    QCOMPARE(stored.extensions, storedExtensions);
    QCOMPARE(stored.excludeNameGlobs, storedExcludes);
    QCOMPARE(stored.watchFolder, m_root + u"/rec"_s);
    QCOMPARE(stored.conflictPolicy, TransferConflictPolicy::AutoRename);
    QCOMPARE(stored.executionMode, WatchExecutionMode::Move);
    QCOMPARE(stored.ruleSetIds, QStringList{m_ruleSetId});
}

void TestWatchSettingsWidget::storedValuesAreClampedOnceShown()
{
    QList<WatchProfile> profiles = WatchProfileStore::instance()->profiles();
    for (WatchProfile &p : profiles) {
        p.stableSampleCount = 0;
        p.rescanIntervalSeconds = 5;
        p.stableIdleSeconds = 99999;
    }
    WatchProfileStore::instance()->setProfiles(profiles);
    // The file may hold what the spin boxes cannot show.
    WatchProfileStore::instance()->load();
    Seen seen;
    auto page = makePage(&seen);
    QCOMPARE(child<QSpinBox>(page.get(), "WatchCountSpin")->value(), 1);
    QCOMPARE(child<QSpinBox>(page.get(), "WatchRescanSpin")->value(), 15);
    QCOMPARE(child<QSpinBox>(page.get(), "WatchIdleSpin")->value(), 3600);
    child<QListWidget>(page.get(), "WatchProfileList")->setCurrentRow(1);
    QVERIFY(page->saveToStore());
    const QList<WatchProfile> stored = WatchProfileStore::instance()->profiles();
    for (int i : {0, 1}) {
        QCOMPARE(stored.at(i).stableSampleCount, 1);
        QCOMPARE(stored.at(i).rescanIntervalSeconds, 15);
        QCOMPARE(stored.at(i).stableIdleSeconds, 3600);
    }
    // Never shown: kept as stored (the store itself raises what it must).
    QCOMPARE(stored.at(2).stableIdleSeconds, profiles.at(2).stableIdleSeconds);
}

void TestWatchSettingsWidget::sameFolderRefusal_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("saved");
    QTest::newRow("enabled, same folder") << true << u"/same"_s << u"/same"_s << false;
    QTest::newRow("enabled, trailing separator") << true << u"/same/"_s << u"/same"_s << false;
    QTest::newRow("disabled, same folder") << false << u"/same"_s << u"/same"_s << true;
    QTest::newRow("enabled, both empty") << true << QString() << QString() << true;
    QTest::newRow("enabled, nested") << true << u"/same"_s << u"/same/out"_s << true;
}

void TestWatchSettingsWidget::sameFolderRefusal()
{
    QFETCH(bool, enabled);
    QFETCH(QString, watch);
    QFETCH(QString, destination);
    QFETCH(bool, saved);
    QDir().mkpath(m_root + u"/same/out"_s);
    const QString watchPath = watch.isEmpty() ? watch : m_root + watch;
    const QString destinationPath = destination.isEmpty() ? destination : m_root + destination;
    const QByteArray before = PelmoraTest::readFile(AppDataPaths::watchProfilesFilePath());
    QVERIFY(!before.isEmpty());
    Seen seen;
    auto page = makePage(&seen);
    auto *list = child<QListWidget>(page.get(), "WatchProfileList");
    list->setCurrentRow(1);
    child<QCheckBox>(page.get(), "WatchEnabledCheck")->setChecked(enabled);
    child<QLineEdit>(page.get(), "WatchFolderEdit")->setText(watchPath);
    child<QLineEdit>(page.get(), "WatchDestinationEdit")->setText(destinationPath);
    QCOMPARE(page->saveToStore(), saved);
    if (saved) {
        QVERIFY(seen.messages.isEmpty());
        QCOMPARE(WatchProfileStore::instance()->profiles().at(1).enabled, enabled);
        return;
    }
    QCOMPARE(seen.messages.size(), 1);
    QCOMPARE(seen.messages.at(0).first, QMessageBox::Warning);
    QCOMPARE(seen.messages.at(0).second, u"監視元と振り分け先が同じプロファイルは有効にできません。"_s);
    QCOMPARE(PelmoraTest::readFile(AppDataPaths::watchProfilesFilePath()), before);
    // The page keeps its working copy and its selection.
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(page->workingProfiles().at(1).enabled);
    QCOMPARE(child<QLineEdit>(page.get(), "WatchFolderEdit")->text(), watchPath);
}

void TestWatchSettingsWidget::failingProfileFileIsReported()
{
    Seen seen;
    auto page = makePage(&seen);
    QVERIFY(PelmoraTest::writeFile(m_root + u"/plain"_s, "not a folder"));
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(m_root + u"/plain/data"_s));
    child<QCheckBox>(page.get(), "WatchPausedCheck")->setChecked(true);
    const bool saved = page->saveToStore();
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(m_root));
    QVERIFY(!saved);
    QCOMPARE(seen.messages.size(), 1);
    QCOMPARE(seen.messages.at(0).second, u"自動処理の設定を保存できませんでした。"_s);
    QCOMPARE(PelmoraTest::readFile(m_root + u"/plain"_s), QByteArray("not a folder"));
}

void TestWatchSettingsWidget::folderWatchOnlyOpensNoFileDialog()
{
    Seen seen;
    auto page = makePage(&seen, m_root + u"/never.bat"_s);
    auto *combo = child<QComboBox>(page.get(), "WatchTemplateCombo");
    combo->setCurrentIndex(combo->findData(6));
    child<QPushButton>(page.get(), "WatchGenerateBatchButton")->click();
    QCOMPARE(seen.fileDialogs, 0);
    QCOMPARE(seen.messages.size(), 1);
    QCOMPARE(seen.messages.at(0).first, QMessageBox::Information);
    QVERIFY(seen.messages.at(0).second.startsWith(u"フォルダ監視のみで動作します。"_s));
    QVERIFY(!QFile::exists(m_root + u"/never.bat"_s));
}

void TestWatchSettingsWidget::generatedScriptNamesThisProgram()
{
    Seen seen;
    const QString target = m_root + u"/scripts/new/Pelmora_TVRock_CE_finished.bat"_s;
    auto page = makePage(&seen, target);
    auto *combo = child<QComboBox>(page.get(), "WatchTemplateCombo");
    combo->setCurrentIndex(combo->findData(0));
    child<QPushButton>(page.get(), "WatchGenerateBatchButton")->click();
    QCOMPARE(seen.fileDialogs, 1);
    QCOMPARE(seen.messages.size(), 1);
    QCOMPARE(seen.messages.at(0).first, QMessageBox::Information);
    const QString text = QString::fromUtf8(PelmoraTest::readFile(target));
    QCOMPARE(text, watchBatchContents(WatchBatchTemplate::TvRockFinished, QCoreApplication::applicationFilePath()));
    // Windows text: the path with backslashes, in double quotes.
    QVERIFY(text.contains(u'"' + QString(QCoreApplication::applicationFilePath()).replace(u'/', u'\\') + u'"'));
}

void TestWatchSettingsWidget::unwritableScriptWarns()
{
    QVERIFY(PelmoraTest::writeFile(m_root + u"/plain"_s, "not a folder"));
    Seen seen;
    auto page = makePage(&seen, m_root + u"/plain/PostRecEnd.bat"_s);
    auto *combo = child<QComboBox>(page.get(), "WatchTemplateCombo");
    combo->setCurrentIndex(combo->findData(3));
    child<QPushButton>(page.get(), "WatchGenerateBatchButton")->click();
    QCOMPARE(seen.messages.size(), 1);
    QCOMPARE(seen.messages.at(0).first, QMessageBox::Warning);
    QCOMPARE(seen.messages.at(0).second, u"バッチを保存できませんでした。"_s);
    // A cancelled file dialog does nothing at all.
    seen.messages.clear();
    auto cancelled = makePage(&seen, QString());
    child<QPushButton>(cancelled.get(), "WatchGenerateBatchButton")->click();
    QCOMPARE(seen.fileDialogs, 2);
    QVERIFY(seen.messages.isEmpty());
}

void TestWatchSettingsWidget::helpButtonsOpenChapters_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("templateId");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("ja, TVRock") << u"ja"_s << 0
                                << QStringList{u"自動振り分け：最初の設定"_s, u"自動振り分け：バッチの保存・登録"_s,
                                               u"自動振り分け：TVRock連携"_s};
    QTest::newRow("ja, folder watch only")
        << u"ja"_s << 6
        << QStringList{u"自動振り分け：最初の設定"_s, u"自動振り分け：バッチの保存・登録"_s,
                       u"自動振り分け：フォルダ監視のみ"_s};
    QTest::newRow("en, EDCB ps1") << u"en"_s << 9
                                  << QStringList{u"Auto Sort: First Setup"_s, u"Auto Sort: Saving Batches"_s,
                                                 u"Auto Sort: EDCB"_s};
    QTest::newRow("en, generic") << u"en"_s << 5
                                 << QStringList{u"Auto Sort: First Setup"_s, u"Auto Sort: Saving Batches"_s,
                                                u"Auto Sort: Other Recorders"_s};
}

void TestWatchSettingsWidget::helpButtonsOpenChapters()
{
    QFETCH(QString, language);
    QFETCH(int, templateId);
    QFETCH(QStringList, titles);
    AppSettingsStore::setValue(u"startup/language"_s, language);
    Seen seen;
    auto page = makePage(&seen);
    auto *combo = child<QComboBox>(page.get(), "WatchTemplateCombo");
    combo->setCurrentIndex(combo->findData(templateId));
    for (const char *name : {"WatchHelpSetupButton", "WatchHelpBatchButton", "WatchHelpRecorderButton"})
        child<QPushButton>(page.get(), name)->click();
    AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
    QCOMPARE(helpTitlesOpened, titles);
    // Every title the buttons name is a chapter the help lists.
    const bool english = language == u"en"_s;
    QStringList listed;
    for (const WatchHelpTopic &topic : watchHelpTopics(english))
        listed << topic.title;
    for (const QString &title : titles)
        QVERIFY2(listed.contains(title), qPrintable(title));
}

void TestWatchSettingsWidget::threeTabsLookRight()
{
    WatchProfile p = namedProfile(u"地デジ録画"_s);
    p.enabled = true;
    p.watchFolder = m_root + u"/rec"_s;
    p.destinationFolder = m_root + u"/out"_s;
    p.ruleSetIds = {m_ruleSetId, u"deleted-set"_s};
    WatchProfileStore::instance()->setProfiles({p, namedProfile(u"予備"_s)});
    for (int tab = 0; tab < 3; ++tab) {
        const QStringList problems = PelmoraTest::auditInLanguages(
            [tab]() {
                auto page = std::make_unique<WatchSettingsWidget>();
                page->findChild<QTabWidget *>(u"WatchSettingsTabs"_s)->setCurrentIndex(tab);
                page->resize(760, 640);
                return std::unique_ptr<QWidget>(page.release());
            },
            {}, {u"ja"_s, u"en"_s}, u"watch-settings-tab%1"_s.arg(tab));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
}

PELMORA_TEST_MAIN(TestWatchSettingsWidget)
#include "tst_watchsettingswidget.moc"
