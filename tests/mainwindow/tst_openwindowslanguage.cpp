#include "TestSupport.h"

#include "LanguageAudit.h"
#include "LayoutAudit.h"
#include "app/UiLanguage.h"
#include "archive/ArchiveProgressDialog.h"
#include "collection/CollectionStatusWindow.h"
#include "dialogs/FolderSortReservationDialog.h"
#include "dialogs/SortConfirmationDialog.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanDeviceDiscoveryDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanPeerEditDialog.h"
#include "lan/ui/LanReceiveConfirmDialog.h"
#include "lan/ui/LanSendDialog.h"
#include "lan/ui/LanShareEditDialog.h"
#include "mainwindow/HelpDialog.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferStallDialog.h"
#include "panels/RenameDialog.h"
#include "ruleeditor/FileNameCandidatePickerDialog.h"
#include "ruleeditor/SortRuleDuplicateCheckDialog.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"
#include "search/DuplicateSearchWindow.h"
#include "search/FolderDuplicateSearchWindow.h"
#include "search/TimePickerPopup.h"
#include "settings/SettingsDialog.h"
#include "sortrules/SortRuleRepository.h"
#include "tools/BatchRenameWindow.h"
#include "tools/FolderManualDistributeDialog.h"
#include "tools/FolderMergeDialog.h"
#include "update/ManualUpdateDialog.h"
#include "update/UpdateDialog.h"
#include "update/UpdateProgressDialog.h"
#include "watch/WatchStatusWindow.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using OpenWindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Rule windows read the rules of one repository the test keeps.
SortRuleRepository *openWindowsRepository()
{
    static SortRuleRepository *repository = new SortRuleRepository(qApp);
    return repository;
}

UpdateReleaseInfo openWindowsRelease()
{
    UpdateReleaseInfo release;
    release.version = QVersionNumber(9, 1, 0);
    release.tagName = QStringLiteral("v9.1.0");
    release.name = QStringLiteral("Pelmora 9.1.0");
    release.body = QStringLiteral("Fixes.");
    release.htmlUrl = QUrl(QStringLiteral("https://example.invalid/releases/v9.1.0"));
    return release;
}

template<typename W, typename... Args>
OpenWindowFactory openWindowsMake(Args... args)
{
    return [=]() -> std::unique_ptr<QWidget> { return std::make_unique<W>(args...); };
}

// What the open window shows that a fresh one does not ("+ ...") and the
// other way round ("- ..."). A named field a fresh window leaves empty until
// its data arrives (a status line) may be filled in the one that stayed
// open; that is no text of the language and is let through.
QString openWindowsDifference(const QStringList &shown, const QStringList &fresh)
{
    QStringList emptyInFresh;
    for (const QString &entry : fresh) {
        if (entry.endsWith(QStringLiteral(": ")) && entry.contains(QLatin1Char('#')))
            emptyInFresh << entry;
    }
    QStringList extra = shown;
    QStringList missing = fresh;
    for (const QString &entry : shown)
        missing.removeOne(entry);
    for (const QString &entry : fresh)
        extra.removeOne(entry);
    extra.removeIf([&](const QString &entry) {
        return std::any_of(emptyInFresh.cbegin(), emptyInFresh.cend(),
                           [&](const QString &empty) { return entry.startsWith(empty); });
    });
    missing.removeIf([&](const QString &entry) { return emptyInFresh.contains(entry); });
    QStringList lines;
    for (const QString &entry : std::as_const(extra))
        lines << QStringLiteral("+ ") + entry;
    for (const QString &entry : std::as_const(missing))
        lines << QStringLiteral("- ") + entry;
    return lines.join(QLatin1Char('\n'));
}

std::unique_ptr<QWidget> openWindowsShow(const OpenWindowFactory &build)
{
    std::unique_ptr<QWidget> window = build();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QCoreApplication::processEvents();
    return window;
}

} // namespace

Q_DECLARE_METATYPE(OpenWindowFactory)

// Every separate window reads in the chosen language when it is built, and
// an open one follows a switch at run time to the very texts a fresh one
// shows, both ways, without a restart.
class TestOpenWindowsLanguage : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;

private slots:
    void cleanup() { PelmoraTest::switchLanguage(QStringLiteral("ja")); }

    void windows_data()
    {
        QTest::addColumn<OpenWindowFactory>("build");
        const QString root = m_root.path();
        QDir().mkpath(root + QStringLiteral("/a"));
        FolderMergeGroup group{root, QStringLiteral("a"), QStringLiteral("a"), {root + QStringLiteral("/a")}};
        QTest::newRow("settings") << openWindowsMake<SettingsDialog>();
        QTest::newRow("rule editor") << OpenWindowFactory([] {
            return std::make_unique<SortRuleSettingsDialog>(openWindowsRepository(), nullptr, QString(), QString());
        });
        QTest::newRow("subfolder dictionary") << OpenWindowFactory(
            [] { return std::make_unique<SubfolderDictionaryDialog>(openWindowsRepository()); });
        QTest::newRow("file name candidates") << OpenWindowFactory(
            [] { return std::make_unique<FileNameCandidatePickerDialog>(openWindowsRepository()); });
        QTest::newRow("rule duplicates") << openWindowsMake<SortRuleDuplicateCheckDialog>(SortRuleSet());
        QTest::newRow("duplicate search") << openWindowsMake<DuplicateSearchWindow>();
        QTest::newRow("folder duplicate search") << openWindowsMake<FolderDuplicateSearchWindow>();
        QTest::newRow("batch rename") << openWindowsMake<BatchRenameWindow>();
        QTest::newRow("manual distribute") << openWindowsMake<FolderManualDistributeDialog>(root, QStringList{QStringLiteral("a")});
        QTest::newRow("folder merge") << openWindowsMake<FolderMergeDialog>(QList<FolderMergeGroup>{group});
        QTest::newRow("lan connect") << openWindowsMake<LanConnectDialog>();
        QTest::newRow("lan discovery") << openWindowsMake<LanDeviceDiscoveryDialog>();
        QTest::newRow("lan pairing") << openWindowsMake<LanPairingDialog>();
        QTest::newRow("lan peer") << openWindowsMake<LanPeerEditDialog>();
        QTest::newRow("lan receive") << openWindowsMake<LanReceiveConfirmDialog>();
        QTest::newRow("lan send") << openWindowsMake<LanSendDialog>(QList<LanPeerInfo>());
        QTest::newRow("lan share") << openWindowsMake<LanShareEditDialog>();
        QTest::newRow("watch status") << OpenWindowFactory(
            [] { return std::make_unique<WatchStatusWindow>(nullptr, nullptr); });
        QTest::newRow("collection status") << OpenWindowFactory(
            [] { return std::make_unique<CollectionStatusWindow>(nullptr); });
        QTest::newRow("transfer progress") << openWindowsMake<TransferProgressWindow>();
        QTest::newRow("transfer stall") << openWindowsMake<TransferStallDialog>();
        QTest::newRow("archive progress") << OpenWindowFactory(
            [] { return std::make_unique<ArchiveProgressDialog>(nullptr, QStringLiteral("x.zip")); });
        QTest::newRow("help") << openWindowsMake<HelpDialog>();
        QTest::newRow("update") << OpenWindowFactory(
            [] { return std::make_unique<UpdateDialog>(openWindowsRelease(), QStringLiteral("1.0.0"), true); });
        QTest::newRow("manual update") << OpenWindowFactory(
            [] { return std::make_unique<ManualUpdateDialog>(openWindowsRelease()); });
        QTest::newRow("update progress") << openWindowsMake<UpdateProgressDialog>(QStringLiteral("9.1.0"));
        QTest::newRow("sort reservation") << openWindowsMake<FolderSortReservationDialog>(
            3, root, TransferOperation::Copy);
        QTest::newRow("sort confirmation") << openWindowsMake<SortConfirmationDialog>(QList<TransferTask>());
        QTest::newRow("rename") << openWindowsMake<RenameDialog>(RenameDialog::Rename);
        QTest::newRow("new folder") << openWindowsMake<RenameDialog>(RenameDialog::NewFolder);
        QTest::newRow("time picker") << openWindowsMake<TimePickerPopup>();
    }

    // Built in English a window shows no Japanese; built in Japanese none
    // of Qt's English button texts.
    void windows()
    {
        QFETCH(OpenWindowFactory, build);
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
        auto english = openWindowsShow(build);
        QVERIFY(english);
        const QStringList japanese = PelmoraTest::japaneseTextsIn(english.get());
        QVERIFY2(japanese.isEmpty(), qPrintable(japanese.join(QLatin1Char('\n'))));
        english.reset();

        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
        auto window = openWindowsShow(build);
        QVERIFY(window);
        const QStringList qtEnglish = PelmoraTest::qtEnglishButtonsIn(window.get());
        QVERIFY2(qtEnglish.isEmpty(), qPrintable(qtEnglish.join(QLatin1Char('\n'))));
    }

    void switchWhileOpen_data() { windows_data(); }

    // The window stays open through ja → en → ja and shows what a window
    // built in each language shows.
    void switchWhileOpen()
    {
        QFETCH(OpenWindowFactory, build);
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
        QStringList freshEnglish;
        {
            auto english = openWindowsShow(build);
            QVERIFY(english);
            freshEnglish = PelmoraTest::readableTexts(english.get());
        }
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
        auto window = openWindowsShow(build);
        QVERIFY(window);
        const QStringList freshJapanese = PelmoraTest::readableTexts(window.get());

        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
        QTRY_VERIFY2_WITH_TIMEOUT(PelmoraTest::japaneseTextsIn(window.get()).isEmpty(),
                                  qPrintable(PelmoraTest::japaneseTextsIn(window.get()).join(QLatin1Char('\n'))), 20000);
        const auto gapTo = [&window](const QStringList &fresh) {
            return openWindowsDifference(PelmoraTest::readableTexts(window.get()), fresh);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(gapTo(freshEnglish).isEmpty(), qPrintable(gapTo(freshEnglish)), 20000);

        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
        QTRY_VERIFY_WITH_TIMEOUT(PelmoraTest::qtEnglishButtonsIn(window.get()).isEmpty(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(gapTo(freshJapanese).isEmpty(), qPrintable(gapTo(freshJapanese)), 20000);
    }
};

PELMORA_TEST_MAIN(TestOpenWindowsLanguage)
#include "tst_openwindowslanguage.moc"
