#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferReservationWorker.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QThread>
#include <QTimer>

// The progress window of a local copy, watched while a throttled copy runs:
// speed and elapsed time move, the end summary is printed once, nothing is
// named as being worked on after the end, and the window is not titled as a
// LAN transfer.

namespace {

constexpr int kFiles = 24;
constexpr int kFileSize = 256 * 1024;
constexpr unsigned long kPauseMs = 50;

QString labelText(QWidget *window, const char *name)
{
    const auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

class TestLocalProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void throttledCopyShowsItsProgress();
    void localWindowLayout();
};

void TestLocalProgressWindow::throttledCopyShowsItsProgress()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppSettingsStore::setValue(QStringLiteral("transfer/progressWindowShowDelayMs"), 0);
    TransferExecutionManager::setQuitFunctionForTesting([]() {});
    QList<TransferTask> tasks;
    for (int i = 0; i < kFiles; ++i) {
        const QString source = dir.path() + QStringLiteral("/src/f%1.bin").arg(i);
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
        QVERIFY(PelmoraTest::writeFile(source, QByteArray(kFileSize, char('a' + i % 26))));
        TransferTask task;
        task.sourcePath = source;
        task.destinationPath = dir.path() + QStringLiteral("/dst/f%1.bin").arg(i);
        task.operationType = QStringLiteral("Copy");
        task.size = kFileSize;
        task.modifiedTime = QFileInfo(source).lastModified();
        tasks.append(task);
    }
    // Each file waits a little once read: a slow disk, four times slower for
    // the second half of the files, so the shown speed must change (a steady
    // rate may rightly show one figure throughout).
    TransferExecutionManager::setWorkerPreparationForTesting([](TransferReservationWorker *worker) {
        worker->setAfterReadHookForTesting([](const QString &path) {
            const bool secondHalf = QFileInfo(path).baseName().mid(1).toInt() >= kFiles / 2;
            QThread::msleep(secondHalf ? 4 * kPauseMs : kPauseMs);
        });
    });
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    QSignalSpy finished(manager, &TransferExecutionManager::transferFinished);
    manager->startTasks(tasks, TransferPostAction::None, nullptr);
    manager->revealProgressWindowForUser();
    QPointer<TransferProgressWindow> window = manager->progressWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("転送進捗 - Pelmora"));
    QCOMPARE(window->findChild<QGroupBox *>(QStringLiteral("TransferFiguresGroup"))->title(), QStringLiteral("転送"));

    QSet<QString> speeds;
    QSet<QString> elapsed;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&]() {
        if (!window)
            return;
        speeds.insert(labelText(window, "TransferProgressSpeedLabel"));
        elapsed.insert(labelText(window, "TransferProgressElapsedLabel"));
    });
    watch.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    watch.stop();
    TransferExecutionManager::setWorkerPreparationForTesting({});
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QVERIFY(window);

    speeds.remove(QStringLiteral("転送速度: -"));
    elapsed.remove(QStringLiteral("経過時間: -"));
    QVERIFY2(speeds.size() >= 2, qPrintable(QStringList(speeds.values()).join(QLatin1Char('|'))));
    QVERIFY2(elapsed.size() >= 2, qPrintable(QStringList(elapsed.values()).join(QLatin1Char('|'))));

    QTRY_VERIFY(!manager->isRunning());
    const auto *log = window->findChild<QPlainTextEdit *>(QStringLiteral("TransferProgressLog"));
    QVERIFY(log);
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("成功: %1").arg(kFiles)));
    QCOMPARE(log->toPlainText().count(QStringLiteral("成功: ")), 1);
    QCOMPARE(labelText(window, "TransferProgressFileName"), QStringLiteral("-"));
    QCOMPARE(window->windowTitle(), QStringLiteral("転送進捗 - Pelmora"));
    window->dismissWithoutQuitting();
    QTRY_VERIFY(!manager->progressWindow());
    TransferExecutionManager::setQuitFunctionForTesting({});
}

void TestLocalProgressWindow::localWindowLayout()
{
    for (const bool lan : {false, true}) {
        const QStringList problems = PelmoraTest::auditInLanguages(
            [lan]() {
                auto window = std::make_unique<TransferProgressWindow>();
                if (lan)
                    window->setParticipantRole(TransferWindowRole::Sender);
                window->resetForRun(3, 3 * 1024 * 1024);
                ProgressInfo info;
                info.fileName = QStringLiteral("f1.bin");
                info.state = 2;
                info.statusText = QStringLiteral("コピー中");
                info.fileProgressText = QStringLiteral("40%");
                info.filePercent = 40;
                info.overallPercent = 30;
                info.overallText = QStringLiteral("1.00 MiB / 3.00 MiB  30%");
                info.speedBytesPerSecond = 5.5 * 1024 * 1024;
                info.etaText = QStringLiteral("約 1 秒");
                info.elapsedMs = 4200;
                window->resize(1366 * 2 / 3, 560);
                window->show();
                window->applyProgress(info);
                return std::unique_ptr<QWidget>(window.release());
            },
            {}, {QStringLiteral("ja"), QStringLiteral("en")},
            lan ? QStringLiteral("progress-lan") : QStringLiteral("progress-local"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
    // The local window's texts in English.
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    TransferProgressWindow window;
    window.resetForRun(1, 1);
    const QString title = window.windowTitle();
    const QString group = window.findChild<QGroupBox *>(QStringLiteral("TransferFiguresGroup"))->title();
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    QVERIFY2(!title.contains(QStringLiteral("LAN")) && !title.contains(QStringLiteral("転送")), qPrintable(title));
    QVERIFY2(!group.contains(QStringLiteral("LAN")) && group != QStringLiteral("転送"), qPrintable(group));
}

PELMORA_TEST_MAIN(TestLocalProgressWindow)
#include "tst_localprogresswindow.moc"
