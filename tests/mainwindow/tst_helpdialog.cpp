#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/HelpContentProvider.h"
#include "mainwindow/HelpDialog.h"
#include "mainwindow/MainWindow.h"
#include "settings/AppShortcutManager.h"

#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QListWidget>
#include <QSet>
#include <QTextBrowser>

#include <memory>

namespace {
void putHelpSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

QStringList listedTitles(const HelpDialog *dialog)
{
    QStringList titles;
    for (int i = 0; i < dialog->topicList()->count(); ++i)
        titles << dialog->topicList()->item(i)->text();
    return titles;
}

void closeSharedHelp()
{
    if (HelpDialog *dialog = HelpDialog::sharedInstance())
        dialog->close();
    QTRY_VERIFY(!HelpDialog::sharedInstance());
}
} // namespace

class TestHelpDialog : public QObject
{
    Q_OBJECT
private slots:
    void init() { putHelpSetting(QStringLiteral("startup/language"), QStringLiteral("ja")); }
    void cleanup()
    {
        closeSharedHelp();
        putHelpSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    }

    void topicsInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("ja") << QStringLiteral("ja") << QStringLiteral("画面の見方")
                            << QStringLiteral("自動振り分け：トラブルシューティング");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("The screen")
                            << QStringLiteral("Auto Sort: Troubleshooting");
        QTest::newRow("EN is not English") << QStringLiteral("EN") << QStringLiteral("画面の見方")
                                           << QStringLiteral("自動振り分け：トラブルシューティング");
    }

    void topicsInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, first);
        QFETCH(QString, last);
        putHelpSetting(QStringLiteral("startup/language"), language);
        const QList<HelpContentProvider::Topic> topics = HelpContentProvider::topics();
        // Eight topics of the help's own, then the twelve auto-sort chapters.
        QCOMPARE(topics.size(), 20);
        QCOMPARE(topics.first().title, first);
        QCOMPARE(topics.at(7).title, language == QStringLiteral("en") ? QStringLiteral("Settings and shortcuts")
                                                                      : QStringLiteral("設定とショートカット"));
        QCOMPARE(topics.last().title, last);
        QSet<QString> titles;
        for (int i = 0; i < topics.size(); ++i) {
            const HelpContentProvider::Topic &topic = topics.at(i);
            titles.insert(topic.title);
            QVERIFY(topic.html.startsWith(QStringLiteral("<body style=\"font-family:'Segoe UI'")));
            // The recorder chapters quote TVRock's "%1" macro on purpose.
            if (i < 8)
                QVERIFY(!topic.html.contains(QStringLiteral("%1")));
        }
        QCOMPARE(titles.size(), 20);
    }

    void quotesCurrentKeysEscaped()
    {
        AppShortcutManager &shortcuts = AppShortcutManager::instance();
        shortcuts.registerBuiltinDefinitions();
        shortcuts.loadFromSettings();
        const QKeySequence before = shortcuts.sequenceFor(QStringLiteral("file.copy"));
        shortcuts.setUserSequence(QStringLiteral("file.copy"), QKeySequence(QStringLiteral("Ctrl+<")));
        shortcuts.saveToSettings();
        putHelpSetting(QStringLiteral("operation/nameConflictPolicy"), QStringLiteral("skip"));
        const QList<HelpContentProvider::Topic> topics = HelpContentProvider::topics();
        QVERIFY2(topics.at(2).html.contains(QStringLiteral("Ctrl+&lt;")), qPrintable(topics.at(2).html));
        QVERIFY(topics.at(7).html.contains(QStringLiteral("Ctrl+&lt;")));
        QVERIFY(!topics.at(7).html.contains(QStringLiteral("Ctrl+<")));
        QVERIFY(topics.at(2).html.contains(QStringLiteral("スキップ")));
        QVERIFY(topics.at(3).html.contains(QStringLiteral("スキップ")));
        shortcuts.setUserSequence(QStringLiteral("file.copy"), before);
        shortcuts.saveToSettings();
        putHelpSetting(QStringLiteral("operation/nameConflictPolicy"), QStringLiteral("ask-overwrite"));
    }

    void filterAndSelection()
    {
        HelpDialog::openTopic(nullptr);
        HelpDialog *dialog = HelpDialog::sharedInstance();
        QVERIFY(dialog);
        QCOMPARE(dialog->topicList()->count(), 20);
        QCOMPARE(dialog->topicList()->currentRow(), 0);

        dialog->filterField()->setText(QStringLiteral("lan"));
        const QStringList lower = listedTitles(dialog);
        dialog->filterField()->setText(QStringLiteral("LAN"));
        QCOMPARE(listedTitles(dialog), lower);
        QVERIFY(lower.contains(QStringLiteral("検索・圧縮・LAN転送")));
        // A word only in a body keeps its topic.
        dialog->filterField()->setText(QStringLiteral("ペアリングコード"));
        QCOMPARE(listedTitles(dialog), QStringList{QStringLiteral("検索・圧縮・LAN転送")});
        dialog->filterField()->setText(QStringLiteral("   "));
        QCOMPARE(dialog->topicList()->count(), 20);
        dialog->filterField()->setText(QStringLiteral("zzzz-nothing"));
        QCOMPARE(dialog->topicList()->count(), 0);
        QVERIFY(dialog->topicView()->toPlainText().contains(QStringLiteral("該当するヘルプ項目がありません。")));
        dialog->filterField()->clear();
        QCOMPARE(dialog->topicList()->currentRow(), 0);

        HelpDialog::openTopic(nullptr, QStringLiteral("困ったとき"));
        QCOMPARE(HelpDialog::sharedInstance(), dialog);
        QCOMPARE(dialog->topicList()->currentItem()->text(), QStringLiteral("困ったとき"));
        // Narrowing keeps the shown topic while it matches.
        dialog->filterField()->setText(QStringLiteral("7-Zip"));
        QCOMPARE(dialog->topicList()->currentItem()->text(), QStringLiteral("困ったとき"));
        // No match: the filter is cleared and the selection kept.
        HelpDialog::openTopic(nullptr, QStringLiteral("no such topic"));
        QCOMPARE(dialog->filterField()->text(), QString());
        QCOMPARE(dialog->topicList()->currentItem()->text(), QStringLiteral("困ったとき"));
        // Part of a title.
        HelpDialog::openTopic(nullptr, QStringLiteral("ショートカット"));
        QCOMPARE(dialog->topicList()->currentItem()->text(), QStringLiteral("設定とショートカット"));
        QCOMPARE(HelpDialog::plainTextFromHtml(QStringLiteral("<p>a  <b>b</b>\n&gt;</p>")), QStringLiteral("a b &gt;"));
    }

    void oneWindowWithItsSizeSaved()
    {
        HelpDialog::openTopic(nullptr);
        QPointer<HelpDialog> dialog = HelpDialog::sharedInstance();
        QVERIFY(dialog);
        QVERIFY(!dialog->isModal());
        QVERIFY(!dialog->parentWidget());
        dialog->resize(700, 500);
        dialog->close();
        QTRY_VERIFY(!dialog);
        QCOMPARE(AppSettingsStore::value(QStringLiteral("windowSize/HelpDialog")).toSize(), QSize(700, 500));
        HelpDialog::openTopic(nullptr);
        QCOMPARE(HelpDialog::sharedInstance()->size(), QSize(700, 500));

        // Opened from a modal dialog it belongs to that dialog.
        closeSharedHelp();
        QDialog modal;
        modal.setModal(true);
        modal.show();
        HelpDialog::openTopic(&modal);
        QCOMPARE(HelpDialog::sharedInstance()->parentWidget(), &modal);
        closeSharedHelp();

        // A new window after a language change speaks the new language.
        putHelpSetting(QStringLiteral("startup/language"), QStringLiteral("en"));
        HelpDialog::openTopic(nullptr);
        QCOMPARE(HelpDialog::sharedInstance()->topicList()->item(0)->text(), QStringLiteral("The screen"));
    }

    // The help menu's entry (the command "app.help") opens the one shared
    // window, first at its first topic.
    void openedFromTheMainWindow()
    {
        MainWindow window;
        QAction *entry = nullptr;
        for (QAction *menu : window.menuBar()->actions()) {
            if (menu->text() != QStringLiteral("ヘルプ"))
                continue;
            for (QAction *action : menu->menu()->actions()) {
                if (action->text() == QStringLiteral("ヘルプガイド..."))
                    entry = action;
            }
        }
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        entry->trigger();
        HelpDialog *dialog = HelpDialog::sharedInstance();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->topicList()->currentRow(), 0);
        dialog->topicList()->setCurrentRow(2);
        entry->trigger(); // again: the same window, still at the topic the user chose
        QCOMPARE(HelpDialog::sharedInstance(), dialog);
        QCOMPARE(dialog->topicList()->currentRow(), 2);
    }

    void passesTheLayoutAudit()
    {
        const QStringList problems = PelmoraTest::auditInLanguages(
            []() {
                auto dialog = std::make_unique<HelpDialog>();
                dialog->setAttribute(Qt::WA_DeleteOnClose, false);
                dialog->show();
                return dialog;
            },
            {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("help-dialog"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

PELMORA_TEST_MAIN(TestHelpDialog)
#include "tst_helpdialog.moc"
