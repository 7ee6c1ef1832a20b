// The pattern editor with its three condition editors, offscreen: loading
// emits nothing, each user edit emits once with the edit in condition(),
// cards come and go without losing values, the folder preview, the
// dictionary combo, registrations from the picker, and the layout audit.
#include "TestSupport.h"

#include "LayoutAudit.h"
#include "RuleEditorTestHelpers.h"

#include "app/ThemeManager.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "ruleeditor/DateConditionEditor.h"
#include "ruleeditor/ExtensionConditionEditor.h"
#include "ruleeditor/FileNameCandidatePickerDialog.h"
#include "ruleeditor/FileNameConditionEditor.h"
#include "ruleeditor/SortPatternEditor.h"
#include "sortrules/SortRuleRepository.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

class TestSortPatternEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loadingEmitsNothing();
    void userEdit_data();
    void userEdit();
    void cardRemovedAndAddedAgain();
    void previewTree_data();
    void previewTree();
    void dictionaryCombo_data();
    void dictionaryCombo();
    void staleDictionaryKeptUntilOtherRowPicked();
    void pickerRegistrations();
    void layoutAudit_data();
    void layoutAudit();
    void addButtonWithTheThemeSheet_data();
    void addButtonWithTheThemeSheet();
};

namespace {

SortRuleSetCondition fullPattern()
{
    SortRuleSetCondition p;
    p.id = QStringLiteral("pattern-1");
    p.parentFolderName = QStringLiteral("あかね噺");
    p.fileNameCondition.firstCandidate = QStringLiteral("あかね噺");
    p.fileNameCondition.searchSameAsPattern = false;
    p.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    p.fileNameCondition.subFolders = {QStringLiteral("S1")};
    p.fileNameCondition.syncSubfolderModeFlags();
    p.fileNameCondition.secondCandidate = QStringLiteral("legacy");
    p.extensionTabEnabled = true;
    p.extensionPerEntries = {ExtensionPerEntry{QStringLiteral(".ts"), QStringLiteral("TS")}};
    p.extensionGroupName = QStringLiteral("Video");
    p.extensionGroupExtensions = {QStringLiteral(".mp4")};
    p.dateTabEnabled = true;
    p.dateCondition.date = QDate(2024, 5, 6);
    p.dateCondition.dateEnd = QDate(2024, 6, 7);
    p.dateCondition.time = QTime(1, 2, 3);
    p.dateCondition.compareType = DateCompareType::Between;
    p.dateCondition.timeDisplay = TimeDisplayMode::AmPm;
    p.dateCondition.parentFolderName = QStringLiteral("2024");
    p.useParentUnmatchedFolder = true;
    p.parentUnmatchedAction = UnmatchedFileAction::Exclude;
    p.parentUnmatchedSubfolder = QStringLiteral("_rest");
    return p;
}

SubfolderDictionarySet dictionarySet(const QString &id, const QString &name)
{
    SubfolderDictionarySet set;
    set.id = id;
    set.name = name;
    return set;
}

} // namespace

void TestSortPatternEditor::init()
{
    SubfolderDictionaryStore::instance().replaceAll({});
}

void TestSortPatternEditor::loadingEmitsNothing()
{
    SubfolderDictionaryStore::instance().replaceAll({dictionarySet(QStringLiteral("d1"), QStringLiteral("Anime"))});
    SortRuleRepository repository;
    SortPatternEditor editor(&repository);
    QSignalSpy spy(&editor, &SortPatternEditor::conditionChanged);
    const SortRuleSetCondition pattern = fullPattern();
    editor.setCondition(pattern);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(editor.condition(), pattern);

    SortRuleSetCondition other = pattern;
    other.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;  // empty id: the editor picks d1 silently
    other.fileNameCondition.searchSameAsPattern = true;
    other.parentFolderName = QStringLiteral("別名");
    editor.setCondition(other);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(editor.condition(), other);
}

void TestSortPatternEditor::userEdit_data()
{
    QTest::addColumn<QString>("edit");
    for (const char *row : {"name", "name-mirrored", "unmatched-check", "unmatched-action", "unmatched-folder",
                            "filename-card-off", "extension-card-off", "date-card-remove", "search-text",
                            "subfolder-fixed", "hierarchy", "sort-mode-fixed", "match-texts", "match-mode",
                            "fixed-folder", "extension-add", "extension-cell", "group-extension", "date-folder",
                            "date-compare", "date-field"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestSortPatternEditor::userEdit()
{
    QFETCH(QString, edit);
    SortRuleRepository repository;
    SortPatternEditor editor(&repository);
    editor.resize(800, 1200);
    editor.show();
    SortRuleSetCondition pattern = fullPattern();
    pattern.useParentUnmatchedFolder = false;
    pattern.parentUnmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
    if (edit == QLatin1String("name-mirrored"))
        pattern.fileNameCondition.searchSameAsPattern = true;
    editor.setCondition(pattern);
    QSignalSpy spy(&editor, &SortPatternEditor::conditionChanged);
    SortRuleSetCondition expected = pattern;

    if (edit == QLatin1String("name") || edit == QLatin1String("name-mirrored")) {
        byPlaceholder(&editor, QStringLiteral("パターン名を入力 (例: あかね噺)"))->setText(QStringLiteral(" 新しい名前"));
        expected.parentFolderName = QStringLiteral(" 新しい名前");  // as typed, not trimmed
        // The keyword and the fixed folder are the pattern name in the rule
        // file: they follow it whether or not the search text is locked.
        expected.fileNameCondition.firstCandidate = QStringLiteral(" 新しい名前");
        expected.fileNameCondition.fixedFolderName = QStringLiteral(" 新しい名前");
    } else if (edit == QLatin1String("unmatched-check")) {
        auto *box = byText<QCheckBox>(&editor, QStringLiteral("このパターンで一致しなかった場合の個別処理を設定する"));
        QVERIFY(!box->parentWidget()->findChild<QComboBox *>()->isEnabled());
        box->setChecked(true);
        QVERIFY(box->parentWidget()->findChild<QComboBox *>()->isEnabled());
        expected.useParentUnmatchedFolder = true;
    } else if (edit == QLatin1String("unmatched-action")) {
        auto *box = byText<QCheckBox>(&editor, QStringLiteral("このパターンで一致しなかった場合の個別処理を設定する"));
        box->parentWidget()->findChild<QComboBox *>()->setCurrentIndex(1);
        expected.parentUnmatchedAction = UnmatchedFileAction::Exclude;
    } else if (edit == QLatin1String("unmatched-folder")) {
        byPlaceholder(&editor, QStringLiteral("例: _未分類_あかね噺"))->setText(QStringLiteral("_x "));
        expected.parentUnmatchedSubfolder = QStringLiteral("_x ");
    } else if (edit == QLatin1String("filename-card-off")) {
        conditionCard(&editor, QStringLiteral("fileName"))->findChild<QCheckBox *>()->setChecked(false);
        QVERIFY(!editor.fileNameEditor()->isEnabled());
        expected.fileNameCondition.enabled = false;
    } else if (edit == QLatin1String("extension-card-off")) {
        conditionCard(&editor, QStringLiteral("extension"))->findChild<QCheckBox *>()->setChecked(false);
        QVERIFY(!editor.extensionEditor()->isEnabled());  // greyed out, the part stays
    } else if (edit == QLatin1String("date-card-remove")) {
        QTest::mouseClick(conditionCard(&editor, QStringLiteral("date"))->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(editor.dateEditor()->isHidden());
        expected.dateTabEnabled = false;
    } else if (edit == QLatin1String("search-text")) {
        // The search text is the pattern name: typing it renames the pattern.
        byPlaceholder(&editor, QStringLiteral("例: あかね噺 (必須)"))->setText(QStringLiteral("abc"));
        expected.parentFolderName = QStringLiteral("abc");
        expected.fileNameCondition.firstCandidate = QStringLiteral("abc");
        expected.fileNameCondition.fixedFolderName = QStringLiteral("abc");
        QCOMPARE(byPlaceholder(&editor, QStringLiteral("パターン名を入力 (例: あかね噺)"))->text(), QStringLiteral("abc"));
    } else if (edit == QLatin1String("subfolder-fixed")) {
        byText<QRadioButton>(&editor, QStringLiteral("辞書から自動振り分け"))->click();
        expected.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
        expected.fileNameCondition.subFolderEnabled = true;
    } else if (edit == QLatin1String("hierarchy")) {
        byPlaceholder(&editor, QStringLiteral("例: シーズン1/本編 (スラッシュ '/' で区切って複数候補を指定可)"))
            ->setText(QStringLiteral("シーズン1// 本編"));
        expected.fileNameCondition.subFolders = {QStringLiteral("シーズン1"), QStringLiteral(" 本編")};
    } else if (edit == QLatin1String("sort-mode-fixed")) {
        byText<QRadioButton>(&editor, QStringLiteral("指定した固定フォルダへ入れる"))->click();
        expected.fileNameCondition.fileNameSortMode = FileNameSortMode::FixedFolderGroup;
    } else if (edit == QLatin1String("match-texts")) {
        editor.fileNameEditor()->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral(" a \n\n b "));
        expected.fileNameCondition.matchTexts = {QStringLiteral("a"), QStringLiteral("b")};
    } else if (edit == QLatin1String("match-mode")) {
        for (QComboBox *combo : editor.fileNameEditor()->findChildren<QComboBox *>()) {
            if (combo->itemText(0) == QStringLiteral("いずれかの文字列を含む (OR)"))
                combo->setCurrentIndex(1);
        }
        expected.fileNameCondition.matchMode = FileNameMatchMode::And;
    } else if (edit == QLatin1String("fixed-folder")) {
        // So is the fixed folder name.
        byPlaceholder(&editor, QStringLiteral("例: アニメ (必須)"))->setText(QStringLiteral("アニメ"));
        expected.parentFolderName = QStringLiteral("アニメ");
        expected.fileNameCondition.firstCandidate = QStringLiteral("アニメ");
        expected.fileNameCondition.fixedFolderName = QStringLiteral("アニメ");
        QCOMPARE(byPlaceholder(&editor, QStringLiteral("パターン名を入力 (例: あかね噺)"))->text(), QStringLiteral("アニメ"));
    } else if (edit == QLatin1String("extension-add")) {
        byText<QPushButton>(editor.extensionEditor(), QStringLiteral("拡張子を追加"))->click();
        expected.extensionPerEntries.append(ExtensionPerEntry{QStringLiteral(".ts"), QStringLiteral("TS")});
    } else if (edit == QLatin1String("extension-cell")) {
        editor.extensionEditor()->findChild<QTableWidget *>()->item(0, 0)->setText(QStringLiteral("  M2TS "));
        QCOMPARE(editor.extensionEditor()->findChild<QTableWidget *>()->item(0, 0)->text(), QStringLiteral(".m2ts"));
        expected.extensionPerEntries[0].extension = QStringLiteral(".m2ts");
    } else if (edit == QLatin1String("group-extension")) {
        auto *input = byPlaceholder(editor.extensionEditor(), QStringLiteral("例: mp4"));
        input->setText(QStringLiteral("MKV"));
        byText<QPushButton>(editor.extensionEditor(), QStringLiteral("追加"))->click();
        QVERIFY(input->text().isEmpty());
        expected.extensionGroupExtensions.append(QStringLiteral(".mkv"));
    } else if (edit == QLatin1String("date-folder")) {
        byPlaceholder(editor.dateEditor(), QStringLiteral("例: 2026年 (必須)"))->setText(QStringLiteral("2025年"));
        expected.dateCondition.parentFolderName = QStringLiteral("2025年");
    } else if (edit == QLatin1String("date-compare")) {
        QComboBox *compare = editor.dateEditor()->findChildren<QComboBox *>().at(1);
        compare->setCurrentIndex(4);
        QVERIFY(editor.dateEditor()->findChildren<QDateEdit *>().at(1)->isHidden());
        expected.dateCondition.compareType = DateCompareType::SameMonth;  // dateEnd kept
    } else if (edit == QLatin1String("date-field")) {
        editor.dateEditor()->findChildren<QComboBox *>().at(0)->setCurrentIndex(1);
        expected.dateCondition.fieldType = DateFieldType::CreatedTime;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(editor.condition(), expected);
}

void TestSortPatternEditor::cardRemovedAndAddedAgain()
{
    SortRuleRepository repository;
    SortPatternEditor editor(&repository);
    editor.show();
    const SortRuleSetCondition pattern = fullPattern();
    editor.setCondition(pattern);
    QSignalSpy spy(&editor, &SortPatternEditor::conditionChanged);

    QTest::mouseClick(conditionCard(&editor, QStringLiteral("date"))->findChild<QPushButton *>(), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QTRY_VERIFY(!conditionCard(&editor, QStringLiteral("date")));
    QVERIFY(editor.dateEditor()->isHidden());
    QVERIFY(!editor.condition().dateTabEnabled);
    QCOMPARE(editor.condition().dateCondition, pattern.dateCondition);  // the values stay

    chooseInNextMenu(QStringLiteral("日付"));
    editor.onAddConditionClicked();
    QCOMPARE(spy.count(), 2);
    QVERIFY(conditionCard(&editor, QStringLiteral("date")));
    QVERIFY(!editor.dateEditor()->isHidden());
    QCOMPARE(editor.condition(), pattern);
    QCOMPARE(editor.dateEditor()->condition().date, QDate(2024, 5, 6));

    // Adding a card that is shown rebuilds and emits once; nothing else changes.
    chooseInNextMenu(QStringLiteral("拡張子"));
    editor.onAddConditionClicked();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(editor.condition(), pattern);

    // A menu closed without a choice changes nothing.
    QStringList items;
    readNextMenu(&items);
    editor.onAddConditionClicked();
    QCOMPARE(items, (QStringList{QStringLiteral("ファイル名"), QStringLiteral("拡張子"), QStringLiteral("日付")}));
    QCOMPARE(spy.count(), 3);

    // All three cards away: no card, no editor; the rest stays.
    for (const QString &key : {QStringLiteral("fileName"), QStringLiteral("extension"), QStringLiteral("date")})
        editor.onRemoveCondition(key);
    QTRY_VERIFY(!conditionCard(&editor, QStringLiteral("fileName")) && !conditionCard(&editor, QStringLiteral("extension"))
                && !conditionCard(&editor, QStringLiteral("date")));
    QVERIFY(editor.fileNameEditor()->isHidden() && editor.extensionEditor()->isHidden()
            && editor.dateEditor()->isHidden());
    QVERIFY(byText<QPushButton>(&editor, QStringLiteral("＋ 条件を追加"))->isVisible());
}

void TestSortPatternEditor::previewTree_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hierarchy");
    QTest::addColumn<QStringList>("nodes");  // root first
    QTest::newRow("no-subfolder") << QStringLiteral("abc") << int(SubfolderMode::None) << QString()
                                  << QStringList{QStringLiteral("abc")};
    QTest::newRow("three-children") << QStringLiteral("abc") << int(SubfolderMode::Fixed) << QStringLiteral("a/ b /c")
                                    << QStringList{QStringLiteral("abc"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("empty-names") << QString() << int(SubfolderMode::Fixed) << QString()
                                 << QStringList{QStringLiteral("(親フォルダ名未指定)"), QStringLiteral("(サブフォルダ名未指定)")};
    QTest::newRow("dictionary") << QStringLiteral("x") << int(SubfolderMode::Dictionary) << QString()
                                << QStringList{QStringLiteral("x"), QStringLiteral("[辞書によって自動決定]")};
    QTest::newRow("many-scrolls") << QStringLiteral("x") << int(SubfolderMode::Fixed)
                                  << QStringLiteral("1/2/3/4/5/6/7/8/9/10")
                                  << QStringList{QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")};
}

void TestSortPatternEditor::previewTree()
{
    QFETCH(QString, output);
    QFETCH(int, mode);
    QFETCH(QString, hierarchy);
    QFETCH(QStringList, nodes);
    SortRuleRepository repository;
    FileNameConditionEditor editor(&repository);
    FileNameCondition condition;
    condition.searchSameAsPattern = false;
    condition.firstCandidate = output;
    condition.subfolderMode = SubfolderMode(mode);
    condition.subFolders = hierarchy.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    editor.setCondition(condition);
    auto *tree = editor.findChild<QTreeWidget *>();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QStringList shown{root->text(0)};
    for (int i = 0; i < root->childCount(); ++i) {
        shown << root->child(i)->text(0);
        QCOMPARE(root->child(i)->childCount(), 0);  // siblings, not nested
    }
    QCOMPARE(shown, nodes);
    QVERIFY(root->isExpanded());
    const int needed = (tree->fontMetrics().height() + 8) * int(nodes.size()) + 12;
    QCOMPARE(tree->height(), qMin(needed, 160));
    QVERIFY(tree->maximumHeight() <= 160);
    QCOMPARE(tree->verticalScrollBarPolicy(), needed <= 160 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TestSortPatternEditor::dictionaryCombo_data()
{
    QTest::addColumn<bool>("haveSets");
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("idAfter");
    const QString broken = QStringLiteral("参照中の辞書が存在しません。辞書を再選択してください。");
    QTest::newRow("none-empty") << false << QString() << QStringList{QStringLiteral("（辞書なし）")} << 0
                                << QStringLiteral("サブフォルダ辞書が登録されていません") << QString();
    QTest::newRow("none-stale") << false << QStringLiteral("gone") << QStringList{QStringLiteral("⚠ 削除された辞書")}
                                << 0 << broken << QStringLiteral("gone");
    QTest::newRow("known") << true << QStringLiteral("d2") << QStringList{QStringLiteral("Anime"), QStringLiteral("Drama")} << 1 << QString()
                           << QStringLiteral("d2");
    QTest::newRow("stale") << true << QStringLiteral("gone")
                           << QStringList{QStringLiteral("⚠ 削除された辞書"), QStringLiteral("Anime"), QStringLiteral("Drama")} << 0 << broken
                           << QStringLiteral("gone");
    QTest::newRow("empty-first") << true << QString() << QStringList{QStringLiteral("Anime"), QStringLiteral("Drama")} << 0 << QString()
                                 << QStringLiteral("d1");
}

void TestSortPatternEditor::dictionaryCombo()
{
    QFETCH(bool, haveSets);
    QFETCH(QString, storedId);
    QFETCH(QStringList, rows);
    QFETCH(int, current);
    QFETCH(QString, warning);
    QFETCH(QString, idAfter);
    if (haveSets) {
        SubfolderDictionaryStore::instance().replaceAll(
            {dictionarySet(QStringLiteral("d1"), QStringLiteral("Anime")),
             dictionarySet(QStringLiteral("d2"), QStringLiteral("Drama"))});
    }
    SortRuleRepository repository;
    FileNameConditionEditor editor(&repository);
    editor.show();
    FileNameCondition condition;
    condition.subfolderMode = SubfolderMode::Dictionary;
    condition.dictionaryId = storedId;
    QSignalSpy spy(&editor, &FileNameConditionEditor::conditionChanged);
    editor.setCondition(condition);
    QComboBox *combo = nullptr;
    for (QComboBox *c : editor.findChildren<QComboBox *>()) {
        if (c->itemText(0) != QStringLiteral("いずれかの文字列を含む (OR)"))
            combo = c;
    }
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    QCOMPARE(texts, rows);
    QCOMPARE(combo->currentIndex(), current);
    QVERIFY(combo->isEnabled());
    QLabel *warningLabel = nullptr;
    for (QLabel *label : editor.findChildren<QLabel *>()) {
        if (label->styleSheet().contains(QStringLiteral("#c62828")))
            warningLabel = label;
    }
    QCOMPARE(warningLabel->isVisible(), !warning.isEmpty());
    if (!warning.isEmpty())
        QCOMPARE(warningLabel->text(), warning);
    QCOMPARE(editor.condition().dictionaryId, idAfter);
}

void TestSortPatternEditor::staleDictionaryKeptUntilOtherRowPicked()
{
    SubfolderDictionaryStore::instance().replaceAll({dictionarySet(QStringLiteral("d1"), QStringLiteral("Anime"))});
    SortRuleRepository repository;
    FileNameConditionEditor editor(&repository);
    FileNameCondition condition;
    condition.subfolderMode = SubfolderMode::Dictionary;
    condition.dictionaryId = QStringLiteral("gone");
    editor.setCondition(condition);
    QSignalSpy spy(&editor, &FileNameConditionEditor::conditionChanged);
    // A change in the store refreshes the rows but keeps the stale id.
    SubfolderDictionaryStore::instance().replaceAll({dictionarySet(QStringLiteral("d1"), QStringLiteral("Anime")),
                                                     dictionarySet(QStringLiteral("d2"), QStringLiteral("Drama"))});
    QCOMPARE(editor.condition().dictionaryId, QStringLiteral("gone"));
    QCOMPARE(spy.count(), 0);
    QComboBox *combo = nullptr;
    for (QComboBox *c : editor.findChildren<QComboBox *>()) {
        if (c->itemText(0) == QStringLiteral("⚠ 削除された辞書"))
            combo = c;
    }
    QVERIFY(combo);
    QCOMPARE(combo->count(), 3);
    combo->setCurrentIndex(2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(editor.condition().dictionaryId, QStringLiteral("d2"));
    combo->setCurrentIndex(0);  // the stale row again keeps the stale id
    QCOMPARE(editor.condition().dictionaryId, QStringLiteral("gone"));
}

void TestSortPatternEditor::pickerRegistrations()
{
    SortRuleRepository repository;
    SortPatternEditor editor(&repository);
    SortRuleSetCondition pattern = fullPattern();
    pattern.fileNameCondition.searchSameAsPattern = true;
    pattern.fileNameCondition.subfolderMode = SubfolderMode::None;
    pattern.fileNameCondition.subFolders.clear();
    pattern.fileNameCondition.syncSubfolderModeFlags();
    editor.setCondition(pattern);
    editor.show();
    FileNameConditionEditor *fileNameEditor = editor.fileNameEditor();
    fileNameEditor->onBrowseFileNames();
    QPointer<FileNameCandidatePickerDialog> picker = fileNameEditor->candidatePicker();
    QVERIFY(picker);
    QVERIFY(picker->isVisible());
    fileNameEditor->onBrowseFileNames();
    QCOMPARE(fileNameEditor->candidatePicker(), picker.data());  // reused
    QSignalSpy spy(&editor, &SortPatternEditor::conditionChanged);

    emit picker->registerPatternName(QStringLiteral("ぼっち・ざ・ろっく"));
    QVERIFY(spy.count() >= 1);
    QCOMPARE(editor.condition().parentFolderName, QStringLiteral("ぼっち・ざ・ろっく"));
    QCOMPARE(byPlaceholder(&editor, QStringLiteral("パターン名を入力 (例: あかね噺)"))->text(),
             QStringLiteral("ぼっち・ざ・ろっく"));
    QCOMPARE(editor.condition().fileNameCondition.firstCandidate, QStringLiteral("ぼっち・ざ・ろっく"));

    spy.clear();
    emit picker->registerSubFolder(QStringLiteral("本編"));
    emit picker->registerSubFolder(QStringLiteral("特典"));
    QCOMPARE(editor.condition().fileNameCondition.subfolderMode, SubfolderMode::Fixed);
    QCOMPARE(editor.condition().fileNameCondition.subFolders,
             (QStringList{QStringLiteral("本編"), QStringLiteral("特典")}));

    emit picker->registerSearchText(QStringLiteral("BTR"));
    QVERIFY(!editor.condition().fileNameCondition.searchSameAsPattern);
    QCOMPARE(editor.condition().fileNameCondition.firstCandidate, QStringLiteral("ぼっち・ざ・ろっく,BTR"));

    spy.clear();
    emit picker->registerSearchText(QString());
    emit picker->registerSubFolder(QString());
    emit picker->registerPatternName(QString());
    QCOMPARE(spy.count(), 0);  // empty texts do nothing

    // The picker belongs to the editor: it goes with it.
    delete fileNameEditor;
    QVERIFY(!picker);
}

void TestSortPatternEditor::layoutAudit_data()
{
    QTest::addColumn<bool>("fixedMode");
    QTest::addColumn<bool>("minimum");
    QTest::newRow("keyword-default") << false << false;
    QTest::newRow("keyword-minimum") << false << true;
    QTest::newRow("fixed-default") << true << false;
    QTest::newRow("fixed-minimum") << true << true;
}

void TestSortPatternEditor::layoutAudit()
{
    QFETCH(bool, fixedMode);
    QFETCH(bool, minimum);
    SubfolderDictionaryStore::instance().replaceAll({dictionarySet(QStringLiteral("d1"), QStringLiteral("Anime"))});
    SortRuleRepository repository;
    const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        auto *editor = new SortPatternEditor(&repository, host.get());
        layout->addWidget(editor);
        SortRuleSetCondition pattern = fullPattern();
        if (fixedMode) {
            pattern.fileNameCondition.fileNameSortMode = FileNameSortMode::FixedFolderGroup;
            pattern.fileNameCondition.matchTexts = {QStringLiteral("BS11")};
        }
        editor->setCondition(pattern);
        host->show();
        QCoreApplication::processEvents();
        host->resize(minimum ? host->minimumSizeHint() : QSize(760, host->sizeHint().height()));
        QCoreApplication::processEvents();
        return host;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestSortPatternEditor::addButtonWithTheThemeSheet_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("narrow") << QSize(640, 700);
}

void TestSortPatternEditor::addButtonWithTheThemeSheet()
{
    // The shipped sheet pads buttons: "＋ 条件を追加" and its English form
    // both fit with it.
    QFETCH(QSize, size);
    ThemeManager *theme = ThemeManager::instance();
    theme->setColorTheme(QStringLiteral("light"));
    QVERIFY(theme->applyTheme());
    auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    SortRuleRepository repository;
    QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        auto *editor = new SortPatternEditor(&repository, host.get());
        layout->addWidget(editor);
        editor->setCondition(fullPattern());
        host->resize(size);
        host->show();
        QCoreApplication::processEvents();
        return host;
    }, {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("sortpatterneditor-themed"));
    // Only the add button is this test's business; the rest is audited
    // above without the sheet.
    problems = problems.filter(QStringLiteral("条件を追加")) + problems.filter(QStringLiteral("Add condition"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestSortPatternEditor)
#include "tst_sortpatterneditor.moc"
