#include "TestSupport.h"

#include "LanguageAudit.h"
#include "LayoutAudit.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "search/ClockTimeEdit.h"
#include "search/SearchLocationsListWidget.h"
#include "search/SearchPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
template<typename T>
T *searchPanelChild(SearchPanel &panel, const char *name)
{
    return panel.findChild<T *>(QString::fromLatin1(name));
}

QPushButton *searchPanelButton(SearchPanel &panel, const QString &text)
{
    for (QPushButton *button : panel.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QMimeData *searchPanelUrls(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(NativeFileUrl::fromPath(path));
    data->setUrls(urls);
    return data;
}

bool searchPanelDrop(SearchLocationsListWidget *list, QMimeData *data)
{
    // A drop reaches only the widget that took the drag's enter.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    return drop.isAccepted();
}
} // namespace

class TestSearchPanel : public QObject
{
    Q_OBJECT
private slots:
    void startsIdleInSearchMode()
    {
        SearchPanel panel;
        QCOMPARE(panel.objectName(), QStringLiteral("SearchPanel"));
        QCOMPARE(panel.statusMessage(), QStringLiteral("待機中"));
        QVERIFY(!panel.isDuplicateMode());
        const SearchCriteria c = panel.collectCriteria();
        QVERIFY(c.text.isEmpty());
        QVERIFY(c.extensions.isEmpty());
        QVERIFY(!c.useDateFilter);
        QCOMPARE(c.maxDepth, -1);
        QVERIFY(!c.includeFolders);
        QVERIFY(c.excludeSubfolders);
        QVERIFY(c.showFuzzyCandidates);
        QVERIFY(!c.treatCopySuffixAsSame);
        QVERIFY(!searchPanelChild<QDateEdit>(panel, "SearchDateFrom")->isEnabled());
        QVERIFY(!searchPanelChild<ClockTimeEdit>(panel, "SearchTimeFrom")->isEnabled());
    }

    void collectCriteria_data()
    {
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typedExtensions");
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<bool>("dateFilter");
        QTest::addColumn<int>("timeRange");
        QTest::addColumn<int>("depthIndex");
        QTest::addColumn<bool>("includeFolders");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("expectedExtensions");
        QTest::addColumn<QTime>("expectedFrom");
        QTest::addColumn<QTime>("expectedTo");
        QTest::addColumn<int>("expectedDepth");

        const QStringList one{QStringLiteral("/srv/rec")};
        QTest::newRow("text and typed extensions")
            << false << QStringLiteral("  drama  ") << QStringLiteral(".MP4; mkv ,  TS") << QStringList() << false << 0
            << 4 << false << one << QString(QStringLiteral(".mp4 .mkv .ts")).split(QLatin1Char(' ')) << QTime() << QTime() << -1;
        QTest::newRow("preset and typed duplicate")
            << false << QString() << QStringLiteral("mp4 zip") << QStringList{QStringLiteral("圧縮")} << false << 0 << 0
            << true << one << QString(QStringLiteral(".zip .rar .7z .tar .gz .bz2 .mp4")).split(QLatin1Char(' ')) << QTime() << QTime()
            << 0;
        QTest::newRow("whole day") << false << QString() << QString() << QStringList() << true << 0 << 1 << false
                                   << one << QStringList() << QTime(0, 0) << QTime(23, 59, 59, 999) << 1;
        QTest::newRow("morning") << false << QString() << QString() << QStringList() << true << 1 << 2 << false << one
                                 << QStringList() << QTime(0, 0) << QTime(11, 59, 59, 999) << 2;
        QTest::newRow("afternoon") << false << QString() << QString() << QStringList() << true << 2 << 3 << false
                                   << one << QStringList() << QTime(12, 0) << QTime(23, 59, 59, 999) << 3;
        QTest::newRow("clock times") << false << QString() << QString() << QStringList() << true << 3 << 4 << false
                                     << one << QStringList() << QTime(22, 0) << QTime(2, 0) << -1;
        QTest::newRow("two locations in order")
            << false << QString() << QString() << QStringList() << false << 0 << 4 << false
            << QStringList{QStringLiteral("/b/x/"), QStringLiteral("/a/./y"), QStringLiteral("/b/x")} << QStringList()
            << QTime() << QTime() << -1;
        QTest::newRow("duplicate mode clears the name tests")
            << true << QStringLiteral("drama") << QStringLiteral("mp4") << QStringList{QStringLiteral("動画")} << true
            << 2 << 0 << true << one << QStringList() << QTime(12, 0) << QTime(23, 59, 59, 999) << -1;
    }
    void collectCriteria()
    {
        QFETCH(bool, duplicate);
        QFETCH(QString, text);
        QFETCH(QString, typedExtensions);
        QFETCH(QStringList, presets);
        QFETCH(bool, dateFilter);
        QFETCH(int, timeRange);
        QFETCH(int, depthIndex);
        QFETCH(bool, includeFolders);
        QFETCH(QStringList, roots);
        QFETCH(QStringList, expectedExtensions);
        QFETCH(QTime, expectedFrom);
        QFETCH(QTime, expectedTo);
        QFETCH(int, expectedDepth);

        SearchPanel panel;
        searchPanelChild<QLineEdit>(panel, "SearchTextEdit")->setText(text);
        for (const QString &preset : presets)
            searchPanelButton(panel, preset)->click();
        auto *ext = searchPanelChild<QLineEdit>(panel, "SearchExtensionEdit");
        ext->setText(typedExtensions);
        if (!typedExtensions.isEmpty()) {
            QTest::keyClick(ext, Qt::Key_Return);
            QVERIFY(ext->text().isEmpty());
        }
        searchPanelChild<QCheckBox>(panel, "SearchDateFilter")->setChecked(dateFilter);
        searchPanelChild<QComboBox>(panel, "SearchTimeRange")->setCurrentIndex(timeRange);
        searchPanelChild<ClockTimeEdit>(panel, "SearchTimeFrom")->setTime(QTime(22, 0, 30));
        searchPanelChild<ClockTimeEdit>(panel, "SearchTimeTo")->setTime(QTime(2, 0));
        searchPanelChild<QComboBox>(panel, "SearchDepth")->setCurrentIndex(depthIndex);
        searchPanelChild<QCheckBox>(panel, "SearchIncludeFolders")->setChecked(includeFolders);
        panel.addSearchRootPaths(roots);
        if (duplicate)
            searchPanelButton(panel, QStringLiteral("重複検索"))->click();
        QCOMPARE(panel.isDuplicateMode(), duplicate);

        const SearchCriteria c = panel.collectCriteria();
        QCOMPARE(c.text, duplicate ? QString() : text.trimmed());
        QCOMPARE(c.extensions, expectedExtensions);
        QCOMPARE(c.useDateFilter, dateFilter && !duplicate);
        if (dateFilter) {
            QCOMPARE(c.timeFrom, expectedFrom);
            QCOMPARE(c.timeTo, expectedTo);
            QCOMPARE(c.dateFrom, QDate::currentDate().addMonths(-1));
            QCOMPARE(c.dateTo, QDate::currentDate());
        } else {
            QVERIFY(!c.timeFrom.isValid());
            QVERIFY(!c.dateFrom.isValid());
        }
        QCOMPARE(c.maxDepth, expectedDepth);
        QCOMPARE(c.includeFolders, includeFolders && !duplicate);
        QStringList cleaned;
        for (const QString &root : roots) {
            const QString clean = QDir::cleanPath(root);
            if (!cleaned.contains(clean))
                cleaned.append(clean);
        }
        QCOMPARE(c.roots, cleaned);
        QCOMPARE(c.folderTargetMode, DirectChildren);
        QVERIFY(c.excludeSubfolders);
    }

    void chipsAddRemoveAndIgnoreRepeats()
    {
        SearchPanel panel;
        panel.addExtensions({QStringLiteral("..MP4"), QStringLiteral("mp4"), QStringLiteral("  "), QStringLiteral("...")});
        QCOMPARE(panel.chosenExtensions(), QStringList{QStringLiteral("mp4")});
        panel.addExtensions({QStringLiteral("ts")});
        QTRY_COMPARE(panel.findChildren<QPushButton *>(QStringLiteral("ChipButton")).size(), 2);
        QList<QPushButton *> chips = panel.findChildren<QPushButton *>(QStringLiteral("ChipButton"));
        QCOMPARE(chips.first()->text(), QStringLiteral("mp4  ✕"));
        chips.first()->click();
        QCOMPARE(panel.chosenExtensions(), QStringList{QStringLiteral("ts")});
        QTRY_COMPARE(panel.findChildren<QPushButton *>(QStringLiteral("ChipButton")).size(), 1);
    }

    void startAddsTypedExtensionsAndNeedsALocation()
    {
        SearchPanel panel;
        QSignalSpy start(&panel, &SearchPanel::searchStartRequested);
        searchPanelChild<QLineEdit>(panel, "SearchExtensionEdit")->setText(QStringLiteral("mkv"));
        panel.onStartSearch();
        QCOMPARE(start.count(), 0);
        QCOMPARE(panel.statusMessage(), QStringLiteral("検索場所を 1 つ以上追加してください。"));
        QCOMPARE(panel.chosenExtensions(), QStringList{QStringLiteral("mkv")});
        panel.addSearchRootPath(QStringLiteral("/srv"));
        panel.onStartSearch();
        QCOMPARE(start.count(), 1);
        QCOMPARE(start.at(0).at(0).value<SearchCriteria>().extensions, QStringList{QStringLiteral(".mkv")});
        // While running, neither start nor the buttons act.
        panel.setSearchRunning(true);
        panel.onStartSearch();
        QCOMPARE(start.count(), 1);
        QVERIFY(!searchPanelButton(panel, QStringLiteral("検索開始"))->isEnabled());
        QSignalSpy stop(&panel, &SearchPanel::searchStopRequested);
        searchPanelButton(panel, QStringLiteral("停止"))->click();
        QCOMPARE(stop.count(), 1);
        QCOMPARE(panel.statusMessage(), QStringLiteral("停止しています..."));
    }

    void duplicateModeAsksForTheChosenFinder()
    {
        SearchPanel panel;
        panel.addSearchRootPath(QStringLiteral("/srv"));
        searchPanelButton(panel, QStringLiteral("重複検索"))->click();
        QCOMPARE(panel.statusMessage(), QStringLiteral("重複検索モード: ファイル の重複を検索します。"));
        QVERIFY(searchPanelButton(panel, QStringLiteral("重複検索を開始")));
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("SearchCriteriaBox"))->isHidden());
        QSignalSpy files(&panel, &SearchPanel::duplicateSearchRequested);
        QSignalSpy folders(&panel, &SearchPanel::folderMergeRequested);
        panel.onStartSearch();
        QCOMPARE(files.count(), 1);
        QCOMPARE(panel.statusMessage(), QStringLiteral("ファイル重複検索ウィンドウを開きました。"));
        searchPanelChild<QRadioButton>(panel, "DuplicateFoldersRadio")->setChecked(true);
        QCOMPARE(panel.statusMessage(), QStringLiteral("重複検索モード: フォルダ の重複を検索します。"));
        panel.onStartSearch();
        QCOMPARE(folders.count(), 1);
        QCOMPARE(panel.statusMessage(), QStringLiteral("フォルダ重複検索を開始します。"));
        searchPanelButton(panel, QStringLiteral("検索"))->click();
        QVERIFY(!panel.isDuplicateMode());
        QCOMPARE(panel.statusMessage(), QStringLiteral("待機中"));
    }

    void dropsOfFilesAndFoldersAddTheirFolders()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("rec/sub"));
        const QString file = dir.filePath(QStringLiteral("rec/a.ts"));
        PelmoraTest::writeFile(file, "x");
        // A folder whose name is not valid UTF-8 comes through byte-exact.
        const QString odd = dir.path() + QLatin1Char('/') + NativePath::decode(QByteArray("\x83\x65\x83\x58\x83\x67", 6));
        QVERIFY(::mkdir(NativePath::encode(odd).constData(), 0755) == 0);

        SearchPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *list = panel.findChild<SearchLocationsListWidget *>(QStringLiteral("SearchLocationsList"));
        QVERIFY(list);
        {
            std::unique_ptr<QMimeData> probe(searchPanelUrls({file}));
            QCOMPARE(SearchLocationsListWidget::folderPathsFromMimeData(probe.get()),
                     QStringList{dir.filePath(QStringLiteral("rec"))});
        }
        QVERIFY(searchPanelDrop(list, searchPanelUrls({file, dir.filePath(QStringLiteral("rec/sub"))})));
        QCOMPARE(panel.searchRoots(),
                 (QStringList{dir.filePath(QStringLiteral("rec")), dir.filePath(QStringLiteral("rec/sub"))}));
        QCOMPARE(panel.statusMessage(), QStringLiteral("検索場所を 2 件追加しました。"));
        // The same folder again is listed once, but the status counts the drop.
        QVERIFY(searchPanelDrop(list, searchPanelUrls({dir.filePath(QStringLiteral("rec")), odd})));
        QCOMPARE(panel.searchRoots().size(), 3);
        QCOMPARE(panel.searchRoots().last(), odd);
        QCOMPARE(NativePath::encode(panel.searchRoots().last()), NativePath::encode(odd));
        QCOMPARE(panel.statusMessage(), QStringLiteral("検索場所を 2 件追加しました。"));
        // A drop that names nothing that exists is ignored.
        QVERIFY(!searchPanelDrop(list, searchPanelUrls({dir.filePath(QStringLiteral("gone"))})));
        QCOMPARE(panel.searchRoots().size(), 3);
        auto *web = new QMimeData;
        web->setUrls({QUrl(QStringLiteral("https://example.org/x"))});
        QVERIFY(!searchPanelDrop(list, web));
    }

    void clearingKeepsLocationsAndMode()
    {
        SearchPanel panel;
        panel.addSearchRootPath(QStringLiteral("/srv"));
        panel.setSearchText(QStringLiteral("x"));
        panel.addExtensions({QStringLiteral("mp4")});
        searchPanelChild<QCheckBox>(panel, "SearchDateFilter")->setChecked(true);
        searchPanelChild<QComboBox>(panel, "SearchDepth")->setCurrentIndex(0);
        panel.onClearCriteria();
        const SearchCriteria c = panel.collectCriteria();
        QVERIFY(c.text.isEmpty());
        QVERIFY(c.extensions.isEmpty());
        QVERIFY(!c.useDateFilter);
        QCOMPARE(c.maxDepth, -1);
        QCOMPARE(c.roots, QStringList{QStringLiteral("/srv")});
        QCOMPARE(searchPanelChild<ClockTimeEdit>(panel, "SearchTimeTo")->time(), QTime(23, 59));
    }

    void dateRangeStaysOrdered()
    {
        SearchPanel panel;
        auto *from = searchPanelChild<QDateEdit>(panel, "SearchDateFrom");
        auto *to = searchPanelChild<QDateEdit>(panel, "SearchDateTo");
        to->setDate(QDate(2024, 5, 1));
        from->setDate(QDate(2024, 6, 1));
        QCOMPARE(to->date(), QDate(2024, 6, 1));
        to->setDate(QDate(2024, 3, 1));
        QCOMPARE(from->date(), QDate(2024, 3, 1));
    }

    // The panel is open while the language changes: every text it shows,
    // the times in its time fields too, reads in the new language.
    void liveLanguageSwitch()
    {
        SearchPanel panel;
        panel.resize(420, 900);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *from = searchPanelChild<ClockTimeEdit>(panel, "SearchTimeFrom");
        auto *to = searchPanelChild<ClockTimeEdit>(panel, "SearchTimeTo");
        from->setTime(QTime(9, 5));
        to->setTime(QTime(21, 35));
        QCOMPARE(from->display()->text(), QStringLiteral("午前 09:05"));
        auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
        QTRY_COMPARE(from->display()->text(), QStringLiteral("09:05 AM"));
        QCOMPARE(to->display()->text(), QStringLiteral("09:35 PM"));
        QStringList texts = PelmoraTest::japaneseTextsIn(&panel);
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
        // The chosen times are kept, and read in Japanese again.
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
        QTRY_COMPARE(to->display()->text(), QStringLiteral("午後 09:35"));
        QCOMPARE(from->time(), QTime(9, 5));
    }
};

PELMORA_TEST_MAIN(TestSearchPanel)
#include "tst_searchpanel.moc"
