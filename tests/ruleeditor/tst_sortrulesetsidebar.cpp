// The rule editor window's parts on their own: the sidebar's refreshes and
// signals, the pattern commands with the name-clash question, the
// duplicate-pattern check and the unmatched-file cards.
#include "TestSupport.h"

#include "LayoutAudit.h"
#include "RuleEditorTestHelpers.h"

#include "app/AppDataPaths.h"
#include "ruleeditor/SortPatternEditor.h"
#include "ruleeditor/SortRuleDuplicateCheckDialog.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/UnmatchedActionEditor.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleRepository.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

SortRuleSet storedSet(const QString &id, const QString &name, const QStringList &patterns)
{
    SortRuleSet set;
    set.id = id;
    set.name = name;
    for (int i = 0; i < patterns.size(); ++i) {
        SortRuleSetCondition p;
        p.id = id + u"-p"_s + QString::number(i);
        p.parentFolderName = patterns.at(i);
        p.fileNameCondition.firstCandidate = patterns.at(i);
        set.conditions.append(p);
    }
    return set;
}

ModalAnswerer::Step pressButton(const QString &text)
{
    return [text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text) {
                b->click();
                return true;
            }
        box->reject();
        return true;
    };
}

} // namespace

class TestSortRuleSetSidebar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sidebarRefresh_data();
    void sidebarRefresh();
    void patternCommands_data();
    void patternCommands();
    void duplicateCheck();
    void menusAndDoubleClicks();
    void unmatchedEditorMapping_data();
    void unmatchedEditorMapping();

private:
    QString m_root;
    std::unique_ptr<SortRuleRepository> m_repository;
};

void TestSortRuleSetSidebar::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"sidebar-"_s + QString::fromLatin1(QTest::currentTestFunction()));
    m_repository = std::make_unique<SortRuleRepository>();
    m_repository->load();
    SortRuleSet a = storedSet(u"s1"_s, u"A"_s, {u"News"_s, u"Drama"_s});
    SortRuleSet b = storedSet(u"s2"_s, u"B"_s, {u"Anime"_s});
    QVERIFY(m_repository->upsert(a));
    QVERIFY(m_repository->upsert(b));
}


void TestSortRuleSetSidebar::sidebarRefresh_data()
{
    QTest::addColumn<QString>("selectSet");
    QTest::addColumn<QString>("selectRule");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("withNewWorkingCopy");
    QTest::addColumn<QString>("currentSet");
    QTest::addColumn<QString>("currentRule");
    QTest::addColumn<QStringList>("signalsSeen");

    QTest::newRow("set row") << u"s2"_s << QString() << QString() << false << u"s2"_s << QString() << QStringList{u"set:s2"_s};
    QTest::newRow("pattern row") << u"s1"_s << u"s1-p1"_s << QString() << false << u"s1"_s << u"s1-p1"_s
                                 << QStringList{u"set:s1"_s, u"edit:s1/s1-p1"_s};
    QTest::newRow("unknown pattern gives first set") << u"s2"_s << u"nope"_s << QString() << false << u"s1"_s << QString()
                                                      << QStringList{u"set:s1"_s};
    QTest::newRow("filter hides selected") << u"s1"_s << QString() << u"b"_s << false << u"s2"_s << QString()
                                           << QStringList{u"set:s2"_s};
    QTest::newRow("filter hides all") << u"s1"_s << QString() << u"zzz"_s << false << QString() << QString() << QStringList{};
    QTest::newRow("never saved copy") << u"s9"_s << QString() << QString() << true << u"s9"_s << QString()
                                      << QStringList{u"set:s9"_s};
}

void TestSortRuleSetSidebar::sidebarRefresh()
{
    QFETCH(QString, selectSet);
    QFETCH(QString, selectRule);
    QFETCH(QString, filter);
    QFETCH(bool, withNewWorkingCopy);
    QFETCH(QString, currentSet);
    QFETCH(QString, currentRule);
    QFETCH(QStringList, signalsSeen);

    SortRuleSetSidebar sidebar(m_repository.get());
    const SortRuleSet fresh = storedSet(u"s9"_s, u"Fresh"_s, {});
    sidebar.searchEdit()->setText(filter);
    QStringList seen;
    connect(&sidebar, &SortRuleSetSidebar::setSelectionChanged, this, [&](const QString &id) { seen << u"set:"_s + id; });
    connect(&sidebar, &SortRuleSetSidebar::editRuleRequested, this,
            [&](const QString &s, const QString &r) { seen << u"edit:"_s + s + u'/' + r; });
    sidebar.refreshSetList(selectSet, selectRule, withNewWorkingCopy ? &fresh : nullptr, true);
    QCOMPARE(sidebar.selectedSetId(), currentSet);
    QCOMPARE(sidebar.selectedRuleId(), currentRule);
    QCOMPARE(seen, signalsSeen);
    if (withNewWorkingCopy) {
        QTreeWidget *tree = sidebar.treeWidget();
        QCOMPARE(tree->topLevelItem(tree->topLevelItemCount() - 1)->text(0), u"Fresh * (0パターン)"_s);
    }
}

void TestSortRuleSetSidebar::patternCommands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selectedIndex"); // -1: nothing raised

    const QStringList base{u"News"_s, u"Drama"_s};
    for (const QString &typed : {u"drama"_s, u"ＤＲＡＭＡ"_s, u"\u3000Drama "_s}) {
        const QString t = typed.trimmed();
        QTest::addRow("%s / skip", qPrintable(t)) << typed << u"追加しない"_s << base << -1;
        QTest::addRow("%s / other name", qPrintable(t)) << typed << u"別パターン名として保存"_s
                                                          << (base + QStringList{t + u" (2)"_s}) << 2;
        QTest::addRow("%s / overwrite", qPrintable(t)) << typed << u"上書きする"_s << QStringList{u"News"_s, t} << 1;
        QTest::addRow("%s / merge", qPrintable(t)) << typed << u"統合する"_s << base << 1;
    }
}

void TestSortRuleSetSidebar::patternCommands()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QStringList, names);
    QFETCH(int, selectedIndex);

    SortRuleSetSidebar sidebar(m_repository.get());
    sidebar.refreshSetList(u"s1"_s, QString(), nullptr, false);
    QList<QPair<SortRuleSet, QString>> raised;
    connect(&sidebar, &SortRuleSetSidebar::ruleStructureChanged, this,
            [&](const SortRuleSet &set, const QString &id) { raised.append({set, id}); });
    ModalAnswerer answerer;
    answerer.input(typed).then(pressButton(button));
    QMetaObject::invokeMethod(&sidebar, "onNewRuleClicked");
    QTRY_VERIFY(answerer.done());
    if (selectedIndex < 0) {
        QVERIFY(raised.isEmpty());
        return;
    }
    QCOMPARE(raised.size(), 1);
    QStringList got;
    for (const auto &p : raised.first().first.conditions)
        got << p.parentFolderName;
    QCOMPARE(got, names);
    QCOMPARE(raised.first().second, raised.first().first.conditions.at(selectedIndex).id);
    if (button != u"別パターン名として保存"_s)
        QCOMPARE(raised.first().second, u"s1-p1"_s);

    // Moves at either end raise nothing.
    raised.clear();
    sidebar.refreshSetList(u"s1"_s, u"s1-p0"_s, nullptr, false);
    QMetaObject::invokeMethod(&sidebar, "onMoveRuleUpClicked");
    sidebar.refreshSetList(u"s1"_s, u"s1-p1"_s, nullptr, false);
    QMetaObject::invokeMethod(&sidebar, "onMoveRuleDownClicked");
    QVERIFY(raised.isEmpty());
}

void TestSortRuleSetSidebar::duplicateCheck()
{
    SortRuleSet set = storedSet(u"d"_s, u"D"_s, {u"<b>News</b> & co"_s, u"x"_s, u"<B>NEWS</B> & CO"_s});
    {
        SortRuleDuplicateCheckDialog dialog(set);
        QCOMPARE(dialog.groups().size(), 1);
        const auto labels = dialog.findChildren<QLabel *>();
        bool headerSeen = false;
        for (QLabel *label : labels) {
            if (label->text().contains(u"重複グループ 1"_s)) {
                headerSeen = true;
                QVERIFY(label->text().contains(u"&lt;b&gt;news&lt;/b&gt; &amp; co"_s));
            }
        }
        QVERIFY(headerSeen);
        QVERIFY(dialog.groups().first().previewLabel->text().contains(u"&lt;b&gt;News&lt;/b&gt; &amp; co"_s));
        // Cancelled: nothing to take over.
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(dialog.mergedConditions().isEmpty());
    }
    {
        SortRuleDuplicateCheckDialog dialog(set);
        dialog.groups().first().buttonGroup->button(2)->click();
        QVERIFY(dialog.groups().first().previewLabel->text().contains(u"&lt;B&gt;NEWS"_s));
        QPushButton *merge = nullptr;
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b->text() == u"選択したルールを統合"_s)
                merge = b;
        QVERIFY(merge);
        QTimer::singleShot(0, merge, &QPushButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        const auto merged = dialog.mergedConditions();
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged.at(0).id, u"d-p1"_s);
        QCOMPARE(merged.at(1).id, u"d-p2"_s);
    }
}

void TestSortRuleSetSidebar::unmatchedEditorMapping_data()
{
    QTest::addColumn<bool>("useGlobal");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("checked");
    QTest::newRow("leave") << false << int(UnmatchedFileAction::Exclude) << u"x"_s << u"leave"_s;
    QTest::newRow("abort") << true << int(UnmatchedFileAction::Exclude) << u"x"_s << u"abort"_s;
    QTest::newRow("folder") << true << int(UnmatchedFileAction::SendToDefaultFolder) << u"_未分類"_s << u"folder"_s;
    QTest::newRow("blank folder is root") << true << int(UnmatchedFileAction::SendToDefaultFolder) << u"  "_s << u"root"_s;
}

void TestSortRuleSetSidebar::unmatchedEditorMapping()
{
    QFETCH(bool, useGlobal);
    QFETCH(int, action);
    QFETCH(QString, folder);
    QFETCH(QString, checked);
    UnmatchedActionEditor editor;
    QSignalSpy spy(&editor, &UnmatchedActionEditor::actionChanged);
    editor.setAction(useGlobal, UnmatchedFileAction(action), folder);
    QCOMPARE(spy.count(), 0);
    const QMap<QString, QRadioButton *> buttons{{u"leave"_s, editor.leaveButton()}, {u"root"_s, editor.rootButton()},
                                                {u"folder"_s, editor.folderButton()}, {u"abort"_s, editor.abortButton()}};
    QVERIFY(buttons.value(checked)->isChecked());
    QCOMPARE(editor.folderEdit()->text(), folder);
    QCOMPARE(editor.useGlobalUnmatchedFolder(), useGlobal);
    QCOMPARE(int(editor.unmatchedAction()), action);
    QCOMPARE(editor.defaultUnmatchedSubfolder(), checked == u"root"_s ? QString() : folder);

    // Folder, a name, root, folder again: the name comes back.
    editor.folderButton()->click();
    editor.folderEdit()->setText(u"_rest"_s);
    editor.rootButton()->click();
    QVERIFY(editor.useGlobalUnmatchedFolder());
    QCOMPARE(editor.unmatchedAction(), UnmatchedFileAction::SendToDefaultFolder);
    QVERIFY(editor.defaultUnmatchedSubfolder().isEmpty());
    editor.folderButton()->click();
    QCOMPARE(editor.defaultUnmatchedSubfolder(), u"_rest"_s);
    QVERIFY(spy.count() >= 3);
}


void TestSortRuleSetSidebar::menusAndDoubleClicks()
{
    SortRuleSetSidebar sidebar(m_repository.get());
    sidebar.show();
    sidebar.refreshSetList(u"s1"_s, QString(), nullptr, false);
    QStringList texts;
    readNextMenu(&texts);
    sidebar.moreMenu()->popup(QPoint(0, 0));
    QTRY_VERIFY(!texts.isEmpty());
    QCOMPARE(texts, (QStringList{u"セットを複製"_s, u"セットを削除"_s, u"-"_s, u"セットをインポート..."_s,
                                 u"セットをエクスポート..."_s}));

    QSignalSpy edits(&sidebar, &SortRuleSetSidebar::editRuleRequested);
    QTreeWidget *tree = sidebar.treeWidget();
    QTreeWidgetItem *setItem = tree->topLevelItem(0);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(setItem).center());
    QCOMPARE(edits.count(), 0);
    QTreeWidgetItem *patternItem = setItem->child(1);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(patternItem).center());
    QVERIFY(edits.count() >= 1);
    QCOMPARE(edits.last().at(1).toString(), u"s1-p1"_s);

    texts.clear();
    readNextMenu(&texts);
    sidebar.moreMenu()->popup(QPoint(0, 0));
    QTRY_VERIFY(!texts.isEmpty());
    QCOMPARE(texts, (QStringList{u"ルールを編集"_s, u"ルールを複製"_s, u"ルールを削除"_s, u"-"_s,
                                 u"上へ移動 (順序変更)"_s, u"下へ移動 (順序変更)"_s}));
}

PELMORA_TEST_MAIN(TestSortRuleSetSidebar)
#include "tst_sortrulesetsidebar.moc"
