#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchInbox.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The inbox folder: writing events, taking them, and what is left alone.
class TestWatchInbox : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void enqueueWritesOneCompactFile();
    void enqueueRefuses_data();
    void enqueueRefuses();
    void folderIsOwnerOnly();
    void sameMillisecondNamesDiffer();
    void consumeAll_data();
    void consumeAll();
    void repeatsAcrossCallsAreKept();
    void linksAndSpecialFilesAreNotTaken();
    void plainFileInPlaceOfTheFolder();
};

namespace {

QString inbox()
{
    return WatchInbox::directoryPath();
}

QStringList inboxNames()
{
    QDir dir(inbox());
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    return names;
}

QByteArray eventJson(const QString &path, const QString &kind = u"finished"_s, const QString &source = u"edcb"_s,
                     const QString &provider = QString())
{
    QJsonObject o{{u"kind"_s, kind}, {u"source"_s, source}, {u"path"_s, path}};
    if (!provider.isNull())
        o.insert(u"provider"_s, provider);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct InboxFile
{
    QString name;
    QByteArray bytes;
};

} // namespace

Q_DECLARE_METATYPE(QList<InboxFile>)

void TestWatchInbox::init()
{
    PelmoraTest::useFreshDataRoot(u"inbox"_s);
}

void TestWatchInbox::enqueueWritesOneCompactFile()
{
    WatchEvent e;
    e.kind = WatchEventKind::Started;
    e.source = WatchEventSource::TvRock;
    e.path = u"/srv/録画/It's here.ts"_s;
    QVERIFY(WatchInbox::enqueue(e));
    const QStringList names = inboxNames();
    QCOMPARE(names.size(), 1);
    const QRegularExpression pattern(u"^(\\d+)-[0-9a-f]{32}\\.json$"_s);
    const auto match = pattern.match(names.first());
    QVERIFY2(match.hasMatch(), qPrintable(names.first()));
    const qint64 ms = match.captured(1).toLongLong();
    QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - ms) < 60'000);
    const QByteArray bytes = PelmoraTest::readFile(inbox() + u"/"_s + names.first());
    QCOMPARE(bytes, QJsonDocument(WatchInbox::eventToJson(e)).toJson(QJsonDocument::Compact));
    QCOMPARE(WatchInbox::consumeAll(), QList<WatchEvent>{e});
    QVERIFY(inboxNames().isEmpty());
}

void TestWatchInbox::enqueueRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("detail");
    QTest::newRow("relative") << u"tv/a.ts"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("network") << u"//server/tv/a.ts"_s << QString();
    QTest::newRow("network backslashes") << u"\\\\server\\tv\\a.ts"_s << QString();
    QTest::newRow("above the root") << u"/../a.ts"_s << QString();
    QTest::newRow("JSON over 65,536 bytes") << u"/srv/a.ts"_s << QString(65'536, u'x');
}

void TestWatchInbox::enqueueRefuses()
{
    QFETCH(QString, path);
    QFETCH(QString, detail);
    WatchEvent e;
    e.path = path;
    e.detail = detail;
    QVERIFY(!WatchInbox::enqueue(e));
    QVERIFY(inboxNames().isEmpty());
}

void TestWatchInbox::folderIsOwnerOnly()
{
    const QByteArray dir = NativePath::encode(inbox());
    struct stat st;
    QCOMPARE(::stat(dir.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // A folder left open by an older version is closed again.
    QCOMPARE(::chmod(dir.constData(), 0755), 0);
    inbox();
    QCOMPARE(::stat(dir.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

void TestWatchInbox::sameMillisecondNamesDiffer()
{
    QList<WatchEvent> written;
    for (int i = 0; i < 20; ++i) {
        WatchEvent e;
        e.path = u"/srv/rec/%1.ts"_s.arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(WatchInbox::enqueue(e));
        written.append(e);
    }
    QCOMPARE(inboxNames().size(), 20);
    const QList<WatchEvent> taken = WatchInbox::consumeAll();
    QCOMPARE(taken.size(), 20);
    // In name order, which is the order of writing across milliseconds.
    QStringList names;
    for (const WatchEvent &e : taken)
        names << e.path;
    QStringList expected;
    for (const WatchEvent &e : written)
        expected << e.path;
    std::sort(expected.begin(), expected.end());
    QStringList sortedNames = names;
    std::sort(sortedNames.begin(), sortedNames.end());
    QCOMPARE(sortedNames, expected);
}

void TestWatchInbox::consumeAll_data()
{
    QTest::addColumn<QList<InboxFile>>("files");
    QTest::addColumn<QStringList>("takenPaths");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("in name order") << QList<InboxFile>{{u"200-b.json"_s, eventJson(u"/b.ts"_s)},
                                                       {u"100-a.json"_s, eventJson(u"/a.ts"_s)}}
                                   << QStringList{u"/a.ts"_s, u"/b.ts"_s} << QStringList{};
    QTest::newRow("repeat within one call taken once, both deleted")
        << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"/srv/a.ts"_s)}, {u"2-a.json"_s, eventJson(u"/srv/a.ts"_s)}}
        << QStringList{u"/srv/a.ts"_s} << QStringList{};
    QTest::newRow("canonical form makes the repeat")
        << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"/srv/x/../a.ts"_s)}, {u"2-a.json"_s, eventJson(u"/srv//a.ts"_s)}}
        << QStringList{u"/srv/x/../a.ts"_s} << QStringList{};
    QTest::newRow("other kind is no repeat")
        << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"/a.ts"_s, u"started"_s)}, {u"2-a.json"_s, eventJson(u"/a.ts"_s)}}
        << QStringList{u"/a.ts"_s, u"/a.ts"_s} << QStringList{};
    QTest::newRow("other provider is no repeat")
        << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"/a.ts"_s, u"finished"_s, u"X"_s)},
                            {u"2-a.json"_s, eventJson(u"/a.ts"_s, u"finished"_s, u"Y"_s)}}
        << QStringList{u"/a.ts"_s, u"/a.ts"_s} << QStringList{};
    QTest::newRow("case differs on Linux: no repeat")
        << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"/srv/A.ts"_s)}, {u"2-a.json"_s, eventJson(u"/srv/a.ts"_s)}}
        << QStringList{u"/srv/A.ts"_s, u"/srv/a.ts"_s} << QStringList{};
    QTest::newRow("array deleted") << QList<InboxFile>{{u"1-a.json"_s, QByteArray("[1,2]")}} << QStringList{}
                                   << QStringList{};
    QTest::newRow("broken JSON deleted") << QList<InboxFile>{{u"1-a.json"_s, QByteArray("{\"path\":")}}
                                         << QStringList{} << QStringList{};
    QTest::newRow("random bytes deleted") << QList<InboxFile>{{u"1-a.json"_s, QByteArray("\x00\xff\x13garbage", 10)}}
                                          << QStringList{} << QStringList{};
    QTest::newRow("blank path deleted") << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"   "_s)}} << QStringList{}
                                        << QStringList{};
    QTest::newRow("oversized deleted unread")
        << QList<InboxFile>{{u"1-a.json"_s, eventJson(u"/a.ts"_s).replace("}", ",\"pad\":\"" + QByteArray(65'536, 'p') + "\"}")}}
        << QStringList{} << QStringList{};
    QTest::newRow("exactly the limit is read")
        << QList<InboxFile>{{u"1-a.json"_s, [] {
                                 QByteArray b = eventJson(u"/a.ts"_s);
                                 b.chop(1);
                                 b += ",\"pad\":\"";
                                 b += QByteArray(65'536 - b.size() - 2, 'p');
                                 b += "\"}";
                                 return b;
                             }()}}
        << QStringList{u"/a.ts"_s} << QStringList{};
    QTest::newRow("claimed and foreign files untouched")
        << QList<InboxFile>{{u"1-a.json.taken"_s, eventJson(u"/a.ts"_s)},
                            {u"2-b.txt"_s, eventJson(u"/b.ts"_s)},
                            {u".3-c.json"_s, eventJson(u"/c.ts"_s)},
                            {u"4-d.json.Ab12Cd"_s, eventJson(u"/d.ts"_s)},
                            {u"5-e.json"_s, eventJson(u"/e.ts"_s)}}
        << QStringList{u"/e.ts"_s}
        << QStringList{u".3-c.json"_s, u"1-a.json.taken"_s, u"2-b.txt"_s, u"4-d.json.Ab12Cd"_s};
    QTest::newRow("success and result read as sent")
        << QList<InboxFile>{{u"1-a.json"_s, QByteArray(R"({"path":"/a.ts","result":"視聴"})")}}
        << QStringList{u"/a.ts"_s} << QStringList{};
}

void TestWatchInbox::consumeAll()
{
    QFETCH(QList<InboxFile>, files);
    QFETCH(QStringList, takenPaths);
    QFETCH(QStringList, remaining);
    for (const InboxFile &f : files)
        QVERIFY(PelmoraTest::writeFile(inbox() + u"/"_s + f.name, f.bytes));
    QStringList got;
    for (const WatchEvent &e : WatchInbox::consumeAll())
        got << e.path;
    QCOMPARE(got, takenPaths);
    QStringList left = inboxNames();
    std::sort(left.begin(), left.end());
    QCOMPARE(left, remaining);
    // A second call finds nothing more to take.
    QVERIFY(WatchInbox::consumeAll().isEmpty());
}

void TestWatchInbox::repeatsAcrossCallsAreKept()
{
    QVERIFY(PelmoraTest::writeFile(inbox() + u"/1-a.json"_s, eventJson(u"/srv/a.ts"_s)));
    QCOMPARE(WatchInbox::consumeAll().size(), 1);
    QVERIFY(PelmoraTest::writeFile(inbox() + u"/2-a.json"_s, eventJson(u"/srv/a.ts"_s)));
    QCOMPARE(WatchInbox::consumeAll().size(), 1);
}

void TestWatchInbox::linksAndSpecialFilesAreNotTaken()
{
    QTemporaryDir outside;
    const QString secret = outside.path() + u"/secret.json"_s;
    QVERIFY(PelmoraTest::writeFile(secret, eventJson(u"/outside.ts"_s)));
    QVERIFY(QFile::link(secret, inbox() + u"/1-link.json"_s));
    QVERIFY(QDir().mkdir(inbox() + u"/2-folder.json"_s));
    QCOMPARE(::mkfifo(NativePath::encode(inbox() + u"/3-fifo.json"_s).constData(), 0600), 0);
    QVERIFY(PelmoraTest::writeFile(inbox() + u"/4-real.json"_s, eventJson(u"/real.ts"_s)));

    const QList<WatchEvent> taken = WatchInbox::consumeAll(); // must not block on the FIFO
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.first().path, u"/real.ts"_s);
    QStringList left = inboxNames();
    std::sort(left.begin(), left.end());
    QCOMPARE(left, (QStringList{u"1-link.json"_s, u"2-folder.json"_s, u"3-fifo.json"_s}));
    QCOMPARE(PelmoraTest::readFile(secret), eventJson(u"/outside.ts"_s)); // the link's target untouched
}

void TestWatchInbox::plainFileInPlaceOfTheFolder()
{
    const QString root = PelmoraTest::useFreshDataRoot(u"blocked"_s);
    QVERIFY(PelmoraTest::writeFile(root + u"/Pelmora/watch_inbox"_s, "not a folder"));
    WatchEvent e;
    e.path = u"/srv/a.ts"_s;
    QVERIFY(!WatchInbox::enqueue(e));
    QVERIFY(WatchInbox::consumeAll().isEmpty());
    QCOMPARE(PelmoraTest::readFile(root + u"/Pelmora/watch_inbox"_s), QByteArray("not a folder"));
}

PELMORA_TEST_MAIN(TestWatchInbox)
#include "tst_watchinbox.moc"
