#include "TestSupport.h"

#include "LayoutAudit.h"

#include "dialogs/TransferRecoveryPrompt.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/FileEndpointId.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

#include <memory>

// A run killed after its last file had arrived but before its journal was
// removed leaves a journal with nothing left to do. "転送予約へ復元" then
// removes the journal and says once that the run had finished, so the next
// start asks nothing; a journal with work left is restored as before.

namespace {

// Answers the start-up question with "転送予約へ復元" and the note that the
// run had finished with OK, counting each.
class FinishedRunAnswerer : public QObject
{
public:
    FinishedRunAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    int prompts = 0;
    int notes = 0;
    QString noteTitle;
    QString noteText;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        if (auto *prompt = qobject_cast<TransferRecoveryPrompt *>(box)) {
            ++prompts;
            for (QAbstractButton *button : prompt->buttons()) {
                if (button->text() == QStringLiteral("転送予約へ復元"))
                    button->click();
            }
            return;
        }
        if (box->objectName() == QLatin1String("TransferRecoveryFinishedNote")) {
            ++notes;
            noteTitle = box->windowTitle();
            noteText = box->text();
        }
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

} // namespace

class TestFinishedRunRecovery : public QObject
{
    Q_OBJECT

private slots:
    void restoreOfARunWithNothingLeft_data();
    void restoreOfARunWithNothingLeft();
    void finishedNoteLayout();
};

void TestFinishedRunRecovery::restoreOfARunWithNothingLeft_data()
{
    // Two move reservations of two files each (a1, a2 | b1, b2); the files
    // named in "left" are still at their sources when the next start comes.
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("lanItem");
    QTest::addColumn<bool>("sourcelessItem");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("restored");

    QTest::newRow("move, every file arrived") << QStringList() << false << false << false << true << 0;
    QTest::newRow("move, one file of the second job left")
        << QStringList{QStringLiteral("b2")} << false << false << false << false << 1;
    QTest::newRow("move, first job whole, second left")
        << QStringList{QStringLiteral("b1"), QStringLiteral("b2")} << false << false << false << false << 1;
    QTest::newRow("copy, sources all there")
        << QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("b2")} << true
        << false << false << false << 2;
    QTest::newRow("local files arrived, a LAN source still to fetch")
        << QStringList() << false << true << false << false << 1;
    QTest::newRow("local files arrived, an item naming no source")
        << QStringList() << false << false << true << false << 0;
}

void TestFinishedRunRecovery::restoreOfARunWithNothingLeft()
{
    QFETCH(QStringList, left);
    QFETCH(bool, copy);
    QFETCH(bool, lanItem);
    QFETCH(bool, sourcelessItem);
    QFETCH(bool, finished);
    QFETCH(int, restored);

    PelmoraTest::useFreshDataRoot(QStringLiteral("finished-run-%1").arg(qHash(QString::fromUtf8(QTest::currentDataTag()))));
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    const QString src = root + QStringLiteral("/src");
    const QString dst = root + QStringLiteral("/dst");
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(dst));

    QList<TransferReservationItem> items;
    for (const QString &job : {QStringLiteral("a"), QStringLiteral("b")}) {
        TransferReservationItem item;
        for (int i = 1; i <= 2; ++i) {
            const QString path = src + QLatin1Char('/') + job + QString::number(i) + QStringLiteral(".ts");
            QVERIFY(PelmoraTest::writeFile(path, path.toUtf8()));
            item.sourcePaths.append(path);
            item.sourceEndpointIds.append(FileEndpointId::local(path).toString());
        }
        item.destinationDir = dst;
        item.destinationEndpointId = FileEndpointId::local(dst).toString();
        item.operation = copy ? TransferOperation::Copy : TransferOperation::Move;
        items.append(item);
    }
    if (lanItem) {
        TransferReservationItem lan;
        lan.sourceEndpointIds = {
            FileEndpointId::lan(QStringLiteral("peer-f"), QStringLiteral("share"), QStringLiteral("rec/c1.ts")).toString()};
        lan.destinationDir = dst;
        lan.destinationEndpointId = FileEndpointId::local(dst).toString();
        lan.operation = TransferOperation::Move;
        items.append(lan);
    }
    if (sourcelessItem) {
        TransferReservationItem bare;
        bare.destinationDir = dst;
        items.append(bare);
    }
    QVERIFY(TransferRecoveryJournal::begin(items, {}, {}, ReservationKind::Transfer, QString()));
    const QString id = TransferRecoveryJournal::currentExecutionId();
    QVERIFY(TransferRecoveryJournal::updatePhase(QStringLiteral("transferring")));

    // What the killed run did: each file that is not left arrived whole at
    // the destination and, for a move, left its source.
    for (const QString &name : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("b2")}) {
        const QString source = src + QLatin1Char('/') + name + QStringLiteral(".ts");
        if (left.contains(name))
            continue;
        QVERIFY(PelmoraTest::writeFile(dst + QLatin1Char('/') + name + QStringLiteral(".ts"), source.toUtf8()));
        if (!copy)
            QVERIFY(QFile::remove(source));
    }
    // A half-written file of the run still goes with the answer.
    const QString partial = dst + QStringLiteral("/b2.ts.pelmora-partial.") + id;
    QVERIFY(PelmoraTest::writeFile(partial, "half"));

    // The next start: the question, answered "転送予約へ復元".
    TransferReservationStore store;
    TransferRecoveryController controller;
    QStringList log;
    connect(&controller, &TransferRecoveryController::logLine, this, [&log](const QString &line) { log.append(line); });
    TransferRecoveryPrompt::Outcome outcome = TransferRecoveryPrompt::Outcome::Nothing;
    {
        FinishedRunAnswerer answerer;
        outcome = TransferRecoveryPrompt::run(controller, &store, nullptr);
        QCOMPARE(answerer.prompts, 1);
        QCOMPARE(answerer.notes, finished ? 1 : 0);
        if (finished) {
            QCOMPARE(answerer.noteTitle, QStringLiteral("前回の転送は完了しています"));
            QVERIFY(answerer.noteText.contains(QStringLiteral("完了していた")));
        }
    }
    QVERIFY(!QFileInfo::exists(partial));
    QCOMPARE(int(store.items().size()), restored);
    QCOMPARE(controller.runHadFinished(), finished);
    for (const QString &name : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("b2")}) {
        const bool atSource = QFileInfo::exists(src + QLatin1Char('/') + name + QStringLiteral(".ts"));
        const bool atDestination = QFileInfo::exists(dst + QLatin1Char('/') + name + QStringLiteral(".ts"));
        QVERIFY2(atSource || atDestination, qPrintable(name));
    }

    if (finished) {
        QCOMPARE(outcome, TransferRecoveryPrompt::Outcome::Finished);
        QVERIFY(!TransferRecoveryJournal::exists());
        QVERIFY(log.contains(QStringLiteral("[Recovery] nothing left to run; the run had finished id=") + id));
        // A second start has nothing to ask and nothing to say.
        TransferRecoveryController again;
        FinishedRunAnswerer answerer;
        QCOMPARE(TransferRecoveryPrompt::run(again, &store, nullptr), TransferRecoveryPrompt::Outcome::Nothing);
        QCOMPARE(answerer.prompts, 0);
        QCOMPARE(answerer.notes, 0);
        QVERIFY(store.items().isEmpty());
        return;
    }

    // Work is left (or not known to be done): restored as before, and the
    // journal stays, marked, until the restored items have run.
    QCOMPARE(outcome, TransferRecoveryPrompt::Outcome::Restored);
    QVERIFY(TransferRecoveryJournal::exists());
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QCOMPARE(state.executionId, id);
    QVERIFY(state.restoredToReservation);
    for (const TransferReservationItem &item : store.items()) {
        QVERIFY(item.recoveredFromUnfinished);
        for (const QString &path : item.sourcePaths)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
    QVERIFY(!log.join(QLatin1Char('\n')).contains(QStringLiteral("nothing left to run")));
    TransferRecoveryController again;
    QCOMPARE(again.inspect(), TransferRecoveryController::Situation::NeedsDecision);
}

void TestFinishedRunRecovery::finishedNoteLayout()
{
    const QStringList problems = PelmoraTest::auditInLanguages(
        []() { return std::unique_ptr<QWidget>(TransferRecoveryPrompt::finishedNote(nullptr).release()); });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    auto note = TransferRecoveryPrompt::finishedNote(nullptr);
    QCOMPARE(note->windowTitle(), QStringLiteral("前回の転送は完了しています"));
    QCOMPARE(note->icon(), QMessageBox::Information);
    QCOMPARE(note->buttons().size(), 1);
    QCOMPARE(note->escapeButton(), note->button(QMessageBox::Ok));
    // The English table has the note's texts.
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    const QString english = TransferRecoveryController::finishedTitle();
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    QCOMPARE(english, QStringLiteral("The previous transfer has completed"));
}

PELMORA_TEST_MAIN(TestFinishedRunRecovery)
#include "tst_finishedrunrecovery.moc"
