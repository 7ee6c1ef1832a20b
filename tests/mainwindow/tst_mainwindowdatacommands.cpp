#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanelManager.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSet.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {
// Receives the addresses the program asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    OpenedUrls()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~OpenedUrls() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// Clicks the given button of every message box that comes up, in order,
// and records "title|text".
void answerBoxes(QObject *context, QList<QMessageBox::StandardButton> buttons, QStringList *seen)
{
    QTimer::singleShot(0, context, [context, buttons, seen]() mutable {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerBoxes(context, buttons, seen);
            return;
        }
        seen->append(box->windowTitle() + QStringLiteral("|") + box->text());
        const QMessageBox::StandardButton button = buttons.takeFirst();
        if (!buttons.isEmpty())
            answerBoxes(context, buttons, seen);
        if (QAbstractButton *target = box->button(button))
            target->click();
    });
}

SortRuleSet namedRuleSet(const QString &id, const QString &name)
{
    SortRuleSet set;
    set.id = id;
    set.name = name;
    return set;
}

QStringList ruleSetNames(const SortRuleRepository *repository)
{
    QStringList names;
    for (const SortRuleSet &set : repository->ruleSets())
        names << set.name;
    names.sort();
    return names;
}
} // namespace

class TestMainWindowDataCommands : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { MainWindow::setPathChooserForTesting(nullptr); }

    void webSearchEncodesTheTextItself_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::newRow("plus and space") << QStringLiteral("C++ tips") << QStringLiteral("q=C%2B%2B%20tips");
        QTest::newRow("percent stays as typed") << QStringLiteral("100%41") << QStringLiteral("q=100%2541");
        QTest::newRow("outer blanks trimmed") << QStringLiteral("  a b  ") << QStringLiteral("q=a%20b");
        QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c") << QStringLiteral("q=a%26b%3Dc");
        QTest::newRow("japanese") << QStringLiteral("録画 番組") << QStringLiteral("q=%E9%8C%B2%E7%94%BB%20%E7%95%AA%E7%B5%84");
    }

    void webSearchEncodesTheTextItself()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        OpenedUrls opened;
        auto window = std::make_unique<MainWindow>();
        emit window->panelManager()->webSearchRequested(text);
        QCOMPARE(opened.urls.size(), 1);
        const QUrl url = opened.urls.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/search"));
        QCOMPARE(url.query(QUrl::FullyEncoded), query);
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), text.trimmed());
    }

    void blankSearchOpensNothing()
    {
        OpenedUrls opened;
        auto window = std::make_unique<MainWindow>();
        window->webSearchText(QStringLiteral("   "));
        QVERIFY(opened.urls.isEmpty());
    }

    void dataFolderOpensOnlyAsAFolder()
    {
        OpenedUrls opened;
        const QByteArray previousRoot = qgetenv("PELMORA_DATA_DIR");
        auto window = std::make_unique<MainWindow>();
        PelmoraTest::useFreshDataRoot(QStringLiteral("datafolder"));
        window->onOpenDataDirectory();
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(AppDataPaths::dataDirectory())});

        // A file where the folder should be is never handed to the opener.
        QVERIFY(QDir(AppDataPaths::dataDirectory()).removeRecursively());
        QVERIFY(PelmoraTest::writeFile(AppDataPaths::dataDirectory(), "#!/bin/sh\n"));
        window->onOpenDataDirectory();
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("データ保存先フォルダを開けませんでした。"));
        qputenv("PELMORA_DATA_DIR", previousRoot);
    }

    void dataFolderSwitchRereadsStoreAndRules()
    {
        auto window = std::make_unique<MainWindow>();
        SortRuleRepository *rules = window->ruleRepository();
        QVERIFY(rules);
        // Written behind the window's back: only a re-read shows it.
        {
            SortRuleRepository other;
            SortRuleSet set = namedRuleSet(QStringLiteral("set-behind"), QStringLiteral("Behind"));
            QVERIFY(other.upsert(set));
            QVERIFY(other.save());
        }
        // The dictionaries on disk differ from what the store holds in memory.
        SubfolderDictionaryStore &dictionaries = SubfolderDictionaryStore::instance();
        dictionaries.replaceAll({SubfolderDictionarySet::create(QStringLiteral("DictOnDisk"))});
        QVERIFY(dictionaries.save());
        dictionaries.replaceAll({});
        AppSettingsStore::setValue(QStringLiteral("test/unsaved"), 1);
        QTemporaryDir target;
        MainWindow::setPathChooserForTesting([&target](const QString &purpose) {
            return purpose == QLatin1String("dataDirectory") ? target.path() : QString();
        });
        QStringList seen;
        answerBoxes(window.get(), {QMessageBox::Ok}, &seen);
        window->onChangeDataDirectory();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first(), QStringLiteral("保存先|データ保存先を次のフォルダに変更しました。\n\n")
                                   + AppDataPaths::dataDirectory());
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("test/unsaved")));
        QVERIFY(ruleSetNames(rules).contains(QStringLiteral("Behind")));
        QCOMPARE(dictionaries.sets().size(), 1);
        QCOMPARE(dictionaries.sets().first().name, QStringLiteral("DictOnDisk"));
        QVERIFY(!dictionaries.isDirty());

        // Cancelling the chooser changes nothing and says nothing.
        MainWindow::setPathChooserForTesting([](const QString &) { return QString(); });
        AppSettingsStore::setValue(QStringLiteral("test/unsaved"), 2);
        window->onChangeDataDirectory();
        QCOMPARE(AppSettingsStore::value(QStringLiteral("test/unsaved")).toInt(), 2);
        AppSettingsStore::remove(QStringLiteral("test/unsaved"));
        dictionaries.replaceAll({});
        QVERIFY(dictionaries.save());
    }

    void ruleExportAndImport()
    {
        QTemporaryDir dir;
        auto window = std::make_unique<MainWindow>();
        SortRuleRepository *rules = window->ruleRepository();
        for (const SortRuleSet &set : rules->ruleSets())
            rules->removeById(set.id);
        SortRuleSet first = namedRuleSet(QStringLiteral("set-a"), QStringLiteral("Dramas"));
        SortRuleSet second = namedRuleSet(QStringLiteral("set-b"), QStringLiteral("News"));
        QVERIFY(rules->upsert(first));
        QVERIFY(rules->upsert(second));

        // A name typed without an extension is written with ".json".
        const QString typed = dir.filePath(QStringLiteral("exported"));
        MainWindow::setPathChooserForTesting([&](const QString &purpose) {
            return purpose == QLatin1String("exportRules") ? typed : dir.filePath(QStringLiteral("exported.json"));
        });
        QStringList seen;
        answerBoxes(window.get(), {QMessageBox::Ok}, &seen);
        window->onExportSortRules();
        QCOMPARE(seen, QStringList{QStringLiteral("保存|全セットを JSON で保存しました。\n\n") + typed
                                   + QStringLiteral(".json")});
        QVERIFY(QFileInfo::exists(typed + QStringLiteral(".json")));

        // Merge: the file's sets overwrite those with the same id, others stay.
        rules->removeById(QStringLiteral("set-b"));
        SortRuleSet renamed = namedRuleSet(QStringLiteral("set-a"), QStringLiteral("Renamed"));
        QVERIFY(rules->upsert(renamed));
        SortRuleSet extra = namedRuleSet(QStringLiteral("set-c"), QStringLiteral("Extra"));
        QVERIFY(rules->upsert(extra));
        seen.clear();
        answerBoxes(window.get(), {QMessageBox::Yes, QMessageBox::Ok}, &seen);
        window->onImportSortRules();
        QCOMPARE(seen.last(), QStringLiteral("読み込み|全セットを JSON から読み込みました。"));
        QCOMPARE(ruleSetNames(rules), (QStringList{QStringLiteral("Dramas"), QStringLiteral("Extra"),
                                                   QStringLiteral("News")}));

        // Replace: only the file's sets remain.
        seen.clear();
        answerBoxes(window.get(), {QMessageBox::No, QMessageBox::Ok}, &seen);
        window->onImportSortRules();
        QCOMPARE(ruleSetNames(rules), (QStringList{QStringLiteral("Dramas"), QStringLiteral("News")}));

        // Cancel changes nothing.
        SortRuleSet more = namedRuleSet(QStringLiteral("set-d"), QStringLiteral("More"));
        QVERIFY(rules->upsert(more));
        seen.clear();
        answerBoxes(window.get(), {QMessageBox::Cancel}, &seen);
        window->onImportSortRules();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(rules->ruleSets().size(), 3);

        // A missing file fails with the reader's message and changes nothing.
        MainWindow::setPathChooserForTesting([&](const QString &) { return dir.filePath(QStringLiteral("gone.json")); });
        seen.clear();
        answerBoxes(window.get(), {QMessageBox::Yes, QMessageBox::Ok}, &seen);
        window->onImportSortRules();
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.last().startsWith(QStringLiteral("読み込み|")));
        QCOMPARE(rules->ruleSets().size(), 3);
    }
};

PELMORA_TEST_MAIN(TestMainWindowDataCommands)
#include "tst_mainwindowdatacommands.moc"
