#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchCanonicalPathCache.h"

#include <QScopeGuard>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;


// The candidate store's JSON form: what is written, what the reader
// tolerates, and that a restart gives the same answers.
class TestWatchCandidateJson : public QObject
{
    Q_OBJECT
private slots:
    void stateFromId_data();
    void stateFromId();
    void stateIdOutsideTheEnumeration();

    void everyStateWrittenAndReadBack();
    void loadReplacesEverything();
    void candidateNumbers_data();
    void candidateNumbers();
    void wrongTypes();
    void laterDuplicateWins();
    void pathsReadBackAsWritten();
    void notUtf8PathsSurviveTheFile();
    void largeStateReadAlike();
    void cacheMatchesCanonicalPath_data();
    void cacheMatchesCanonicalPath();
    void batchOverManyFoldersMatchesCanonicalPath();
};

namespace {

WatchCandidate full(const QString &path, WatchCandidateState state)
{
    WatchCandidate c;
    c.path = path;
    c.profileId = u"p1"_s;
    c.state = state;
    c.size = 4LL * 1024 * 1024 * 1024 + 7;
    c.mtimeMs = 1700000000123;
    c.stableHits = 2;
    c.lastChangeMs = 1700000000456;
    c.lastSampleMs = 1700000000789;
    c.lastSource = WatchEventSource::Edcb;
    c.provider = u"EDCB"_s;
    c.lastError = u"理由"_s;
    return c;
}

QJsonObject candidateObject(const QString &path)
{
    return QJsonObject{{u"path"_s, path}, {u"profileId"_s, u"p1"_s}, {u"state"_s, u"ready"_s}};
}

bool makeFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return ok;
}

// QTemporaryDir cannot remove names that are not UTF-8 (Qt lists them
// mangled), so those files are unlinked by their bytes.
auto unlinkLater(const QString &path)
{
    return qScopeGuard([path] { ::unlink(NativePath::encode(path).constData()); });
}

} // namespace

void TestWatchCandidateJson::stateFromId_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<WatchCandidateState>("state");
    QTest::newRow("recording") << u"recording"_s << WatchCandidateState::Recording;
    QTest::newRow("waitingStable") << u"waitingStable"_s << WatchCandidateState::WaitingStable;
    QTest::newRow("WAITINGSTABLE") << u"WAITINGSTABLE"_s << WatchCandidateState::WaitingStable;
    QTest::newRow("blank Ready blank") << u" Ready "_s << WatchCandidateState::Ready;
    QTest::newRow("planning") << u"planning"_s << WatchCandidateState::Planning;
    QTest::newRow("transferring") << u"transferring"_s << WatchCandidateState::Transferring;
    QTest::newRow("completed") << u"completed"_s << WatchCandidateState::Completed;
    QTest::newRow("skippedChanged") << u"skippedChanged"_s << WatchCandidateState::SkippedChanged;
    QTest::newRow("failed, tab around") << u"\tfailed\n"_s << WatchCandidateState::Failed;
    QTest::newRow("skippedconflict") << u"skippedconflict"_s << WatchCandidateState::SkippedConflict;
    QTest::newRow("ignored") << u"ignored"_s << WatchCandidateState::Ignored;
    QTest::newRow("previewCompleted") << u"previewCompleted"_s << WatchCandidateState::PreviewCompleted;
    QTest::newRow("previewed") << u"previewed"_s << WatchCandidateState::PreviewCompleted;
    QTest::newRow("Previewed") << u"Previewed"_s << WatchCandidateState::PreviewCompleted;
    QTest::newRow("candidate") << u"candidate"_s << WatchCandidateState::Candidate;
    QTest::newRow("Candidate") << u"Candidate"_s << WatchCandidateState::Candidate;
    QTest::newRow("empty") << QString() << WatchCandidateState::Candidate;
    QTest::newRow("unknown") << u"done"_s << WatchCandidateState::Candidate;
    QTest::newRow("number text") << u"3"_s << WatchCandidateState::Candidate;
    QTest::newRow("inner blank") << u"waiting Stable"_s << WatchCandidateState::Candidate;
}

void TestWatchCandidateJson::stateFromId()
{
    QFETCH(QString, text);
    QFETCH(WatchCandidateState, state);
    QCOMPARE(watchCandidateStateFromId(text), state);
}

void TestWatchCandidateJson::stateIdOutsideTheEnumeration()
{
    QCOMPARE(watchCandidateStateId(WatchCandidateState(-1)), u"candidate"_s);
    QCOMPARE(watchCandidateStateId(WatchCandidateState(12)), u"candidate"_s);
    for (int i = 0; i <= 11; ++i)
        QCOMPARE(int(watchCandidateStateFromId(watchCandidateStateId(WatchCandidateState(i)))), i);
}

void TestWatchCandidateJson::everyStateWrittenAndReadBack()
{
    WatchCandidateStore store;
    for (int i = 0; i <= 11; ++i)
        store.upsert(full(u"/rec/%1.ts"_s.arg(i), WatchCandidateState(i)));
    store.upsert(full(u"/rec/42.ts"_s, WatchCandidateState(42)));
    store.markBaseline(u"/rec/base.ts"_s, u"p1"_s, 10, 20);

    // Through a real file, as the watch state file will hold it.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"state.json"_s);
    QVERIFY(JsonFileIO::save(file, store.toJson()));
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(file);
    QVERIFY(loaded.ok());
    const QJsonObject root = loaded.object();
    QCOMPARE(root.value(u"candidates"_s).toArray().size(), 12); // all but the completed one
    for (const QJsonValue &v : root.value(u"candidates"_s).toArray())
        QCOMPARE(v.toObject().keys().size(), 11);

    WatchCandidateStore back;
    back.loadFromJson(root);
    QCOMPARE(back.count(), 12);
    QVERIFY(!back.find(u"/rec/6.ts"_s));
    for (int i = 0; i <= 11; ++i) {
        if (i == 6)
            continue;
        const auto from = WatchCandidateState(i);
        WatchCandidate expected = full(u"/rec/%1.ts"_s.arg(i), from);
        if (from == WatchCandidateState::Recording || from == WatchCandidateState::Planning
            || from == WatchCandidateState::Transferring)
            expected.state = WatchCandidateState::WaitingStable;
        QCOMPARE(*back.find(expected.path), expected);
    }
    QCOMPARE(back.find(u"/rec/42.ts"_s)->state, WatchCandidateState::Candidate);
    QVERIFY(back.isBaselineUnchanged(u"/rec/base.ts"_s, 10, 20));
    QCOMPARE(back.baselineCount(), 1);
    // A second round gives the same object again.
    WatchCandidateStore third;
    third.loadFromJson(back.toJson());
    QCOMPARE(third.count(), back.count());
    for (const WatchCandidate &c : back.all())
        QCOMPARE(*third.find(c.path), c);
}

void TestWatchCandidateJson::loadReplacesEverything()
{
    WatchCandidateStore store;
    store.upsert(full(u"/rec/old.ts"_s, WatchCandidateState::Ready));
    store.markBaseline(u"/rec/oldbase.ts"_s, QString(), 1, 1);
    const QJsonObject object{{u"candidates"_s, QJsonArray{candidateObject(u"/rec/new.ts"_s)}},
                             {u"baseline"_s, QJsonArray{}}};
    store.loadFromJson(object);
    QVERIFY(!store.find(u"/rec/old.ts"_s));
    QVERIFY(!store.hasBaseline(u"/rec/oldbase.ts"_s));
    QVERIFY(store.find(u"/rec/new.ts"_s));
    store.loadFromJson(QJsonObject());
    QCOMPARE(store.count(), 0);
    QCOMPARE(store.baselineCount(), 0);
}

void TestWatchCandidateJson::candidateNumbers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const char *key : {"size", "mtimeMs", "lastChangeMs", "lastSampleMs"}) {
        const qint64 fallback = QLatin1String(key) == QLatin1String("size") ? -1 : 0;
        const QString k = QLatin1String(key);
        QTest::addRow("%s missing", key) << k << QJsonValue(QJsonValue::Undefined) << fallback;
        QTest::addRow("%s 1234", key) << k << QJsonValue(1234) << qint64(1234);
        QTest::addRow("%s 1234.9", key) << k << QJsonValue(1234.9) << qint64(1234);
        QTest::addRow("%s -5.7", key) << k << QJsonValue(-5.7) << qint64(-5);
        QTest::addRow("%s text", key) << k << QJsonValue(u"1234"_s) << fallback;
        QTest::addRow("%s bool", key) << k << QJsonValue(true) << fallback;
        QTest::addRow("%s null", key) << k << QJsonValue(QJsonValue::Null) << fallback;
        QTest::addRow("%s 1e300", key) << k << QJsonValue(1e300) << fallback;
        QTest::addRow("%s -1e300", key) << k << QJsonValue(-1e300) << fallback;
        QTest::addRow("%s 2^63", key) << k << QJsonValue(9223372036854775808.0) << fallback;
        QTest::addRow("%s NaN", key) << k << QJsonValue(nan) << fallback;
        QTest::addRow("%s infinity", key) << k << QJsonValue(inf) << fallback;
        QTest::addRow("%s largest", key) << k << QJsonValue(std::numeric_limits<qint64>::max())
                                         << std::numeric_limits<qint64>::max();
        QTest::addRow("%s smallest", key) << k << QJsonValue(std::numeric_limits<qint64>::min())
                                          << std::numeric_limits<qint64>::min();
    }
    const QString hits = u"stableHits"_s;
    QTest::newRow("stableHits missing") << hits << QJsonValue(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("stableHits 3") << hits << QJsonValue(3) << qint64(3);
    QTest::newRow("stableHits 3.0") << hits << QJsonValue(3.0) << qint64(3);
    QTest::newRow("stableHits 2.5") << hits << QJsonValue(2.5) << qint64(0);
    QTest::newRow("stableHits -2") << hits << QJsonValue(-2) << qint64(-2);
    QTest::newRow("stableHits 3e9") << hits << QJsonValue(3e9) << qint64(0);
    QTest::newRow("stableHits 1e300") << hits << QJsonValue(1e300) << qint64(0);
    QTest::newRow("stableHits NaN") << hits << QJsonValue(nan) << qint64(0);
    QTest::newRow("stableHits text") << hits << QJsonValue(u"3"_s) << qint64(0);
}

void TestWatchCandidateJson::candidateNumbers()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(qint64, expected);

    QJsonObject candidate = candidateObject(u"/rec/a.ts"_s);
    QJsonObject base{{u"path"_s, u"/rec/b.ts"_s}};
    if (!value.isUndefined()) {
        candidate.insert(key, value);
        base.insert(key, value);
    }
    const QJsonObject root{{u"candidates"_s, QJsonArray{candidate}}, {u"baseline"_s, QJsonArray{base}}};
    // Also through text: what a file on disk would give (NaN and infinity
    // cannot be written as JSON numbers and come back as null).
    for (const QJsonObject &object :
         {root, QJsonDocument::fromJson(QJsonDocument(root).toJson()).object()}) {
        WatchCandidateStore store;
        store.loadFromJson(object);
        const WatchCandidate *c = store.find(u"/rec/a.ts"_s);
        QVERIFY(c);
        const bool viaText = &object != &root;
        const bool nonFinite = value.isDouble() && !std::isfinite(value.toDouble());
        qint64 want = expected;
        if (viaText && nonFinite)
            want = key == u"size"_s ? -1 : 0;
        qint64 got = 0;
        if (key == u"size"_s)
            got = c->size;
        else if (key == u"mtimeMs"_s)
            got = c->mtimeMs;
        else if (key == u"lastChangeMs"_s)
            got = c->lastChangeMs;
        else if (key == u"lastSampleMs"_s)
            got = c->lastSampleMs;
        else
            got = c->stableHits;
        QCOMPARE(got, want);

        // The baseline reads size and time alike, with 0 as the default.
        if (key == u"size"_s || key == u"mtimeMs"_s) {
            const qint64 baseWant = want == -1 ? 0 : want;
            const qint64 size = key == u"size"_s ? baseWant : 0;
            const qint64 time = key == u"mtimeMs"_s ? baseWant : 0;
            QVERIFY2(store.isBaselineUnchanged(u"/rec/b.ts"_s, size, time), qPrintable(key));
        }
    }
}

void TestWatchCandidateJson::wrongTypes()
{
    const QJsonObject goodBase{{u"path"_s, u"/rec/base.ts"_s}, {u"size"_s, 5}, {u"mtimeMs"_s, 6}};
    QJsonObject odd = candidateObject(u"/rec/odd.ts"_s);
    odd.insert(u"profileId"_s, 7);
    odd.insert(u"state"_s, 3);
    odd.insert(u"provider"_s, QJsonArray{});
    odd.insert(u"lastError"_s, QJsonObject{});
    odd.insert(u"lastSource"_s, false);
    const QJsonArray candidates{odd,
                                42,
                                u"text"_s,
                                QJsonObject{{u"path"_s, 12}},
                                QJsonObject{{u"path"_s, u"   "_s}},
                                QJsonObject{{u"state"_s, u"ready"_s}}};
    WatchCandidateStore store;
    store.loadFromJson({{u"candidates"_s, candidates},
                        {u"baseline"_s, QJsonArray{goodBase, 1, QJsonObject{{u"path"_s, true}}}}});
    QCOMPARE(store.count(), 1);
    const WatchCandidate *c = store.find(u"/rec/odd.ts"_s);
    QVERIFY(c);
    QCOMPARE(c->profileId, QString());
    QCOMPARE(c->state, WatchCandidateState::Candidate);
    QCOMPARE(c->provider, QString());
    QCOMPARE(c->lastError, QString());
    QCOMPARE(c->lastSource, WatchEventSource::Generic);
    QCOMPARE(store.baselineCount(), 1);

    // "candidates" as an object loads no candidate and still the baseline.
    for (const QJsonValue &notArray : {QJsonValue(QJsonObject{{u"path"_s, u"/rec/x.ts"_s}}), QJsonValue(u"x"_s),
                                       QJsonValue(3), QJsonValue(QJsonValue::Null)}) {
        store.loadFromJson({{u"candidates"_s, notArray}, {u"baseline"_s, QJsonArray{goodBase}}});
        QCOMPARE(store.count(), 0);
        QVERIFY(store.isBaselineUnchanged(u"/rec/base.ts"_s, 5, 6));
        store.loadFromJson({{u"candidates"_s, QJsonArray{candidateObject(u"/rec/y.ts"_s)}},
                            {u"baseline"_s, notArray}});
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.baselineCount(), 0);
    }

    // Missing source reads as generic; a scan source is written as "scan".
    WatchCandidateStore written;
    written.loadFromJson({{u"candidates"_s, QJsonArray{candidateObject(u"/rec/g.ts"_s)}}});
    QCOMPARE(written.find(u"/rec/g.ts"_s)->lastSource, WatchEventSource::Generic);
    WatchCandidate scanned = full(u"/rec/s.ts"_s, WatchCandidateState::Ready);
    scanned.lastSource = WatchEventSource::Scan;
    written.upsert(scanned);
    bool seen = false;
    for (const QJsonValue &v : written.toJson().value(u"candidates"_s).toArray()) {
        if (v.toObject().value(u"path"_s).toString() == u"/rec/s.ts"_s) {
            QCOMPARE(v.toObject().value(u"lastSource"_s).toString(), u"scan"_s);
            seen = true;
        }
    }
    QVERIFY(seen);
}

void TestWatchCandidateJson::laterDuplicateWins()
{
    QJsonObject first = candidateObject(u"/rec/a.ts"_s);
    first.insert(u"lastError"_s, u"first"_s);
    QJsonObject second = candidateObject(u"/rec/a.ts"_s);
    second.insert(u"lastError"_s, u"second"_s);
    // Another text is another entry: paths are read as written.
    QJsonObject other = candidateObject(u"/rec/./a.ts"_s);
    other.insert(u"lastError"_s, u"other"_s);
    const QJsonArray baseline{QJsonObject{{u"path"_s, u"/rec/a.ts"_s}, {u"size"_s, 1}},
                              QJsonObject{{u"path"_s, u"/rec/a.ts"_s}, {u"size"_s, 2}}};
    WatchCandidateStore store;
    store.loadFromJson({{u"candidates"_s, QJsonArray{first, other, second}}, {u"baseline"_s, baseline}});
    QCOMPARE(store.count(), 2);
    QCOMPARE(store.find(u"/rec/a.ts"_s)->lastError, u"second"_s);
    QCOMPARE(store.find(u"/rec/./a.ts"_s)->lastError, u"other"_s);
    QVERIFY(store.isBaselineUnchanged(u"/rec/a.ts"_s, 2, 0));
}

void TestWatchCandidateJson::pathsReadBackAsWritten()
{
    QTemporaryDir dir;
    const QString base = watchCanonicalPath(dir.path());
    QVERIFY(QDir().mkpath(base + u"/real"_s));
    QVERIFY(makeFile(base + u"/real/rec.ts"_s));
    QVERIFY(QFile::link(base + u"/real"_s, base + u"/link"_s));
    QVERIFY(QFile::link(base + u"/real/rec.ts"_s, base + u"/real/alias.ts"_s));

    // The store writes only canonical paths; what the file holds is taken
    // as it is, links and unclean texts included.
    const QStringList written = {base + u"/link/rec.ts"_s, base + u"/real/alias.ts"_s,
                                 base + u"/real/./x/../rec.ts "_s};
    for (const QString &form : written) {
        WatchCandidateStore store;
        store.loadFromJson({{u"candidates"_s, QJsonArray{candidateObject(form)}},
                            {u"baseline"_s, QJsonArray{QJsonObject{{u"path"_s, form}}}}});
        QVERIFY2(store.find(form), qPrintable(form));
        QCOMPARE(store.find(form)->path, form);
        QVERIFY(store.hasBaseline(form));
        QCOMPARE(store.count(), 1);
    }
    // On Linux a backslash is part of the name, not a separator.
    WatchCandidateStore store;
    store.loadFromJson({{u"candidates"_s, QJsonArray{candidateObject(u"/rec\\a.ts"_s)}}});
    QVERIFY(store.find(u"/rec\\a.ts"_s));
}

void TestWatchCandidateJson::notUtf8PathsSurviveTheFile()
{
    QTemporaryDir dir;
    const QString base = watchCanonicalPath(dir.path());
    const QString existing = base + NativePath::decode(QByteArrayLiteral("/\x83\x65\x83\x58\x83\x67.ts"));
    const QString missing = base + NativePath::decode(QByteArrayLiteral("/gone-\xff.ts"));
    QVERIFY(NativePath::hasEscapedBytes(existing));
    const auto cleanUp = unlinkLater(existing);
    QVERIFY(makeFile(existing));

    WatchCandidateStore store;
    store.upsert(full(existing, WatchCandidateState::Ready));
    store.upsert(full(missing, WatchCandidateState::Failed));
    store.markBaseline(missing, QString(), 3, 4);
    const QString file = dir.filePath(u"state.json"_s);
    QVERIFY(JsonFileIO::save(file, QJsonDocument(store.toJson()), nullptr, QJsonDocument::Compact));
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(file);
    QVERIFY(loaded.ok());
    WatchCandidateStore back;
    back.loadFromJson(loaded.object());
    QVERIFY(back.find(existing));
    QCOMPARE(NativePath::encode(back.find(existing)->path), NativePath::encode(existing));
    QVERIFY(back.find(missing));
    QVERIFY(back.isBaselineUnchanged(missing, 3, 4));
}

void TestWatchCandidateJson::largeStateReadAlike()
{
    // Large enough for the baseline to be hashed on a helper thread.
    QTemporaryDir dir;
    const QString base = watchCanonicalPath(dir.path());
    QVERIFY(QDir().mkpath(base + u"/real"_s));
    QVERIFY(QFile::link(base + u"/real"_s, base + u"/link"_s));
    const int n = 6000;
    QJsonArray candidates, baseline;
    QStringList texts;
    for (int i = 0; i < n; ++i) {
        const QString name = u"rec-%1.ts"_s.arg(i % 5000); // the last 1000 repeat earlier files
        if (i % 3 == 0)
            QVERIFY(makeFile(base + u"/real/"_s + name));
        const QString forms[] = {base + u"/real/"_s + name, base + u"/link/"_s + name,
                                 base + u"/real/./"_s + name, base + u"/gone/"_s + name};
        const QString text = forms[i % 4];
        texts.append(text);
        QJsonObject o = candidateObject(text);
        o.insert(u"stableHits"_s, i);
        candidates.append(o);
        baseline.append(QJsonObject{{u"path"_s, text}, {u"size"_s, i}});
    }
    WatchCandidateStore store;
    store.loadFromJson({{u"candidates"_s, candidates}, {u"baseline"_s, baseline}});

    QHash<QString, int> expected; // path as written -> index of the last element naming it
    for (int i = 0; i < n; ++i)
        expected.insert(texts.at(i), i);
    QCOMPARE(store.count(), int(expected.size()));
    QCOMPARE(store.baselineCount(), int(expected.size()));
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const WatchCandidate *c = store.find(it.key());
        QVERIFY2(c, qPrintable(it.key()));
        QCOMPARE(c->stableHits, it.value());
        QVERIFY(store.isBaselineUnchanged(it.key(), it.value(), 0));
    }
}

void TestWatchCandidateJson::cacheMatchesCanonicalPath_data()
{
    QTest::addColumn<QString>("relative"); // below the sandbox folder; "@" marks an absolute text
    QTest::newRow("file") << u"real/rec.ts"_s;
    QTest::newRow("missing file") << u"real/none.ts"_s;
    QTest::newRow("missing folder") << u"nowhere/rec.ts"_s;
    QTest::newRow("folder link") << u"link/rec.ts"_s;
    QTest::newRow("file link") << u"real/alias.ts"_s;
    QTest::newRow("dangling link") << u"real/dangling.ts"_s;
    QTest::newRow("folder itself") << u"real"_s;
    QTest::newRow("file as folder") << u"real/rec.ts/x"_s;
    QTest::newRow("dot segment") << u"real/./rec.ts"_s;
    QTest::newRow("dot-dot segment") << u"link/../real/rec.ts"_s;
    QTest::newRow("trailing slash") << u"real/"_s;
    QTest::newRow("doubled slash") << u"real//rec.ts"_s;
    QTest::newRow("not UTF-8") << NativePath::decode(QByteArrayLiteral("real/\x83.ts"));
    QTest::newRow("NUL inside") << u"real/a\u0000b.ts"_s;
    QTest::newRow("root") << u"@/"_s;
    QTest::newRow("file in root") << u"@/nonexistent-watch-file.ts"_s;
    QTest::newRow("relative") << u"@relative/rec.ts"_s;
    QTest::newRow("blank") << u"@   "_s;
    QTest::newRow("empty") << u"@"_s;
}

void TestWatchCandidateJson::cacheMatchesCanonicalPath()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    const QString base = watchCanonicalPath(dir.path());
    QVERIFY(QDir().mkpath(base + u"/real"_s));
    QVERIFY(makeFile(base + u"/real/rec.ts"_s));
    const QString notUtf8 = base + NativePath::decode(QByteArrayLiteral("/real/\x83.ts"));
    const auto cleanUp = unlinkLater(notUtf8);
    QVERIFY(makeFile(notUtf8));
    QVERIFY(QFile::link(base + u"/real"_s, base + u"/link"_s));
    QVERIFY(QFile::link(base + u"/real/rec.ts"_s, base + u"/real/alias.ts"_s));
    QVERIFY(QFile::link(base + u"/real/gone.ts"_s, base + u"/real/dangling.ts"_s));

    const QString path = relative.startsWith(u'@') ? relative.mid(1) : base + u'/' + relative;
    WatchCanonicalPathCache cache;
    // Twice: the second answer comes from the remembered folder.
    QCOMPARE(cache.canonical(path), watchCanonicalPath(path));
    QCOMPARE(cache.canonical(path), watchCanonicalPath(path));
    // A folder asked for many times is listed once and answered from the
    // listing: the answers stay the same, also for the other names in it.
    const QStringList others{base + u"/real/rec.ts"_s, base + u"/real/alias.ts"_s, base + u"/real/dangling.ts"_s,
                             base + u"/real/none.ts"_s, base + u"/link/rec.ts"_s, base + u"/link/alias.ts"_s,
                             base + u"/link/none.ts"_s, notUtf8};
    for (int round = 0; round < 20; ++round) {
        QCOMPARE(cache.canonical(path), watchCanonicalPath(path));
        for (const QString &other : others)
            QCOMPARE(cache.canonical(other), watchCanonicalPath(other));
    }
}

void TestWatchCandidateJson::batchOverManyFoldersMatchesCanonicalPath()
{
    // Hundreds of folders, busy and quiet, plain and reached through a link,
    // with links, missing names and unclean texts among the files: the batch
    // answers as watchCanonicalPath does, in order.
    QTemporaryDir dir;
    const QString base = watchCanonicalPath(dir.path());
    QStringList paths;
    for (int f = 0; f < 300; ++f) {
        const QString folder = base + u"/f%1"_s.arg(f);
        QVERIFY(QDir().mkpath(folder));
        const int files = f % 3 == 0 ? 40 : 2; // busy folders are listed
        for (int i = 0; i < files; ++i) {
            const QString file = folder + u"/rec %1.ts"_s.arg(i);
            if (i % 7 != 3)
                QVERIFY(makeFile(file)); // every seventh is missing
            paths << file;
        }
        if (f % 10 == 0) {
            QVERIFY(QFile::link(folder + u"/rec 0.ts"_s, folder + u"/alias.ts"_s));
            QVERIFY(QFile::link(folder + u"/gone.ts"_s, folder + u"/dangling.ts"_s));
            QVERIFY(QFile::link(folder, base + u"/link%1"_s.arg(f)));
            paths << folder + u"/alias.ts"_s << folder + u"/dangling.ts"_s << base + u"/link%1/rec 1.ts"_s.arg(f)
                  << base + u"/link%1/rec 3.ts"_s.arg(f) << folder + u"/../f%1/rec 2.ts"_s.arg(f);
            for (int i = 0; i < 20; ++i)
                paths << base + u"/link%1/rec %2.ts"_s.arg(f).arg(i);
        }
    }
    paths << QString() << u"relative.ts"_s << u"/"_s;
    WatchCanonicalPathCache cache;
    const QStringList batch = cache.canonicalAll(paths);
    QCOMPARE(batch.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(batch.at(i), watchCanonicalPath(paths.at(i)));
    // The same cache answers single paths alike afterwards.
    for (int i = 0; i < paths.size(); i += 17)
        QCOMPARE(cache.canonical(paths.at(i)), watchCanonicalPath(paths.at(i)));
}

PELMORA_TEST_MAIN(TestWatchCandidateJson)
#include "tst_watchcandidatejson.moc"
