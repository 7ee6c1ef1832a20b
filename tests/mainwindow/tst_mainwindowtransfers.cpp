#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>

#include <memory>

namespace {
void storeTransferSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> transferWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

QStringList logLines(MainWindow *window)
{
    // The updater's start-up line is not the transfer's.
    QStringList lines = window->logView()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("[UPDATE] ")); });
    return lines;
}

bool waitTransferRunsIdle()
{
    return QTest::qWaitFor(
        []() {
            const TransferExecutionManager *m = TransferExecutionManager::instance();
            return !m->isRunning() && !m->isPlanning();
        },
        20000);
}

// A source folder with files and a sub-folder, and an empty target folder.
struct TransferTree
{
    QTemporaryDir root;
    QString source() const { return root.filePath(QStringLiteral("source")); }
    QString target() const { return root.filePath(QStringLiteral("target")); }
    QString sourceFile(int i) const { return source() + QStringLiteral("/file%1.ts").arg(i); }
    explicit TransferTree(int files = 2)
    {
        QDir(root.path()).mkpath(QStringLiteral("source/sub/inner"));
        QDir(root.path()).mkpath(QStringLiteral("target"));
        for (int i = 0; i < files; ++i)
            PelmoraTest::writeFile(sourceFile(i), QByteArray(100 + i, 'x'));
    }
    QStringList sources(int n) const
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << sourceFile(i);
        return out;
    }
};
} // namespace

class TestMainWindowTransfers : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        storeTransferSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        storeTransferSetting(QStringLiteral("startup/panelCount"), 1);
        storeTransferSetting(QStringLiteral("operation/nameConflictPolicy"), QStringLiteral("ask-overwrite"));
        // No update check at start-up: its log line would count in the log.
        storeTransferSetting(QStringLiteral("update/checkOnStartup"), false);
        FilePanelFileOperations::clearClipboardState();
        QVERIFY(waitTransferRunsIdle());
    }

    void pasteCopiesThroughTheTransferThread()
    {
        TransferTree tree;
        auto window = transferWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.target());
        QTRY_COMPARE(main->currentPath(), tree.target());
        FilePanelFileOperations::setClipboardData(tree.sources(2), QStringLiteral("copy"), nullptr);
        window->findChild<QAction *>(QStringLiteral("file.paste"))->trigger();
        QTRY_VERIFY(QFileInfo::exists(tree.target() + QStringLiteral("/file1.ts")));
        QVERIFY(waitTransferRunsIdle());
        QVERIFY(QFileInfo::exists(tree.sourceFile(0)));
        const QStringList lines = logLines(window.get());
        QCOMPARE(lines.value(0), QStringLiteral("--- 直接コピーを開始 (2 件) ---"));
        QCOMPARE(lines.value(1), QStringLiteral("転送先: %1").arg(tree.target()));
        QCOMPARE(lines.value(2), QStringLiteral("  予定: %1").arg(tree.sourceFile(0)));
        QCOMPARE(lines.value(3), QStringLiteral("  予定: %1").arg(tree.sourceFile(1)));
        QTRY_COMPARE(main->itemCount(), 2);
    }

    void cutAndPasteMovesAndClearsTheCutState()
    {
        TransferTree tree;
        auto window = transferWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.target());
        QTRY_COMPARE(main->currentPath(), tree.target());
        FilePanelFileOperations::setClipboardData(tree.sources(2), QStringLiteral("cut"), main);
        window->findChild<QAction *>(QStringLiteral("file.paste"))->trigger();
        QTRY_VERIFY(!QFileInfo::exists(tree.sourceFile(1)));
        QVERIFY(waitTransferRunsIdle());
        QVERIFY(QFileInfo::exists(tree.target() + QStringLiteral("/file0.ts")));
        QTRY_VERIFY(!FilePanelFileOperations::hasStoredState());
        QVERIFY(logLines(window.get()).value(0).startsWith(QStringLiteral("--- 直接移動を開始 (2 件) ---")));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("log");

        QTest::newRow("missing target") << QStringLiteral("missing") << QStringLiteral("転送先フォルダが存在しません。")
                                        << QStringLiteral("転送先フォルダが存在しません: %TARGET%");
        QTest::newRow("all sources vanished") << QStringLiteral("vanished") << QStringLiteral("転送対象がありません。")
                                              << QStringLiteral("転送対象がありません（存在しないパスをスキップ）。");
        QTest::newRow("target is the source folder")
            << QStringLiteral("same") << QStringLiteral("同一パスにはコピーできません: %SUB%")
            << QStringLiteral("同一パスにはコピーできません: %SUB%");
        QTest::newRow("target inside the source folder")
            << QStringLiteral("inside") << QStringLiteral("フォルダを自身の配下へコピーできません: %SUB%")
            << QStringLiteral("フォルダを自身の配下へコピーできません: %SUB%");
        QTest::newRow("another transfer runs") << QStringLiteral("busy") << QStringLiteral("転送が既に実行中です。")
                                               << QStringLiteral("転送を開始できません（別の転送が実行中）。");
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, log);
        TransferTree tree(3);
        auto window = transferWindow();
        QVERIFY(window);
        const QString sub = tree.source() + QStringLiteral("/sub");
        QString target = tree.target();
        QStringList sources = tree.sources(1);
        if (kind == QLatin1String("missing")) {
            target = tree.root.filePath(QStringLiteral("gone"));
        } else if (kind == QLatin1String("vanished")) {
            sources = {tree.root.filePath(QStringLiteral("nothing-here.ts"))};
        } else if (kind == QLatin1String("same")) {
            sources = {sub};
            target = sub;
        } else if (kind == QLatin1String("inside")) {
            sources = {sub};
            target = sub + QStringLiteral("/inner");
        } else if (kind == QLatin1String("busy")) {
            window->startDirectFileTransfer(tree.sources(3), tree.target(), TransferOperation::Copy, nullptr, false,
                                            false);
            QVERIFY(TransferExecutionManager::instance()->isRunning());
            window->clearApplicationLog();
            target = tree.root.path();
        }
        status.replace(QStringLiteral("%SUB%"), sub);
        log.replace(QStringLiteral("%SUB%"), sub).replace(QStringLiteral("%TARGET%"), target);
        window->startDirectFileTransfer(sources, target, TransferOperation::Copy, nullptr, false, false);
        QCOMPARE(window->statusBar()->currentMessage(), status);
        QCOMPARE(logLines(window.get()).value(0), log);
        if (kind != QLatin1String("busy"))
            QVERIFY(!TransferExecutionManager::instance()->isRunning());
        QVERIFY(waitTransferRunsIdle());
        QVERIFY(!QFileInfo::exists(tree.root.filePath(QStringLiteral("file0.ts"))));
    }

    void declinedOverwriteStartsNothing()
    {
        TransferTree tree;
        PelmoraTest::writeFile(tree.target() + QStringLiteral("/file0.ts"), "old");
        auto window = transferWindow();
        QVERIFY(window);
        bool answered = false;
        QTimer::singleShot(0, window.get(), [&answered]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (QAbstractButton *no = box->button(QMessageBox::No)) {
                answered = true;
                no->click();
            }
        });
        window->startDirectFileTransfer(tree.sources(1), tree.target(), TransferOperation::Copy, nullptr, false,
                                        false);
        QVERIFY(answered);
        QCOMPARE(logLines(window.get()), QStringList{QStringLiteral("転送がキャンセルされました（上書き確認）。")});
        QVERIFY(!TransferExecutionManager::instance()->isRunning());
        QCOMPARE(PelmoraTest::readFile(tree.target() + QStringLiteral("/file0.ts")), QByteArray("old"));
    }

    void confirmedOverwriteReplaces()
    {
        TransferTree tree;
        PelmoraTest::writeFile(tree.target() + QStringLiteral("/file0.ts"), "old");
        auto window = transferWindow();
        QVERIFY(window);
        QTimer::singleShot(0, window.get(), []() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
            }
        });
        window->startDirectFileTransfer(tree.sources(1), tree.target(), TransferOperation::Copy, nullptr, false,
                                        false);
        QVERIFY(waitTransferRunsIdle());
        QTRY_COMPARE(PelmoraTest::readFile(tree.target() + QStringLiteral("/file0.ts")), QByteArray(100, 'x'));
    }

    void startLogListsEightTasks_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("more");
        QTest::newRow("eight tasks") << 8 << QString();
        QTest::newRow("nine tasks") << 9 << QStringLiteral("  ...他 1 件");
    }
    void startLogListsEightTasks()
    {
        QFETCH(int, files);
        QFETCH(QString, more);
        TransferTree tree(files);
        auto window = transferWindow();
        QVERIFY(window);
        window->startDirectFileTransfer(tree.sources(files), tree.target(), TransferOperation::Copy, nullptr, false,
                                        false);
        QVERIFY(waitTransferRunsIdle());
        const QStringList lines = logLines(window.get());
        int planned = 0;
        for (const QString &line : lines)
            planned += line.startsWith(QStringLiteral("  予定: ")) ? 1 : 0;
        QCOMPARE(planned, 8);
        QCOMPARE(lines.contains(QStringLiteral("  ...他 1 件")), !more.isEmpty());
        QCOMPARE(lines.value(0), QStringLiteral("--- 直接コピーを開始 (%1 件) ---").arg(files));
    }

    void dropThatMovesKeepsTheClipboardState()
    {
        TransferTree tree;
        auto window = transferWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.target());
        QTRY_COMPARE(main->currentPath(), tree.target());
        const QString copied = tree.root.filePath(QStringLiteral("copied-elsewhere.ts"));
        PelmoraTest::writeFile(copied, "c");
        FilePanelFileOperations::setClipboardData({copied}, QStringLiteral("copy"), nullptr);
        emit main->fileTransferRequested(tree.sources(1), tree.target(), TransferOperation::Move, false);
        QTRY_VERIFY(QFileInfo::exists(tree.target() + QStringLiteral("/file0.ts")));
        QVERIFY(waitTransferRunsIdle());
        QVERIFY(!QFileInfo::exists(tree.sourceFile(0)));
        QCOMPARE(FilePanelFileOperations::clipboardPaths(), QStringList{copied});
    }

    void affectedPanelsAreRefreshed()
    {
        TransferTree tree;
        auto window = transferWindow();
        QVERIFY(window);
        FilePanelManager *manager = window->panelManager();
        FilePanel *first = manager->mainPanel();
        FilePanel *second = manager->addSubPanel();
        FilePanel *unrelated = manager->addSubPanel();
        FilePanel *parent = manager->addSubPanel();
        first->navigateTo(tree.target());
        second->navigateTo(tree.target());
        unrelated->navigateTo(tree.source() + QStringLiteral("/sub"));
        parent->navigateTo(tree.root.path());
        QTRY_COMPARE(parent->currentPath(), tree.root.path());
        QTRY_COMPARE(unrelated->currentPath(), tree.source() + QStringLiteral("/sub"));
        QTest::qWait(0);
        const auto pending = [](FilePanel *panel) {
            auto *timer = panel->findChild<QTimer *>(QStringLiteral("RefreshTimer"));
            return timer && timer->isActive();
        };
        QTRY_VERIFY(!pending(first) && !pending(second) && !pending(unrelated) && !pending(parent));
        // A folder moved into the target: the panels on the target and the one
        // on the folder that held it refresh, the others do not.
        window->refreshPanelsForPaths({tree.target(), tree.source()}, false);
        QVERIFY(pending(first));
        QVERIFY(pending(second));
        QVERIFY(pending(parent));
        QVERIFY(!pending(unrelated));
    }

    void emergencyStopIsEnabled()
    {
        auto window = transferWindow();
        QVERIFY(window);
        QAction *stop = window->findChild<QAction *>(QStringLiteral("transfer.emergencyStop"));
        QVERIFY(stop);
        QVERIFY(stop->isEnabled());
        stop->trigger(); // nothing runs: nothing happens
        QVERIFY(!TransferExecutionManager::instance()->isRunning());
    }
};

PELMORA_TEST_MAIN(TestMainWindowTransfers)
#include "tst_mainwindowtransfers.moc"
