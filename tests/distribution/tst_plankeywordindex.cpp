#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "distribution/KeywordAutomaton.h"
#include "distribution/PlanKeywordIndex.h"
#include "distribution/SubfolderDictionaryStore.h"

#include <set>

using namespace DistributionTest;

// The plan's keyword index must answer exactly as the plain searches it
// replaces: "occurs" as QString::contains, a dictionary match as
// SubfolderDictionaryStore::matchInSets.

namespace {

struct Lcg
{
    quint64 state;
    quint32 next(quint32 bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 33) % bound;
    }
};

QString randomText(Lcg &lcg, const QStringList &alphabet, int minLength, int maxLength)
{
    QString text;
    const int length = minLength + int(lcg.next(quint32(maxLength - minLength + 1)));
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(lcg.next(quint32(alphabet.size()))));
    return text;
}

std::set<int> foundBy(const KeywordAutomaton &automaton, const QString &name)
{
    std::set<int> found;
    automaton.scan(name, [&](int id) { found.insert(id); });
    return found;
}

QString describe(const DictionaryMatchResult &r)
{
    return QStringLiteral("matched=%1 folder=%2 keyword=%3 entry=%4 set=%5/%6")
        .arg(r.matched)
        .arg(r.folderName, r.keyword, r.entryId, r.setId, r.setName);
}

} // namespace

class TestPlanKeywordIndex : public QObject
{
    Q_OBJECT
private slots:
    void occurrences_data();
    void occurrences();
    void occurrencesMatchContainsOnRandomTexts();
    void equalTextsShareAnId();
    void dictionaryMatchesLikeTheStore_data();
    void dictionaryMatchesLikeTheStore();
    void dictionaryMatchesLikeTheStoreOnRandomDictionaries();
    void liveStoreIsCopiedOnce();
};

void TestPlanKeywordIndex::occurrences_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("name");
    QTest::newRow("classic overlaps") << QStringList{QStringLiteral("he"), QStringLiteral("she"), QStringLiteral("his"),
                                                     QStringLiteral("hers")}
                                      << QStringLiteral("ushers");
    QTest::newRow("one inside another") << QStringList{QStringLiteral("ニュース"), QStringLiteral("ニュース特集"),
                                                       QStringLiteral("特集"), QStringLiteral("特番")}
                                        << QStringLiteral("nhkニュース特集 2024.ts");
    QTest::newRow("repeats") << QStringList{QStringLiteral("aa"), QStringLiteral("aaa"), QStringLiteral("aaaaa")}
                             << QStringLiteral("xaaaax");
    QTest::newRow("the whole name and longer") << QStringList{QStringLiteral("abc"), QStringLiteral("abcd")}
                                               << QStringLiteral("abc");
    QTest::newRow("surrogate pairs") << QStringList{QStringLiteral("😀"), QString(QChar(0xD83D)), QStringLiteral("😀x")}
                                     << QStringLiteral("a😀b");
    QTest::newRow("escaped bytes") << QStringList{QString(QChar(0xDC83)), QStringLiteral("ts")}
                                   << QString(QChar(0xDC83)) + QStringLiteral("\u006a.ts");
    QTest::newRow("nothing") << QStringList{QStringLiteral("zz")} << QStringLiteral("abc");
    QTest::newRow("empty name") << QStringList{QStringLiteral("a")} << QString();
    QTest::newRow("full width stays apart") << QStringList{QStringLiteral("ａｂｃ"), QStringLiteral("abc")}
                                            << QStringLiteral("ａｂｃ.ts");
}

void TestPlanKeywordIndex::occurrences()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, name);
    KeywordAutomaton automaton;
    std::vector<int> ids;
    for (const QString &text : texts)
        ids.push_back(automaton.add(text));
    QCOMPARE(automaton.add(QString()), -1);
    automaton.build();
    const std::set<int> found = foundBy(automaton, name);
    for (qsizetype i = 0; i < texts.size(); ++i)
        QVERIFY2(bool(found.count(ids[std::size_t(i)])) == name.contains(texts.at(i)), qPrintable(texts.at(i)));
}

void TestPlanKeywordIndex::occurrencesMatchContainsOnRandomTexts()
{
    // A small alphabet makes many overlapping and nested texts.
    const QStringList alphabet{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("ア"), QStringLiteral("イ")};
    Lcg lcg{7};
    for (int round = 0; round < 20; ++round) {
        KeywordAutomaton automaton;
        QStringList texts;
        for (int i = 0; i < 60; ++i) {
            const QString text = randomText(lcg, alphabet, 1, 5);
            if (automaton.add(text) == texts.size())
                texts.append(text);
        }
        automaton.build();
        QCOMPARE(automaton.textCount(), int(texts.size()));
        for (int n = 0; n < 50; ++n) {
            const QString name = randomText(lcg, alphabet, 0, 14);
            const std::set<int> found = foundBy(automaton, name);
            for (int id = 0; id < texts.size(); ++id)
                QVERIFY2(bool(found.count(id)) == name.contains(texts.at(id)),
                         qPrintable(texts.at(id) + QStringLiteral(" in ") + name));
        }
    }
}

void TestPlanKeywordIndex::equalTextsShareAnId()
{
    KeywordAutomaton automaton;
    const int first = automaton.add(QStringLiteral("drama"));
    QCOMPARE(automaton.add(QStringLiteral("news")), first + 1);
    QCOMPARE(automaton.add(QStringLiteral("drama")), first);
    automaton.build();
    QCOMPARE(automaton.textCount(), 2);
    int occurrences = 0;
    automaton.scan(QStringLiteral("drama drama"), [&](int id) { occurrences += id == first; });
    QCOMPARE(occurrences, 2);
}

void TestPlanKeywordIndex::dictionaryMatchesLikeTheStore_data()
{
    QTest::addColumn<QString>("dictionaryId");
    QTest::addColumn<QString>("name");
    QTest::newRow("longest keyword wins") << "d" << "ニュース特集 tokyo.ts";
    QTest::newRow("equal lengths: earlier entry") << "d" << "ドラマ アニメ.ts";
    QTest::newRow("equal lengths in one entry: earlier keyword") << "d" << "abcd.ts";
    QTest::newRow("case folded") << "d" << "XXTOKYOYY.ts";
    QTest::newRow("length counted as stored") << "d" << "İstanbul.ts";
    QTest::newRow("nothing occurs") << "d" << "misc.ts";
    QTest::newRow("empty set") << "empty" << "tokyo.ts";
    QTest::newRow("unknown id") << "nope" << "tokyo.ts";
    QTest::newRow("duplicate id: only the first set") << "dup" << "second.ts";
}

void TestPlanKeywordIndex::dictionaryMatchesLikeTheStore()
{
    QFETCH(QString, dictionaryId);
    QFETCH(QString, name);
    const QList<SubfolderDictionarySet> sets{
        dictionary(QStringLiteral("d"), {{QStringLiteral("News"), {QStringLiteral("ニュース")}},
                                         {QStringLiteral("Special"), {QStringLiteral("ニュース特集")}},
                                         {QStringLiteral("Drama"), {QStringLiteral("ドラマ")}},
                                         {QStringLiteral("Anime"), {QStringLiteral("アニメ")}},
                                         {QStringLiteral("Pair"), {QStringLiteral("ab"), QStringLiteral("cd")}},
                                         {QStringLiteral("Tokyo"), {QStringLiteral("Tokyo")}},
                                         {QStringLiteral("Istanbul"), {QStringLiteral("İstanbul")}},
                                         {QStringLiteral("Ist"), {QStringLiteral("i̇stanbu")}}}),
        dictionary(QStringLiteral("empty"), {}),
        dictionary(QStringLiteral("dup"), {{QStringLiteral("First"), {QStringLiteral("first")}}}),
        dictionary(QStringLiteral("dup"), {{QStringLiteral("Second"), {QStringLiteral("second")}}})};
    PlanKeywordIndex index(&sets);
    index.build();
    PlanKeywordIndex::Hits hits;
    index.scan(name.toLower(), &hits);
    QCOMPARE(describe(index.matchDictionary(dictionaryId, hits)),
             describe(SubfolderDictionaryStore::matchInSets(sets, dictionaryId, name)));
    QCOMPARE(index.dictionaryExists(dictionaryId),
             std::any_of(sets.cbegin(), sets.cend(), [&](const SubfolderDictionarySet &s) { return s.id == dictionaryId; }));
}

void TestPlanKeywordIndex::dictionaryMatchesLikeTheStoreOnRandomDictionaries()
{
    const QStringList alphabet{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("京"),
                               QStringLiteral("都")};
    Lcg lcg{11};
    QList<SubfolderDictionarySet> sets;
    for (int d = 0; d < 4; ++d) {
        QList<QPair<QString, QStringList>> entries;
        for (int e = 0; e < 25; ++e) {
            QStringList keywords;
            for (int k = 0; k < 1 + int(lcg.next(3)); ++k)
                keywords.append(randomText(lcg, alphabet, 1, 4));
            entries.append({QStringLiteral("F%1-%2").arg(d).arg(e), keywords});
        }
        sets.append(dictionary(QStringLiteral("d%1").arg(d), entries));
    }
    PlanKeywordIndex index(&sets);
    // Rule texts share the automaton with the dictionary keywords.
    index.addText(QStringLiteral("ab"));
    index.addText(QStringLiteral("京都"));
    index.build();
    PlanKeywordIndex::Hits hits;
    for (int n = 0; n < 300; ++n) {
        const QString name = randomText(lcg, alphabet, 0, 10) + QStringLiteral(".ts");
        index.scan(name.toLower(), &hits);
        for (const SubfolderDictionarySet &set : std::as_const(sets))
            QCOMPARE(describe(index.matchDictionary(set.id, hits)),
                     describe(SubfolderDictionaryStore::matchInSets(sets, set.id, name)));
    }
}

void TestPlanKeywordIndex::liveStoreIsCopiedOnce()
{
    SubfolderDictionaryStore::instance().replaceAll(
        {dictionary(QStringLiteral("live"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}}})});
    PlanKeywordIndex index(nullptr);
    index.build();
    // A change after the plan started does not reach it.
    SubfolderDictionaryStore::instance().replaceAll({});
    PlanKeywordIndex::Hits hits;
    index.scan(QStringLiteral("tokyo.ts"), &hits);
    QVERIFY(index.dictionaryExists(QStringLiteral("live")));
    const DictionaryMatchResult match = index.matchDictionary(QStringLiteral("live"), hits);
    QVERIFY(match.matched);
    QCOMPARE(match.folderName, QStringLiteral("Tokyo"));
}

PELMORA_TEST_MAIN(TestPlanKeywordIndex)
#include "tst_plankeywordindex.moc"
