#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchCli.h"
#include "watch/WatchEvent.h"
#include "watch/WatchHelperArgs.h"
#include "watch/WatchInbox.h"

using namespace Qt::StringLiterals;

// Event ids, the hook command-line parser and the event's JSON form.
class TestWatchEvents : public QObject
{
    Q_OBJECT
private slots:
    void kindIds_data();
    void kindIds();
    void sourceIds_data();
    void sourceIds();
    void sourceProvider_data();
    void sourceProvider();
    void parsesHookCommandLine_data();
    void parsesHookCommandLine();
    void eventToJson_data();
    void eventToJson();
    void eventFromJson_data();
    void eventFromJson();
    void losslessPathSurvivesJson();
    void argvDecodingKeepsBytes();
};


namespace {

WatchEvent makeWatchEvent(WatchEventKind kind, WatchEventSource source, const QString &provider, const QString &path,
                     bool success, const QString &detail)
{
    WatchEvent e;
    e.kind = kind;
    e.source = source;
    e.provider = provider;
    e.path = path;
    e.success = success;
    e.detail = detail;
    return e;
}

QString describe(const WatchEvent &e)
{
    return u"kind=%1 source=%2 provider=[%3] path=[%4] success=%5 detail=[%6]"_s.arg(
        watchEventKindId(e.kind), watchEventSourceId(e.source), e.provider, e.path,
        e.success ? u"true"_s : u"false"_s, e.detail);
}

} // namespace

void TestWatchEvents::kindIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");
    QTest::newRow("started") << u"started"_s << u"started"_s;
    QTest::newRow("start") << u"start"_s << u"started"_s;
    QTest::newRow("recording, blanks, capitals") << u"  RECORDING "_s << u"started"_s;
    QTest::newRow("Start mixed") << u"Start"_s << u"started"_s;
    QTest::newRow("failed") << u"failed"_s << u"failed"_s;
    QTest::newRow("error") << u"error"_s << u"failed"_s;
    QTest::newRow("ABORT") << u"ABORT"_s << u"failed"_s;
    QTest::newRow("finished") << u"finished"_s << u"finished"_s;
    QTest::newRow("other word") << u"done"_s << u"finished"_s;
    QTest::newRow("empty") << QString() << u"finished"_s;
}

void TestWatchEvents::kindIds()
{
    QFETCH(QString, text);
    QFETCH(QString, id);
    QCOMPARE(watchEventKindId(watchEventKindFromId(text)), id);
    QCOMPARE(watchEventKindId(static_cast<WatchEventKind>(9)), u"finished"_s);
}

void TestWatchEvents::sourceIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("id");
    QTest::newRow("tvrock") << u"tvrock"_s << 0 << u"tvrock"_s;
    QTest::newRow("EDCB with blanks") << u"  EDCB "_s << 1 << u"edcb"_s;
    QTest::newRow("watcher") << u"watcher"_s << 2 << u"watcher"_s;
    QTest::newRow("filesystem") << u"FileSystem"_s << 2 << u"watcher"_s;
    QTest::newRow("scan") << u"scan"_s << 3 << u"scan"_s;
    QTest::newRow("periodic") << u"periodic"_s << 3 << u"scan"_s;
    QTest::newRow("startup") << u"startup"_s << 4 << u"startup"_s;
    QTest::newRow("generic") << u"generic"_s << 5 << u"generic"_s;
    QTest::newRow("external") << u"external"_s << 5 << u"generic"_s;
    QTest::newRow("externalcommand") << u"ExternalCommand"_s << 5 << u"generic"_s;
    QTest::newRow("unknown") << u"mirakurun"_s << 5 << u"generic"_s;
    QTest::newRow("empty") << QString() << 5 << u"generic"_s;
}

void TestWatchEvents::sourceIds()
{
    QFETCH(QString, text);
    QFETCH(int, source);
    QFETCH(QString, id);
    QCOMPARE(int(watchEventSourceFromId(text)), source);
    QCOMPARE(watchEventSourceId(static_cast<WatchEventSource>(source)), id);
    QCOMPARE(watchEventSourceId(static_cast<WatchEventSource>(42)), u"scan"_s);
}

void TestWatchEvents::sourceProvider_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("providerBefore");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("providerAfter");
    QTest::newRow("unknown name becomes provider") << u"  Mirakurun "_s << QString() << 5 << u"Mirakurun"_s;
    QTest::newRow("blank provider is replaced") << u"Mirakurun"_s << u"  "_s << 5 << u"Mirakurun"_s;
    QTest::newRow("existing provider kept") << u"Mirakurun"_s << u"EPGStation"_s << 5 << u"EPGStation"_s;
    QTest::newRow("alias leaves provider") << u"tvrock"_s << QString() << 0 << QString();
    QTest::newRow("generic alias is no provider") << u"external"_s << QString() << 5 << QString();
    QTest::newRow("empty text") << u"   "_s << QString() << 5 << QString();
}

void TestWatchEvents::sourceProvider()
{
    QFETCH(QString, text);
    QFETCH(QString, providerBefore);
    QFETCH(int, source);
    QFETCH(QString, providerAfter);
    WatchEventSource s = WatchEventSource::TvRock;
    QString provider = providerBefore;
    watchParseEventSource(text, &s, &provider);
    QCOMPARE(int(s), source);
    QCOMPARE(provider, providerAfter);
    watchParseEventSource(text, nullptr, nullptr); // both pointers may be null
}

void TestWatchEvents::parsesHookCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<WatchEvent>("expected");
    const QString exe = u"/opt/pelmora/pelmora"_s;
    const QString file = u"/srv/rec/ニュース.ts"_s;
    using K = WatchEventKind;
    using S = WatchEventSource;

    QTest::newRow("tvrock start")
        << QStringList{exe, u"--recording-event"_s, u"started"_s, u"--source"_s, u"tvrock"_s, u"--path"_s, file}
        << makeWatchEvent(K::Started, S::TvRock, QString(), file, true, QString());
    QTest::newRow("watch-event and --file alias")
        << QStringList{exe, u"--watch-event"_s, u"finished"_s, u"--file"_s, file}
        << makeWatchEvent(K::Finished, S::Generic, QString(), file, true, QString());
    QTest::newRow("unknown source becomes provider")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--source"_s, u" Mirakurun "_s, u"--path"_s, file}
        << makeWatchEvent(K::Finished, S::Generic, u"Mirakurun"_s, file, true, QString());
    QTest::newRow("explicit provider wins")
        << QStringList{exe, u"--recording-event"_s, u"x"_s, u"--provider"_s, u"EPGStation"_s, u"--source"_s,
                       u"Mirakurun"_s, u"--path"_s, file}
        << makeWatchEvent(K::Finished, S::Generic, u"EPGStation"_s, file, true, QString());
    QTest::newRow("source in capitals with blanks")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--source"_s, u"  EDCB "_s, u"--path"_s, file}
        << makeWatchEvent(K::Finished, S::Edcb, QString(), file, true, QString());
    QTest::newRow("path as last argument")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--path"_s}
        << makeWatchEvent(K::Finished, S::Generic, QString(), QString(), true, QString());
    QTest::newRow("empty path value, source still read")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--path"_s, QString(), u"--source"_s, u"edcb"_s}
        << makeWatchEvent(K::Finished, S::Edcb, QString(), QString(), true, QString());
    QTest::newRow("value beginning with --")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--path"_s, u"--source"_s, u"edcb"_s}
        << makeWatchEvent(K::Finished, S::Generic, QString(), u"--source"_s, true, QString());
    QTest::newRow("viewing result in Japanese")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--source"_s, u"edcb"_s, u"--path"_s, file,
                       u"--result"_s, u"視聴予約のため録画しませんでした"_s}
        << makeWatchEvent(K::Failed, S::Edcb, QString(), file, false, u"視聴予約のため録画しませんでした"_s);
    QTest::newRow("result VIEW with blanks")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--path"_s, file, u"--detail"_s, u" VIEW "_s}
        << makeWatchEvent(K::Failed, S::Generic, QString(), file, false, u" VIEW "_s);
    QTest::newRow("result only beginning with view")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--path"_s, file, u"--result"_s, u"view only"_s}
        << makeWatchEvent(K::Finished, S::Generic, QString(), file, true, u"view only"_s);
    QTest::newRow("other result never clears success")
        << QStringList{exe, u"--recording-event"_s, u"started"_s, u"--path"_s, file, u"--result"_s, u"エラー"_s}
        << makeWatchEvent(K::Started, S::Generic, QString(), file, true, u"エラー"_s);
    QTest::newRow("watch-event without value")
        << QStringList{exe, u"--watch-event"_s}
        << makeWatchEvent(K::Finished, S::Generic, QString(), QString(), true, QString());
    QTest::newRow("kind recording with blanks")
        << QStringList{exe, u"--recording-event"_s, u" Recording "_s, u"--path"_s, file}
        << makeWatchEvent(K::Started, S::Generic, QString(), file, true, QString());
    QTest::newRow("kind ABORT")
        << QStringList{exe, u"--recording-event"_s, u"ABORT"_s, u"--path"_s, file}
        << makeWatchEvent(K::Failed, S::Generic, QString(), file, true, QString());
    QTest::newRow("equals form not recognised")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--path=/srv/a.ts"_s}
        << makeWatchEvent(K::Finished, S::Generic, QString(), QString(), true, QString());
    QTest::newRow("last one wins")
        << QStringList{exe, u"--recording-event"_s, u"started"_s, u"--path"_s, u"/a.ts"_s, u"--path"_s, file,
                       u"--recording-event"_s, u"failed"_s}
        << makeWatchEvent(K::Failed, S::Generic, QString(), file, true, QString());
    QTest::newRow("unknown options skipped one at a time")
        << QStringList{exe, u"--verbose"_s, u"--recording-event"_s, u"finished"_s, u"junk"_s, u"--path"_s, file}
        << makeWatchEvent(K::Finished, S::Generic, QString(), file, true, QString());
    QTest::newRow("options are case-sensitive")
        << QStringList{exe, u"--recording-event"_s, u"finished"_s, u"--PATH"_s, file}
        << makeWatchEvent(K::Finished, S::Generic, QString(), QString(), true, QString());
    QTest::newRow("program path is never an option")
        << QStringList{u"--path"_s, u"/x.ts"_s}
        << makeWatchEvent(K::Finished, S::Generic, QString(), QString(), true, QString());
}

void TestWatchEvents::parsesHookCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(WatchEvent, expected);
    const WatchEvent got = watchParseHelperArgs(args);
    QVERIFY2(got == expected, qPrintable(describe(got) + u"\n  expected "_s + describe(expected)));
}

void TestWatchEvents::eventToJson_data()
{
    QTest::addColumn<WatchEvent>("event");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("defaults") << WatchEvent()
                              << QByteArray(R"({"detail":"","kind":"finished","path":"","provider":"","source":"generic","success":true})");
    QTest::newRow("edcb viewing")
        << makeWatchEvent(WatchEventKind::Failed, WatchEventSource::Edcb, QString(), u"/srv/a.ts"_s, false, u"視聴"_s)
        << QByteArray(R"({"detail":"視聴","kind":"failed","path":"/srv/a.ts","provider":"","source":"edcb","success":false})");
    QTest::newRow("scan source with provider")
        << makeWatchEvent(WatchEventKind::Started, WatchEventSource::Scan, u"X"_s, u"/a \"b\".ts"_s, true, QString())
        << QByteArray(R"({"detail":"","kind":"started","path":"/a \"b\".ts","provider":"X","source":"scan","success":true})");
}

void TestWatchEvents::eventToJson()
{
    QFETCH(WatchEvent, event);
    QFETCH(QByteArray, json);
    const QByteArray compact = QJsonDocument(WatchInbox::eventToJson(event)).toJson(QJsonDocument::Compact);
    QCOMPARE(compact, json);
    QVERIFY(!compact.contains('\n'));
    QCOMPARE(WatchInbox::eventFromJson(WatchInbox::eventToJson(event)), event);
}

void TestWatchEvents::eventFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<WatchEvent>("expected");
    using K = WatchEventKind;
    using S = WatchEventSource;
    QTest::newRow("empty object") << QByteArray("{}") << WatchEvent();
    QTest::newRow("success missing reads true")
        << QByteArray(R"({"kind":"failed","path":"/a.ts"})")
        << makeWatchEvent(K::Failed, S::Generic, QString(), u"/a.ts"_s, true, QString());
    QTest::newRow("success not a boolean")
        << QByteArray(R"({"success":0,"path":"/a.ts"})") << makeWatchEvent(K::Finished, S::Generic, QString(), u"/a.ts"_s, true, QString());
    QTest::newRow("viewing rule not applied")
        << QByteArray(R"({"detail":"視聴","success":true,"path":"/a.ts"})")
        << makeWatchEvent(K::Finished, S::Generic, QString(), u"/a.ts"_s, true, u"視聴"_s);
    QTest::newRow("result as fallback for detail")
        << QByteArray(R"({"detail":"","result":"OK","path":"/a.ts"})")
        << makeWatchEvent(K::Finished, S::Generic, QString(), u"/a.ts"_s, true, u"OK"_s);
    QTest::newRow("detail wins over result")
        << QByteArray(R"({"detail":"D","result":"R"})") << makeWatchEvent(K::Finished, S::Generic, QString(), QString(), true, u"D"_s);
    QTest::newRow("unknown source becomes provider")
        << QByteArray(R"({"source":"Mirakurun","path":"/a.ts"})")
        << makeWatchEvent(K::Finished, S::Generic, u"Mirakurun"_s, u"/a.ts"_s, true, QString());
    QTest::newRow("provider given keeps it")
        << QByteArray(R"({"source":"Mirakurun","provider":"P"})") << makeWatchEvent(K::Finished, S::Generic, u"P"_s, QString(), true, QString());
    QTest::newRow("kind not a string")
        << QByteArray(R"({"kind":0,"source":"TVRock"})") << makeWatchEvent(K::Finished, S::TvRock, QString(), QString(), true, QString());
    QTest::newRow("path not a string")
        << QByteArray(R"({"path":["/a.ts"]})") << WatchEvent();
}

void TestWatchEvents::eventFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(WatchEvent, expected);
    const WatchEvent got = WatchInbox::eventFromJson(QJsonDocument::fromJson(json).object());
    QVERIFY2(got == expected, qPrintable(describe(got) + u"\n  expected "_s + describe(expected)));
}

void TestWatchEvents::losslessPathSurvivesJson()
{
    // "録画" in Shift_JIS: not UTF-8, held as escaped bytes.
    const QString path = NativePath::decode(QByteArray("/srv/\x98\x5e\x89\xe6.ts"));
    WatchEvent e;
    e.path = path;
    const QByteArray json = QJsonDocument(WatchInbox::eventToJson(e)).toJson(QJsonDocument::Compact);
    QVERIFY(!json.contains("\xef\xbf\xbd")); // no U+FFFD in the file
    const WatchEvent back = WatchInbox::eventFromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(NativePath::encode(back.path), QByteArray("/srv/\x98\x5e\x89\xe6.ts"));
}

void TestWatchEvents::argvDecodingKeepsBytes()
{
    QByteArray a0("pelmora"), a1("--path"), a2("/srv/\x98\x5e.ts");
    char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const QStringList args = WatchCli::argumentsFromArgv(3, argv);
    QCOMPARE(args.size(), 3);
    QCOMPARE(NativePath::encode(args.at(2)), a2);
    QCOMPARE(NativePath::encode(watchParseHelperArgs(args).path), a2);
}

PELMORA_TEST_MAIN(TestWatchEvents)
#include "tst_watchevents.moc"
