#include "TestSupport.h"

#include "tools/BatchRenameOperationLog.h"

namespace {

// A state told apart by its search text.
BatchRenameModel::Snapshot state(int n)
{
    BatchRenameModel::Snapshot snapshot;
    snapshot.searchText = QString::number(n);
    return snapshot;
}

int label(const BatchRenameModel::Snapshot &snapshot)
{
    return snapshot.searchText.toInt();
}

// The window's sequence: record the state, then change it.
struct Window
{
    BatchRenameOperationLog log;
    int current = 0;

    void change(int next)
    {
        log.recordBeforeChange(state(current));
        current = next;
    }
    void undo() { current = label(log.takeUndoState(state(current))); }
    void redo() { current = label(log.takeRedoState(state(current))); }
};

} // namespace

class TestBatchRenameOperationLog : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void keepsFiftyUndoSteps();
    void newChangeDropsRedo();
    void undoThenRedoReturns_data();
    void undoThenRedoReturns();
    void clearEmptiesBoth();
    void redoStackKeepsItsLimit();
    void undoRestoresTheModelExactly();
};

void TestBatchRenameOperationLog::startsEmpty()
{
    BatchRenameOperationLog log;
    QVERIFY(!log.canUndo());
    QVERIFY(!log.canRedo());
    // Outside the contract, but never a crash: the current state comes back.
    QCOMPARE(label(log.takeUndoState(state(7))), 7);
    QCOMPARE(label(log.takeRedoState(state(8))), 8);
    QVERIFY(!log.canUndo());
    QVERIFY(!log.canRedo());
}

void TestBatchRenameOperationLog::keepsFiftyUndoSteps()
{
    Window w;
    for (int i = 1; i <= 51; ++i)
        w.change(i);
    QCOMPARE(w.log.undoCount(), 50);
    for (int i = 0; i < 50; ++i) {
        QVERIFY(w.log.canUndo());
        w.undo();
    }
    QVERIFY(!w.log.canUndo());
    // The state recorded before the second change.
    QCOMPARE(w.current, 1);
    QCOMPARE(w.log.redoCount(), 50);
    QVERIFY(w.log.undoCount() + w.log.redoCount() <= 50);
}

void TestBatchRenameOperationLog::newChangeDropsRedo()
{
    Window w;
    w.change(1);
    w.change(2);
    w.undo();
    QVERIFY(w.log.canRedo());
    w.change(3);
    QVERIFY(!w.log.canRedo());
    QCOMPARE(w.log.undoCount(), 2);
    w.undo();
    QCOMPARE(w.current, 1);
}

void TestBatchRenameOperationLog::undoThenRedoReturns_data()
{
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("steps");

    QTest::newRow("three of five") << 5 << 3;
    QTest::newRow("all of four") << 4 << 4;
    QTest::newRow("one of fifty") << 50 << 1;
    QTest::newRow("fifty of sixty") << 60 << 50;
}

void TestBatchRenameOperationLog::undoThenRedoReturns()
{
    QFETCH(int, changes);
    QFETCH(int, steps);
    Window w;
    for (int i = 1; i <= changes; ++i)
        w.change(i);
    const qsizetype undoSize = w.log.undoCount();
    QList<int> seen;
    for (int i = 0; i < steps; ++i) {
        w.undo();
        seen.append(w.current);
    }
    QCOMPARE(seen.first(), changes - 1);
    QCOMPARE(seen.last(), changes - steps);
    for (int i = 0; i < steps; ++i)
        w.redo();
    QCOMPARE(w.current, changes);
    QCOMPARE(w.log.undoCount(), undoSize);
    QVERIFY(!w.log.canRedo());
}

void TestBatchRenameOperationLog::clearEmptiesBoth()
{
    Window w;
    w.change(1);
    w.change(2);
    w.undo();
    QVERIFY(w.log.canUndo());
    QVERIFY(w.log.canRedo());
    w.log.clear();
    QVERIFY(!w.log.canUndo());
    QVERIFY(!w.log.canRedo());
}

void TestBatchRenameOperationLog::redoStackKeepsItsLimit()
{
    Window w;
    for (int i = 1; i <= 50; ++i)
        w.change(i);
    for (int i = 0; i < 20; ++i)
        w.undo();
    QCOMPARE(w.log.undoCount(), 30);
    QCOMPARE(w.log.redoCount(), 20);
    w.change(99);
    QCOMPARE(w.log.undoCount(), 31);
    QCOMPARE(w.log.redoCount(), 0);
}

void TestBatchRenameOperationLog::undoRestoresTheModelExactly()
{
    QTemporaryDir dir;
    QStringList paths;
    for (const char *name : {"第1話.ts", "第2話.ts", "第3話.ts"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QVERIFY(PelmoraTest::writeFile(path, name));
        paths.append(path);
    }
    BatchRenameModel model;
    BatchRenameOperationLog log;
    model.setFiles(paths);

    BatchRenameRule deleteNumber;
    deleteNumber.type = BatchRenameRule::DeleteAtPosition;
    deleteNumber.position = 1;
    deleteNumber.count = 1;
    BatchRenameRule insertNumber;
    insertNumber.type = BatchRenameRule::InsertAtPosition;
    insertNumber.position = 1;
    InsertPart number;
    number.kind = 1;
    number.sequence.zeroPad = true;
    insertNumber.parts = {number};

    QList<BatchRenameModel::Snapshot> states{model.captureSnapshot()};
    QList<QStringList> previews{model.previewNames()};
    auto change = [&](const std::function<void()> &edit) {
        log.recordBeforeChange(model.captureSnapshot());
        edit();
        states.append(model.captureSnapshot());
        previews.append(model.previewNames());
    };
    change([&] { model.addRule(deleteNumber); });
    change([&] { model.addRule(insertNumber); });
    change([&] { model.setSearch(u"話"_qs, true, {}); });
    change([&] { model.applyManualNames({u"特別編.ts"_qs}); });
    change([&] { model.setFiles(paths.mid(0, 2)); });
    QCOMPARE(previews.at(2), (QStringList{u"第01話.ts"_qs, u"第02話.ts"_qs, u"第03話.ts"_qs}));

    for (qsizetype i = states.size() - 2; i >= 0; --i) {
        model.restoreSnapshot(log.takeUndoState(model.captureSnapshot()));
        QCOMPARE(model.captureSnapshot(), states.at(i));
        QCOMPARE(model.previewNames(), previews.at(i));
    }
    QVERIFY(!log.canUndo());
    for (qsizetype i = 1; i < states.size(); ++i) {
        model.restoreSnapshot(log.takeRedoState(model.captureSnapshot()));
        QCOMPARE(model.captureSnapshot(), states.at(i));
        QCOMPARE(model.previewNames(), previews.at(i));
    }
    QVERIFY(!log.canRedo());
}

PELMORA_TEST_MAIN(TestBatchRenameOperationLog)
#include "tst_batchrenameoperationlog.moc"
