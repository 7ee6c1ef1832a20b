#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchJsonReader.h"
#include "watch/WatchStateStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The candidate store's JSON form written and read without a QJsonObject
// tree: the streamed text is byte for byte what Qt writes for the tree; the
// streaming reader accepts exactly the texts the tree reader (QJsonDocument
// and loadFromJson) accepts and gives the same store, refuses the rest
// leaving the store untouched, and keeps names that are not UTF-8.
class TestWatchJsonStream : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void streamedTextIsTheTreeText_data();
    void streamedTextIsTheTreeText();
    void stateFileCarriesTheSameForm();
    void readerMatchesTheTreeReader_data();
    void readerMatchesTheTreeReader();
    void damagedTextsMatchTheTreeReader();
    void notUtf8NamesRoundTrip();

private:
    QString m_root;
};

namespace {

struct WatchStreamSnapshot
{
    QList<WatchCandidate> candidates;
    QList<WatchScanFile> baseline;
};

WatchStreamSnapshot snapshotOf(const WatchCandidateStore &store)
{
    WatchStreamSnapshot s{store.all(), store.baselineEntries()};
    std::sort(s.candidates.begin(), s.candidates.end(),
              [](const WatchCandidate &a, const WatchCandidate &b) { return a.path < b.path; });
    std::sort(s.baseline.begin(), s.baseline.end(),
              [](const WatchScanFile &a, const WatchScanFile &b) { return a.path < b.path; });
    return s;
}

// Field by field, with the failing field named.
QString differenceBetween(const WatchCandidateStore &a, const WatchCandidateStore &b)
{
    const WatchStreamSnapshot x = snapshotOf(a);
    const WatchStreamSnapshot y = snapshotOf(b);
    if (x.candidates.size() != y.candidates.size())
        return u"candidate count %1 / %2"_s.arg(x.candidates.size()).arg(y.candidates.size());
    for (int i = 0; i < x.candidates.size(); ++i) {
        const WatchCandidate &p = x.candidates.at(i);
        const WatchCandidate &q = y.candidates.at(i);
        if (p.path != q.path || p.profileId != q.profileId || p.state != q.state || p.size != q.size
            || p.mtimeMs != q.mtimeMs || p.stableHits != q.stableHits || p.lastChangeMs != q.lastChangeMs
            || p.lastSampleMs != q.lastSampleMs || p.lastSource != q.lastSource || p.provider != q.provider
            || p.lastError != q.lastError)
            return u"candidate %1 differs"_s.arg(p.path);
    }
    if (x.baseline.size() != y.baseline.size())
        return u"baseline count %1 / %2"_s.arg(x.baseline.size()).arg(y.baseline.size());
    for (int i = 0; i < x.baseline.size(); ++i) {
        const WatchScanFile &p = x.baseline.at(i);
        const WatchScanFile &q = y.baseline.at(i);
        if (p.path != q.path || p.size != q.size || p.mtimeMs != q.mtimeMs)
            return u"baseline %1 differs"_s.arg(p.path);
    }
    // Where each entry's file was last seen and since when it is missing.
    QStringList paths;
    for (const WatchCandidate &c : x.candidates)
        paths << c.path;
    for (const WatchScanFile &f : x.baseline)
        paths << f.path;
    for (const QString &path : std::as_const(paths)) {
        if (a.seenOn(path) != b.seenOn(path) || a.missingSince(path) != b.missingSince(path))
            return u"whereabouts of %1 differ"_s.arg(path);
    }
    return QString();
}

WatchCandidate streamCandidate(const QString &path, WatchCandidateState state, int i)
{
    WatchCandidate c;
    c.path = path;
    c.profileId = u"profile-%1"_s.arg(i % 3);
    c.state = state;
    c.size = i % 2 ? 4LL * 1024 * 1024 * 1024 + i : -1;
    c.mtimeMs = 1700000000000LL + i;
    c.stableHits = i % 5;
    c.lastChangeMs = i % 3 ? 0 : std::numeric_limits<qint64>::max() - i;
    c.lastSampleMs = i % 4 ? std::numeric_limits<qint64>::min() + i : 9007199254740993LL;
    c.lastSource = WatchEventSource(i % 6);
    c.provider = i % 2 ? u"EDCB"_s : QString();
    c.lastError = i % 2 ? u"理由 \"引用\" \\ /"_s : QString();
    return c;
}

// A store holding every state and awkward text, as the table names it.
WatchCandidateStore storeFor(const QString &kind, const QString &root)
{
    WatchCandidateStore store;
    if (kind == u"empty"_s)
        return store;
    QStringList names{u"番組 第1話.ts"_s, u"quote\"back\\slash.ts"_s, u"tab\tnew\nline\u0001\u001f.ts"_s,
                      u"del\u007f and \u2028 separator.ts"_s, u"emoji \U0001F600.ts"_s,
                      u"lone "_s + QChar(0xdc80) + u" low"_s + QChar(0xdcff) + u".ts"_s,
                      u"lone high "_s + QChar(0xd83d) + u".ts"_s, u"slash/in/name.ts"_s};
    int i = 0;
    for (int s = 0; s <= 11; ++s) {
        for (const QString &name : names) {
            if (kind == u"ascii"_s && name != names.at(7))
                continue;
            const QString path = root + u"/s%1/"_s.arg(s) + name;
            store.upsert(streamCandidate(path, WatchCandidateState(s), i++));
            // Some with a file system noted, some missing, some both (a
            // candidate with a baseline entry carries them in each).
            if (i % 3 == 0)
                store.markBaseline(path, QString(), i, i, quint64(2049 + i));
            if (i % 4 == 0)
                store.setMissingSince(path, 1700000000000LL + i);
        }
    }
    for (const QString &name : names) {
        // One number per baseline: its size and its (negative) mtime are built from the same value.
        const qint64 n = i++;
        store.markBaseline(root + u"/base/"_s + name, QString(), n * 1000, -n, n % 2 ? quint64(64768 + n) : 0);
        if (n % 3 == 0)
            store.setMissingSince(root + u"/base/"_s + name, 1700000000000LL + n);
    }
    store.markBaseline(root + u"/base/extremes.ts"_s, QString(), std::numeric_limits<qint64>::max(),
                       std::numeric_limits<qint64>::min());
    return store;
}

bool makeNamedFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

void TestWatchJsonStream::init()
{
    m_root = watchCanonicalPath(PelmoraTest::useFreshDataRoot(u"jsonstream"_s));
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchJsonStream::streamedTextIsTheTreeText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty store") << u"empty"_s;
    QTest::newRow("every state, plain names") << u"ascii"_s;
    QTest::newRow("every state, awkward names") << u"awkward"_s;
}

void TestWatchJsonStream::streamedTextIsTheTreeText()
{
    QFETCH(QString, kind);
    const WatchCandidateStore store = storeFor(kind, m_root);
    const QByteArray streamed = store.toCompactJson();
    const QByteArray tree = QJsonDocument(store.toJson()).toJson(QJsonDocument::Compact);
    QCOMPARE(streamed, tree);
    QVERIFY(!streamed.contains('\n'));

    // And it reads back to the tree reader's store.
    WatchCandidateStore viaStream;
    QVERIFY(viaStream.loadFromJsonBytes(streamed));
    WatchCandidateStore viaTree;
    viaTree.loadFromJson(QJsonDocument::fromJson(tree).object());
    const QString difference = differenceBetween(viaStream, viaTree);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestWatchJsonStream::stateFileCarriesTheSameForm()
{
    const WatchCandidateStore store = storeFor(u"awkward"_s, m_root);
    const QByteArray file = WatchStateStore::serialize(store);
    QVERIFY(!file.contains('\n'));
    QJsonObject tree = store.toJson();
    tree.insert(u"schemaVersion"_s, 1);
    tree.insert(u"firstRunCompleted"_s, true);
    QCOMPARE(QJsonDocument::fromJson(file).object(), tree);

    QVERIFY(WatchStateStore::save(store));
    WatchCandidateStore loaded;
    bool firstRun = true;
    QVERIFY(WatchStateStore::load(&loaded, &firstRun));
    QVERIFY(!firstRun);
    WatchCandidateStore viaTree;
    viaTree.loadFromJson(store.toJson());
    const QString difference = differenceBetween(loaded, viaTree);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestWatchJsonStream::readerMatchesTheTreeReader_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray p = "\"/srv/rec/a.ts\"";
    const auto row = [](const char *name, const QByteArray &text) { QTest::newRow(name) << text; };
    row("well formed", "{\"candidates\":[{\"path\":" + p + ",\"profileId\":\"x\",\"state\":\"ready\",\"size\":5}],"
                       "\"baseline\":[{\"path\":\"/srv/rec/b.ts\",\"size\":1,\"mtimeMs\":2}]}");
    row("whitespace and BOM", "\xEF\xBB\xBF \t{ \"candidates\" : [ { \"path\" : " + p + " } ] }\r\n");
    row("empty object", "{}");
    row("wrong member types", "{\"candidates\":{},\"baseline\":\"x\"}");
    row("non-object elements", "{\"candidates\":[1,\"x\",null,true,[],{\"path\":" + p + "}],\"baseline\":[false]}");
    row("wrong field types", "{\"candidates\":[{\"path\":" + p
                                 + ",\"profileId\":5,\"state\":[],\"size\":\"9\",\"mtimeMs\":true,"
                                   "\"stableHits\":{},\"lastSource\":1,\"provider\":null,\"lastError\":2}]}");
    row("out-of-range numbers", "{\"candidates\":[{\"path\":" + p
                                    + ",\"size\":1e300,\"mtimeMs\":-1e300,\"stableHits\":1e10,"
                                      "\"lastChangeMs\":9223372036854775808,\"lastSampleMs\":-9223372036854775809}]}");
    row("fractions and exponents", "{\"candidates\":[{\"path\":" + p
                                       + ",\"size\":1.9,\"mtimeMs\":-2.5,\"stableHits\":2.0e0,"
                                         "\"lastChangeMs\":1e05,\"lastSampleMs\":1.}],"
                                         "\"baseline\":[{\"path\":\"/x/y\",\"size\":.5,\"mtimeMs\":-.5}]}");
    row("integer limits", "{\"candidates\":[{\"path\":" + p
                              + ",\"size\":9223372036854775807,\"mtimeMs\":-9223372036854775808,"
                                "\"stableHits\":2147483648,\"lastChangeMs\":-0}]}");
    row("repeated names: the last counts",
        "{\"candidates\":[{\"path\":" + p + ",\"size\":5,\"size\":\"x\",\"state\":\"ready\",\"state\":\"failed\"}],"
        "\"candidates\":[{\"path\":\"/srv/rec/c.ts\"}],\"baseline\":[],\"baseline\":[{\"path\":\"/b\"}]}");
    row("repeated paths: the later entry", "{\"candidates\":[{\"path\":" + p + ",\"size\":1},{\"path\":" + p
                                               + ",\"size\":2}],\"baseline\":[{\"path\":\"/b\",\"size\":1},"
                                                 "{\"path\":\"/b/\",\"size\":2}]}");
    row("escapes", "{\"candidates\":[{\"p\\u0061th\":\"/srv/\\u756a\\ud83d\\ude00\\/\\x\\t.ts\","
                   "\"lastError\":\"\\\"\\\\\\b\\f\\n\\r\\u0000\"}]}");
    row("lone surrogate escapes", "{\"candidates\":[{\"path\":\"/srv/\\udc80\\udcff\\ud800.ts\"}]}");
    row("raw control characters", "{\"candidates\":[{\"path\":\"/srv/tab\there\x01.ts\"}]}");
    row("running states read as waiting",
        "{\"candidates\":[{\"path\":\"/r1\",\"state\":\"recording\"},{\"path\":\"/r2\",\"state\":\" Planning \"},"
        "{\"path\":\"/r3\",\"state\":\"TRANSFERRING\"},{\"path\":\"/r4\",\"state\":\"previewed\"},"
        "{\"path\":\"/r5\",\"state\":\"bogus\"}]}");
    row("empty and missing paths", "{\"candidates\":[{\"path\":\"\"},{\"size\":3},{\"path\":\"  \"}]}");
    row("relative and unclean paths", "{\"candidates\":[{\"path\":\"rel/a.ts\"},{\"path\":\"/srv//x/../y.ts\"}]}");
    row("other members kept aside", "{\"schemaVersion\":1,\"extra\":{\"deep\":[1,{\"a\":null}]},\"candidates\":[]}");
    row("nesting at the limit", "{\"x\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}");
    // Refused by both.
    row("nesting past the limit", "{\"x\":" + QByteArray(1024, '[') + QByteArray(1024, ']') + "}");
    row("array root", "[{\"path\":\"/a\"}]");
    row("string root", "\"x\"");
    row("empty text", "");
    row("only whitespace", "  \n");
    row("truncated", "{\"candidates\":[{\"path\":\"/a\"");
    row("trailing comma", "{\"candidates\":[1,]}");
    row("trailing garbage", "{} x");
    row("trailing NUL", QByteArray("{}\0", 3));
    row("leading zero", "{\"candidates\":[{\"size\":01}]}");
    row("lone minus", "{\"a\":-}");
    row("plus sign", "{\"a\":+1}");
    row("bare exponent", "{\"a\":1e}");
    row("overflowing double", "{\"a\":1e400}");
    row("vanishing double", "{\"a\":1e-400}");
    row("NaN", "{\"a\":NaN}");
    row("bad literal", "{\"a\":tru}");
    row("bad \\u escape", "{\"a\":\"\\u12\"}");
    row("overlong UTF-8", "{\"a\":\"\xC0\xAF\"}");
    row("UTF-8 surrogate", "{\"candidates\":[{\"path\":\"/\xED\xA0\x80\"}]}");
    row("beyond U+10FFFF", "{\"a\":\"\xF4\x90\x80\x80\"}");
    row("cut UTF-8", "{\"a\":\"\xE2\x82\"}");
    row("stray continuation byte", "{\"a\":\"\x80\"}");
    row("escaped lead byte", "{\"a\":\"\\\xC3\xA9\"}");
    row("escaped lone high byte", "{\"candidates\":[{\"path\":\"/\\\x80\\\xff\"}]}");
    row("unterminated string", "{\"a\":\"x}");
    row("key without colon", "{\"a\"}");
    row("number as key", "{1:2}");
    row("missing comma", "{\"a\":1 \"b\":2}");
    row("form feed outside strings", "\f{}");
    // Repeated values are remembered a few at a time: more distinct ones
    // than that, taking turns, each still read as its own.
    {
        const QList<QByteArray> ids = {"ready", " Ready ", "READY", "failed", "previewed", "bogus", "recording",
                                       "ignored", "skippedChanged", "skippedConflict", "", "waitingStable"};
        const QList<QByteArray> sources = {"scan", "tvrock", "edcb", "EDCB", "watcher", "startup", "generic",
                                           "x", "y", "z", "", " scan"};
        QByteArray text = "{\"candidates\":[";
        for (int i = 0; i < 60; ++i) {
            if (i)
                text += ',';
            text += "{\"path\":\"/r" + QByteArray::number(i) + "\",\"state\":\"" + ids.at((i * 7) % ids.size())
                    + "\",\"lastSource\":\"" + sources.at((i * 5) % sources.size()) + "\",\"profileId\":\"p"
                    + QByteArray::number(i % 10) + "\"}";
        }
        row("more repeated values than are remembered", text + "]}");
    }
    // A large baseline is filled on a helper thread: repeated paths there
    // still leave the later entry, other spellings still meet.
    {
        QByteArray text = "{\"candidates\":[{\"path\":\"/srv/c\"}],\"baseline\":[";
        for (int i = 0; i < 6000; ++i) {
            if (i)
                text += ',';
            const QByteArray name = QByteArray::number(i % 4500);
            const QByteArray path = i % 7 == 0 ? "/srv/x/../b" + name : i % 11 == 0 ? "/srv//b" + name + "/" : "/srv/b" + name;
            text += "{\"path\":\"" + path + "\",\"size\":" + QByteArray::number(i) + ",\"mtimeMs\":" + QByteArray::number(i * 3)
                    + "}";
        }
        row("large baseline with repeated paths", text + "]}");
    }
    // Long plain runs are read several bytes at a time: every special byte
    // at every place within and after such a run.
    const QList<QPair<const char *, QByteArray>> specials = {
        {"escaped quote", "\\\""}, {"escaped backslash", "\\\\"}, {"unicode escape", "\\u756a"},
        {"UTF-8", "\xE7\x95\xAA"}, {"raw tab", "\t"}, {"bad UTF-8", "\xFF"}, {"cut escape", "\\"}};
    for (const auto &[what, special] : specials) {
        for (int run = 0; run <= 17; ++run) {
            const QByteArray path = "/srv/" + QByteArray(run, 'a') + special + "bcdefghijklmnop.ts";
            QTest::addRow("%s after %d plain bytes", what, run)
                << QByteArray("{\"candidates\":[{\"path\":\"" + path + "\",\"lastError\":\"" + QByteArray(run, 'e')
                              + special + "\"}]}");
        }
    }
}

void TestWatchJsonStream::readerMatchesTheTreeReader()
{
    QFETCH(QByteArray, text);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    const bool treeAccepts = error.error == QJsonParseError::NoError && doc.isObject();

    // Filled beforehand: a refused text must leave it exactly as it was.
    WatchCandidateStore streamed = storeFor(u"ascii"_s, m_root);
    const WatchCandidateStore before = streamed;
    QJsonObject others;
    QString reason;
    const bool accepted = streamed.loadFromJsonBytes(text, &others, &reason);
    QCOMPARE(accepted, treeAccepts);
    if (!accepted) {
        QVERIFY(!reason.isEmpty());
        const QString unchanged = differenceBetween(streamed, before);
        QVERIFY2(unchanged.isEmpty(), qPrintable(unchanged));
        return;
    }
    WatchCandidateStore tree;
    tree.loadFromJson(doc.object());
    const QString difference = differenceBetween(streamed, tree);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QJsonObject expectedOthers = doc.object();
    expectedOthers.remove(u"candidates"_s);
    expectedOthers.remove(u"baseline"_s);
    QCOMPARE(others, expectedOthers);
}

void TestWatchJsonStream::damagedTextsMatchTheTreeReader()
{
    // A valid state text cut, flipped and spliced at random places: both
    // readers accept and refuse the same texts and agree on what they read.
    const QByteArray valid = storeFor(u"awkward"_s, m_root).toCompactJson();
    QRandomGenerator random(20261214);
    const QByteArray alphabet = "{}[]\",:\\0123456789-+.eEtrufalsn \t\r\n\x80\xC3\xED\xFF";
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = valid;
        const int edits = 1 + int(random.bounded(3));
        for (int e = 0; e < edits; ++e) {
            const int at = int(random.bounded(text.size()));
            switch (random.bounded(4)) {
            case 0: text.truncate(at); break;
            case 1: text[at] = alphabet.at(int(random.bounded(alphabet.size()))); break;
            case 2: text.insert(at, alphabet.at(int(random.bounded(alphabet.size())))); break;
            default: text.remove(at, 1 + int(random.bounded(8))); break;
            }
            if (text.isEmpty())
                break;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        const bool treeAccepts = error.error == QJsonParseError::NoError && doc.isObject();
        WatchCandidateStore streamed;
        QString reason;
        const bool streamAccepts = streamed.loadFromJsonBytes(text, nullptr, &reason);
        QVERIFY2(streamAccepts == treeAccepts,
                 qPrintable(u"round %1: stream %2 (%3), tree %4 (%5) near: %6"_s.arg(round)
                                .arg(streamAccepts)
                                .arg(reason)
                                .arg(treeAccepts)
                                .arg(error.errorString(),
                                     QString::fromLatin1(text.mid(qMax(0, reason.section(u' ', -1).toInt() - 20), 40)
                                                             .toPercentEncoding()))));
        if (!treeAccepts)
            continue;
        ++accepted;
        WatchCandidateStore tree;
        tree.loadFromJson(doc.object());
        const QString difference = differenceBetween(streamed, tree);
        QVERIFY2(difference.isEmpty(), qPrintable(u"round %1: "_s.arg(round) + difference));
    }
    QVERIFY(accepted > 0);
}

void TestWatchJsonStream::notUtf8NamesRoundTrip()
{
    // Real files whose names are not UTF-8: NativePath gives them lone
    // surrogates, the text carries "\udcXX", and the store read back names
    // the same bytes.
    const QByteArray folder = NativePath::encode(m_root) + "/bytes";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QList<QByteArray> names{QByteArray("\xff\xfe recording.ts"), QByteArray("caf\xe9.ts"),
                                  QByteArray("\xe3\x81\x82\x80 half.ts")};
    WatchCandidateStore store;
    QStringList paths;
    for (const QByteArray &name : names) {
        const QByteArray bytes = folder + '/' + name;
        QVERIFY(makeNamedFile(bytes));
        const QString path = NativePath::decode(bytes);
        QCOMPARE(NativePath::encode(path), bytes);
        QCOMPARE(watchCanonicalPath(path), path);
        paths << path;
        WatchCandidate c;
        c.path = path;
        c.state = WatchCandidateState::Ready;
        store.upsert(c);
        store.markBaseline(path, QString(), 1, 2);
    }
    auto removeFiles = qScopeGuard([&]() {
        for (const QByteArray &name : names)
            ::unlink((folder + '/' + name).constData());
        ::rmdir(folder.constData());
    });
    const QByteArray text = store.toCompactJson();
    QVERIFY(text.contains("\\udc"));
    WatchCandidateStore back;
    QVERIFY(back.loadFromJsonBytes(text));
    for (const QString &path : paths) {
        QVERIFY(back.find(path));
        QCOMPARE(back.find(path)->state, WatchCandidateState::Ready);
        QVERIFY(back.hasBaseline(path));
    }
    const QString difference = differenceBetween(back, store);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

PELMORA_TEST_MAIN(TestWatchJsonStream)
#include "tst_watchjsonstream.moc"
