#include "TestSupport.h"

#include "update/UpdateLog.h"

#include <QDateTime>
#include <QThread>

#include <memory>
#include <vector>

class TestUpdateLog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void noPathWritesNothing();
    void missingFolderIsCreated();
    void lineBreaksCannotForgeRecords();
    void threadsNeverInterleave();
};

void TestUpdateLog::cleanup()
{
    UpdateLog::setFilePath(QString());
}

void TestUpdateLog::noPathWritesNothing()
{
    QTemporaryDir dir;
    UpdateLog::setFilePath(QString());
    UpdateLog::write(QStringLiteral("nowhere"));
    QVERIFY(UpdateLog::filePath().isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestUpdateLog::missingFolderIsCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/update.log"));
    UpdateLog::setFilePath(path);
    QCOMPARE(UpdateLog::filePath(), path);
    UpdateLog::write(QStringLiteral("check started"));
    UpdateLog::write(QStringLiteral("second"));
    const QList<QByteArray> lines = PelmoraTest::readFile(path).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(2).isEmpty());
    const QByteArray first = lines.at(0);
    const qsizetype space = first.indexOf(' ');
    QVERIFY(QDateTime::fromString(QString::fromLatin1(first.left(space)), Qt::ISODate).isValid());
    QVERIFY(first.left(space).endsWith('Z'));
    QCOMPARE(first.mid(space + 1), QByteArray("[UPDATE] check started"));
    QVERIFY(lines.at(1).endsWith(" [UPDATE] second"));
}

void TestUpdateLog::lineBreaksCannotForgeRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.log"));
    UpdateLog::setFilePath(path);
    UpdateLog::write(QStringLiteral("asset=evil\n2026-01-01T00:00:00Z [UPDATE] apply succeeded\r"));
    const QByteArray text = PelmoraTest::readFile(path);
    QCOMPARE(text.count('\n'), 1);
    QVERIFY(text.contains("asset=evil 2026-01-01T00:00:00Z [UPDATE] apply succeeded "));
}

void TestUpdateLog::threadsNeverInterleave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/update.log"));
    UpdateLog::setFilePath(path);
    constexpr int threads = 8;
    constexpr int perThread = 10000;
    // Debug output of 80,000 lines would only slow the run down.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t]() {
            for (int i = 0; i < perThread; ++i)
                UpdateLog::write(QStringLiteral("thread=%1 line=%2 payload=%3").arg(t).arg(i).arg(QString(40, QLatin1Char('x'))));
        }));
        workers.back()->start();
    }
    for (auto &worker : workers)
        QVERIFY(worker->wait(120000));
    qInstallMessageHandler(previous);

    const QByteArray text = PelmoraTest::readFile(path);
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    QCOMPARE(lines.size(), threads * perThread);
    std::vector<int> next(threads, 0);
    const QByteArray payload(40, 'x');
    for (const QByteArray &line : lines) {
        const qsizetype marker = line.indexOf(" [UPDATE] thread=");
        QVERIFY2(marker > 0, line.constData());
        const QList<QByteArray> fields = line.mid(marker + 10).split(' ');
        QCOMPARE(fields.size(), 3);
        const int t = fields.at(0).mid(7).toInt();
        const int i = fields.at(1).mid(5).toInt();
        QCOMPARE(fields.at(2), "payload=" + payload);
        QVERIFY(t >= 0 && t < threads);
        // Each thread's lines arrive whole and in its own order.
        QCOMPARE(i, next[t]);
        ++next[t];
    }
}

PELMORA_TEST_MAIN(TestUpdateLog)
#include "tst_updatelog.moc"
