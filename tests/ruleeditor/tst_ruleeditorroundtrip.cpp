// What the rule editor shows is what it saves: every field, set through its
// widget as a user would, shows the same value after 保存 and again in a fresh
// window over the rule file read from disk. Fields that show the pattern name
// (search text, output folder, fixed folder) show it before and after saving;
// values the save normalises are in view as soon as it says 「保存済み」.
#include "TestSupport.h"

#include "LayoutAudit.h"
#include "RuleEditorTestHelpers.h"

#include "distribution/SubfolderDictionaryStore.h"
#include "ruleeditor/DateConditionEditor.h"
#include "ruleeditor/DuplicatePatternMerge.h"
#include "ruleeditor/ExtensionConditionEditor.h"
#include "ruleeditor/FileNameConditionEditor.h"
#include "ruleeditor/SortPatternEditor.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/UnmatchedActionEditor.h"
#include "sortrules/SortRuleRepository.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

class TestRuleEditorRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyField_data();
    void everyField();
    void renameFollowsEverywhere_data();
    void renameFollowsEverywhere();
    void outputFolderShowsCurrentPattern();
    void windowLayout_data();
    void windowLayout();
};

namespace {

QLineEdit *patternNameField(SortRuleSettingsDialog *d)
{
    return byPlaceholder(d->patternEditor(), u"パターン名を入力 (例: あかね噺)"_s);
}
QLineEdit *searchField(SortRuleSettingsDialog *d)
{
    return byPlaceholder(d->patternEditor()->fileNameEditor(), u"例: あかね噺 (必須)"_s);
}
QLineEdit *fixedFolderField(SortRuleSettingsDialog *d)
{
    return byPlaceholder(d->patternEditor()->fileNameEditor(), u"例: アニメ (必須)"_s);
}
QLineEdit *outputField(SortRuleSettingsDialog *d)
{
    for (QLineEdit *w : d->patternEditor()->fileNameEditor()->findChildren<QLineEdit *>()) {
        if (w->isReadOnly())
            return w;
    }
    return nullptr;
}
QLineEdit *hierarchyField(SortRuleSettingsDialog *d)
{
    return byPlaceholder(d->patternEditor()->fileNameEditor(),
                           u"例: シーズン1/本編 (スラッシュ '/' で区切って複数候補を指定可)"_s);
}
QComboBox *matchModeCombo(SortRuleSettingsDialog *d)
{
    for (QComboBox *c : d->patternEditor()->fileNameEditor()->findChildren<QComboBox *>()) {
        if (c->itemText(0) == u"いずれかの文字列を含む (OR)"_s)
            return c;
    }
    return nullptr;
}
QComboBox *dictionaryCombo(SortRuleSettingsDialog *d)
{
    for (QComboBox *c : d->patternEditor()->fileNameEditor()->findChildren<QComboBox *>()) {
        if (c != matchModeCombo(d))
            return c;
    }
    return nullptr;
}
QCheckBox *patternUnmatchedCheck(SortRuleSettingsDialog *d)
{
    return byText<QCheckBox>(d->patternEditor(), u"このパターンで一致しなかった場合の個別処理を設定する"_s);
}
QString checkedText(QWidget *root, const QStringList &texts)
{
    for (const QString &text : texts) {
        if (QRadioButton *radio = byText<QRadioButton>(root, text); radio && radio->isChecked())
            return text;
    }
    return u"-"_s;
}

// Everything the window shows of the open set and pattern, by field group.
QMap<QString, QString> shownForm(SortRuleSettingsDialog *d)
{
    QMap<QString, QString> shown;
    shown[u"setName"_s] = d->nameEdit()->text();
    shown[u"notes"_s] = d->notesEdit()->text();
    UnmatchedActionEditor *unmatched = d->unmatchedEditor();
    QString choice = unmatched->leaveButton()->isChecked()    ? u"leave"_s
                     : unmatched->rootButton()->isChecked()   ? u"root"_s
                     : unmatched->abortButton()->isChecked()  ? u"abort"_s
                     : unmatched->folderButton()->isChecked() ? u"folder:"_s + unmatched->folderEdit()->text()
                                                              : u"-"_s;
    shown[u"setUnmatched"_s] = choice;

    SortPatternEditor *pe = d->patternEditor();
    shown[u"names"_s] = QStringList{patternNameField(d)->text(), searchField(d)->text(), outputField(d)->text(),
                                    fixedFolderField(d)->text()}
                            .join(u'|');
    QCheckBox *same = byText<QCheckBox>(pe->fileNameEditor(), u"パターン名と同じにする"_s);
    shown[u"sameAsPattern"_s] = same->isChecked() ? u"on"_s : u"off"_s;
    shown[u"sortMode"_s] = checkedText(pe->fileNameEditor(), {u"ファイル名からフォルダを作る"_s, u"指定した固定フォルダへ入れる"_s});
    shown[u"subfolderMode"_s] = checkedText(pe->fileNameEditor(), {u"作成しない"_s, u"固定指定"_s, u"辞書から自動振り分け"_s});
    shown[u"hierarchy"_s] = hierarchyField(d)->text();
    shown[u"dictionary"_s] = dictionaryCombo(d)->currentText();
    shown[u"matchTexts"_s] = pe->fileNameEditor()->findChild<QPlainTextEdit *>()->toPlainText();
    shown[u"matchMode"_s] = QString::number(matchModeCombo(d)->currentIndex());
    shown[u"patternUnmatched"_s] =
        QStringList{patternUnmatchedCheck(d)->isChecked() ? u"on"_s : u"off"_s,
                    QString::number(patternUnmatchedCheck(d)->parentWidget()->findChild<QComboBox *>()->currentIndex()),
                    byPlaceholder(pe, u"例: _未分類_あかね噺"_s)->text()}
            .join(u'|');
    QStringList cards;
    for (const QString &key : {u"fileName"_s, u"extension"_s, u"date"_s}) {
        if (conditionCard(pe, key))
            cards << key;
    }
    shown[u"cards"_s] = cards.join(u',');

    ExtensionConditionEditor *ext = pe->extensionEditor();
    QStringList rows;
    auto *table = ext->findChild<QTableWidget *>();
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->item(r, 0)->text() + u'=' + table->item(r, 1)->text();
    QStringList groupItems;
    auto *list = ext->findChild<QListWidget *>();
    for (int i = 0; i < list->count(); ++i)
        groupItems << list->item(i)->text();
    shown[u"extension"_s] =
        QStringList{checkedText(ext, {u"拡張子ごとに別フォルダへ分ける"_s, u"複数の拡張子を1つのフォルダにまとめる"_s}),
                    rows.join(u';'), byPlaceholder(ext, u"例: 動画 (必須)"_s)->text(), groupItems.join(u',')}
            .join(u'|');

    DateConditionEditor *date = pe->dateEditor();
    const QList<QComboBox *> combos = date->findChildren<QComboBox *>();
    const QList<QDateEdit *> dates = date->findChildren<QDateEdit *>();
    QStringList dateParts{QString::number(combos.at(0)->currentIndex()), QString::number(combos.at(1)->currentIndex()),
                          dates.at(0)->date().toString(Qt::ISODate), dates.at(1)->date().toString(Qt::ISODate),
                          date->findChild<QTimeEdit *>()->time().toString(u"HH:mm:ss"_s),
                          byPlaceholder(date, u"例: 2026年 (必須)"_s)->text()};
    shown[u"date"_s] = dateParts.join(u'|');
    return shown;
}

// Types `text` into a line edit the way a keyboard does.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        typeText(field, text);
}

void applyEdit(SortRuleSettingsDialog *d, const QString &field, const QString &value)
{
    SortPatternEditor *pe = d->patternEditor();
    FileNameConditionEditor *fe = pe->fileNameEditor();
    UnmatchedActionEditor *unmatched = d->unmatchedEditor();
    if (field == u"set name")
        typeInto(d->nameEdit(), value);
    else if (field == u"set notes")
        typeInto(d->notesEdit(), value);
    else if (field == u"set unmatched leave")
        unmatched->leaveButton()->click();
    else if (field == u"set unmatched root")
        unmatched->rootButton()->click();
    else if (field == u"set unmatched abort")
        unmatched->abortButton()->click();
    else if (field == u"set unmatched folder") {
        unmatched->folderButton()->click();
        typeInto(unmatched->folderEdit(), value);
    } else if (field == u"pattern name")
        typeInto(patternNameField(d), value);
    else if (field == u"search text") {
        byText<QCheckBox>(fe, u"パターン名と同じにする"_s)->click();
        typeInto(searchField(d), value);
    } else if (field == u"same as pattern")
        byText<QCheckBox>(fe, u"パターン名と同じにする"_s)->click();
    else if (field == u"output folder")
        typeInto(outputField(d), value);  // shown, not typed: nothing may change
    else if (field == u"sort mode")
        byText<QRadioButton>(fe, value)->click();
    else if (field == u"fixed folder")
        typeInto(fixedFolderField(d), value);
    else if (field == u"match texts") {
        auto *edit = fe->findChild<QPlainTextEdit *>();
        edit->setFocus();
        edit->selectAll();
        typeText(edit, value);
    } else if (field == u"match mode")
        matchModeCombo(d)->setCurrentIndex(value.toInt());
    else if (field == u"subfolder mode")
        byText<QRadioButton>(fe, value)->click();
    else if (field == u"hierarchy") {
        byText<QRadioButton>(fe, u"固定指定"_s)->click();
        typeInto(hierarchyField(d), value);
    } else if (field == u"dictionary") {
        byText<QRadioButton>(fe, u"辞書から自動振り分け"_s)->click();
        dictionaryCombo(d)->setCurrentIndex(dictionaryCombo(d)->findText(value));
    } else if (field == u"pattern unmatched") {
        pe->findChild<QGroupBox *>()->setChecked(true);  // unlocks the controls
        if (value == u"off")
            patternUnmatchedCheck(d)->click();
        else if (value == u"exclude")
            patternUnmatchedCheck(d)->parentWidget()->findChild<QComboBox *>()->setCurrentIndex(1);
        else
            typeInto(byPlaceholder(pe, u"例: _未分類_あかね噺"_s), value);
    } else if (field == u"remove card")
        QTest::mouseClick(conditionCard(pe, value)->findChild<QPushButton *>(), Qt::LeftButton);
    else if (field == u"add card") {
        chooseInNextMenu(value);
        byText<QPushButton>(pe, u"＋ 条件を追加"_s)->click();
    } else if (field == u"extension mode")
        byText<QRadioButton>(pe->extensionEditor(), value)->click();
    else if (field == u"extension row")
        byText<QPushButton>(pe->extensionEditor(), u"拡張子を追加"_s)->click();
    else if (field == u"extension cell") {
        auto *table = pe->extensionEditor()->findChild<QTableWidget *>();
        table->item(0, value.startsWith(u'@') ? 1 : 0)->setText(value.startsWith(u'@') ? value.mid(1) : value);
    } else if (field == u"group name")
        typeInto(byPlaceholder(pe->extensionEditor(), u"例: 動画 (必須)"_s), value);
    else if (field == u"group extension") {
        typeInto(byPlaceholder(pe->extensionEditor(), u"例: mp4"_s), value);
        byText<QPushButton>(pe->extensionEditor(), u"追加"_s)->click();
    } else if (field == u"date field")
        pe->dateEditor()->findChildren<QComboBox *>().at(0)->setCurrentIndex(value.toInt());
    else if (field == u"date compare")
        pe->dateEditor()->findChildren<QComboBox *>().at(1)->setCurrentIndex(value.toInt());
    else if (field == u"start date")
        pe->dateEditor()->findChildren<QDateEdit *>().at(0)->setDate(QDate::fromString(value, Qt::ISODate));
    else if (field == u"end date")
        pe->dateEditor()->findChildren<QDateEdit *>().at(1)->setDate(QDate::fromString(value, Qt::ISODate));
    else if (field == u"time")
        pe->dateEditor()->findChild<QTimeEdit *>()->setTime(QTime::fromString(value, u"HH:mm:ss"_s));
    else if (field == u"date folder")
        typeInto(byPlaceholder(pe->dateEditor(), u"例: 2026年 (必須)"_s), value);
    else
        QFAIL(qPrintable(u"unknown field "_s + field));
}

SubfolderDictionarySet roundTripDictionary(const QString &id, const QString &name)
{
    SubfolderDictionarySet set;
    set.id = id;
    set.name = name;
    return set;
}

// "録画" with a keyword pattern using every part and a fixed-folder pattern.
SortRuleSet recordingsSet()
{
    SortRuleSet set;
    set.id = u"s1"_s;
    set.name = u"録画"_s;
    set.notes = u"毎週"_s;
    set.useGlobalUnmatchedFolder = true;
    set.defaultUnmatchedSubfolder = u"_未分類"_s;

    SortRuleSetCondition p1;
    p1.id = u"p1"_s;
    p1.parentFolderName = u"あかね噺"_s;
    p1.fileNameCondition.firstCandidate = u"あかね噺"_s;
    p1.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    p1.fileNameCondition.subFolders = {u"S1"_s};
    p1.fileNameCondition.syncSubfolderModeFlags();
    p1.extensionTabEnabled = true;
    p1.extensionPerEntries = {ExtensionPerEntry{u".ts"_s, u"TS"_s}};
    p1.extensionGroupName = u"Video"_s;
    p1.extensionGroupExtensions = {u".mp4"_s};
    p1.dateTabEnabled = true;
    p1.dateCondition.date = QDate(2024, 5, 6);
    p1.dateCondition.dateEnd = QDate(2024, 6, 7);
    p1.dateCondition.time = QTime(1, 2, 3);
    p1.dateCondition.compareType = DateCompareType::Between;
    p1.dateCondition.parentFolderName = u"2024"_s;
    p1.useParentUnmatchedFolder = true;
    p1.parentUnmatchedSubfolder = u"_rest"_s;

    SortRuleSetCondition p2;
    p2.id = u"p2"_s;
    p2.parentFolderName = u"アニメ"_s;
    p2.fileNameCondition.fileNameSortMode = FileNameSortMode::FixedFolderGroup;
    p2.fileNameCondition.fixedFolderName = u"アニメ"_s;
    p2.fileNameCondition.matchTexts = {u"BS11"_s};

    set.conditions = {p1, p2};
    return set;
}

// A rule file on disk holding the recordings set, read into `repository`.
void prepareRuleFile(const QString &tag, SortRuleRepository &repository)
{
    PelmoraTest::useFreshDataRoot(u"ruleeditor-roundtrip-"_s + tag);
    {
        SortRuleRepository seed;
        seed.load();
        SortRuleSet set = recordingsSet();
        QVERIFY(seed.upsert(set));
    }
    repository.load();
    QCOMPARE(repository.ruleSets().size(), 1);
}

} // namespace

void TestRuleEditorRoundTrip::init()
{
    SubfolderDictionaryStore::instance().replaceAll(
        {roundTripDictionary(u"d1"_s, u"Anime"_s), roundTripDictionary(u"d2"_s, u"Drama"_s)});
}

void TestRuleEditorRoundTrip::everyField_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("group");   // the part of the form the field shows in
    QTest::addColumn<QString>("typed");   // shown right after the edit
    QTest::addColumn<QString>("saved");   // shown after 保存 and in a fresh window
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString p1 = u"p1"_s;
    const QString p2 = u"p2"_s;
    auto row = [](const char *tag, const QString &pattern, const QString &field, const QString &value,
                  const QString &group, const QString &typed, const QString &saved) {
        QTest::newRow(tag) << pattern << field << value << group << typed << saved;
    };
    // The set's own settings.
    row("set name", p1, u"set name"_s, u"録画2"_s, u"setName"_s, u"録画2"_s, u"録画2"_s);
    row("set notes", p1, u"set notes"_s, u"平日のみ"_s, u"notes"_s, u"平日のみ"_s, u"平日のみ"_s);
    row("set unmatched leave", p1, u"set unmatched leave"_s, {}, u"setUnmatched"_s, u"leave"_s, u"leave"_s);
    row("set unmatched root", p1, u"set unmatched root"_s, {}, u"setUnmatched"_s, u"root"_s, u"root"_s);
    row("set unmatched abort", p1, u"set unmatched abort"_s, {}, u"setUnmatched"_s, u"abort"_s, u"abort"_s);
    row("set unmatched folder", p1, u"set unmatched folder"_s, u"_rest"_s, u"setUnmatched"_s, u"folder:_rest"_s,
        u"folder:_rest"_s);
    // A folder of blanks is no folder: stored, it is the output root.
    row("set unmatched folder blank", p1, u"set unmatched folder"_s, u"  "_s, u"setUnmatched"_s, u"folder:  "_s,
        u"root"_s);
    // The pattern name and the fields that show it.
    row("pattern name", p1, u"pattern name"_s, u"ぼっち"_s, u"names"_s, u"ぼっち|ぼっち|ぼっち|ぼっち"_s,
        u"ぼっち|ぼっち|ぼっち|ぼっち"_s);
    row("pattern name blanks", p1, u"pattern name"_s, u" ぼっち "_s, u"names"_s, u" ぼっち | ぼっち | ぼっち | ぼっち "_s,
        u"ぼっち|ぼっち|ぼっち|ぼっち"_s);
    row("search text renames", p1, u"search text"_s, u"BTR"_s, u"names"_s, u"BTR|BTR|BTR|BTR"_s, u"BTR|BTR|BTR|BTR"_s);
    row("output folder is shown only", p1, u"output folder"_s, u"News"_s, u"names"_s,
        u"あかね噺|あかね噺|あかね噺|あかね噺"_s, u"あかね噺|あかね噺|あかね噺|あかね噺"_s);
    row("fixed folder renames", p2, u"fixed folder"_s, u"News"_s, u"names"_s, u"News|News|News|News"_s,
        u"News|News|News|News"_s);
    row("same as pattern", p1, u"same as pattern"_s, {}, u"sameAsPattern"_s, u"off"_s, u"off"_s);
    // The file-name part.
    row("sort mode fixed", p1, u"sort mode"_s, u"指定した固定フォルダへ入れる"_s, u"sortMode"_s,
        u"指定した固定フォルダへ入れる"_s, u"指定した固定フォルダへ入れる"_s);
    row("sort mode keyword", p2, u"sort mode"_s, u"ファイル名からフォルダを作る"_s, u"sortMode"_s,
        u"ファイル名からフォルダを作る"_s, u"ファイル名からフォルダを作る"_s);
    row("match texts", p2, u"match texts"_s, u" BS11 \n\nAT-X"_s, u"matchTexts"_s, u" BS11 \n\nAT-X"_s,
        u"BS11\nAT-X"_s);
    row("match mode", p2, u"match mode"_s, u"1"_s, u"matchMode"_s, u"1"_s, u"1"_s);
    row("subfolder none", p1, u"subfolder mode"_s, u"作成しない"_s, u"subfolderMode"_s, u"作成しない"_s, u"作成しない"_s);
    row("hierarchy", p1, u"hierarchy"_s, u"シーズン1/本編"_s, u"hierarchy"_s, u"シーズン1/本編"_s, u"シーズン1/本編"_s);
    row("hierarchy blanks", p1, u"hierarchy"_s, u"シーズン1// 本編 "_s, u"hierarchy"_s, u"シーズン1// 本編 "_s,
        u"シーズン1/本編"_s);
    row("dictionary", p1, u"dictionary"_s, u"Drama"_s, u"dictionary"_s, u"Drama"_s, u"Drama"_s);
    // The pattern's own unmatched handling.
    row("pattern unmatched exclude", p1, u"pattern unmatched"_s, u"exclude"_s, u"patternUnmatched"_s,
        u"on|1|_rest"_s, u"on|1|_rest"_s);
    row("pattern unmatched folder", p1, u"pattern unmatched"_s, u"_x"_s, u"patternUnmatched"_s, u"on|0|_x"_s,
        u"on|0|_x"_s);
    // Switched off, its values are not kept: the saved copy shows that.
    row("pattern unmatched off", p1, u"pattern unmatched"_s, u"off"_s, u"patternUnmatched"_s, u"off|0|_rest"_s,
        u"off|0|"_s);
    // Cards.
    row("remove file-name card", p1, u"remove card"_s, u"fileName"_s, u"cards"_s, u"extension,date"_s,
        u"extension,date"_s);
    row("remove extension card", p1, u"remove card"_s, u"extension"_s, u"cards"_s, u"fileName,date"_s,
        u"fileName,date"_s);
    row("remove date card", p1, u"remove card"_s, u"date"_s, u"cards"_s, u"fileName,extension"_s,
        u"fileName,extension"_s);
    row("add date card", p2, u"add card"_s, u"日付"_s, u"date"_s, u"0|0|"_s + today + u'|' + today + u"|00:00:00|"_s,
        u"0|0|"_s + today + u'|' + today + u"|00:00:00|"_s);
    // The extension part.
    row("extension mode", p1, u"extension mode"_s, u"複数の拡張子を1つのフォルダにまとめる"_s, u"extension"_s,
        u"複数の拡張子を1つのフォルダにまとめる|.ts=TS|Video|.mp4"_s, u"複数の拡張子を1つのフォルダにまとめる|.ts=TS|Video|.mp4"_s);
    row("extension row", p1, u"extension row"_s, {}, u"extension"_s, u"拡張子ごとに別フォルダへ分ける|.ts=TS;.ts=TS|Video|.mp4"_s,
        u"拡張子ごとに別フォルダへ分ける|.ts=TS;.ts=TS|Video|.mp4"_s);
    row("extension cell", p1, u"extension cell"_s, u"  M2TS "_s, u"extension"_s,
        u"拡張子ごとに別フォルダへ分ける|.m2ts=TS|Video|.mp4"_s, u"拡張子ごとに別フォルダへ分ける|.m2ts=TS|Video|.mp4"_s);
    row("extension folder cell", p1, u"extension cell"_s, u"@動画"_s, u"extension"_s,
        u"拡張子ごとに別フォルダへ分ける|.ts=動画|Video|.mp4"_s, u"拡張子ごとに別フォルダへ分ける|.ts=動画|Video|.mp4"_s);
    row("group name", p1, u"group name"_s, u"Movies"_s, u"extension"_s, u"拡張子ごとに別フォルダへ分ける|.ts=TS|Movies|.mp4"_s,
        u"拡張子ごとに別フォルダへ分ける|.ts=TS|Movies|.mp4"_s);
    row("group extension", p1, u"group extension"_s, u"MKV"_s, u"extension"_s,
        u"拡張子ごとに別フォルダへ分ける|.ts=TS|Video|.mp4,.mkv"_s, u"拡張子ごとに別フォルダへ分ける|.ts=TS|Video|.mp4,.mkv"_s);
    // The date part.
    row("date field", p1, u"date field"_s, u"1"_s, u"date"_s, u"1|2|2024-05-06|2024-06-07|01:02:03|2024"_s,
        u"1|2|2024-05-06|2024-06-07|01:02:03|2024"_s);
    row("date compare", p1, u"date compare"_s, u"4"_s, u"date"_s, u"0|4|2024-05-06|2024-06-07|01:02:03|2024"_s,
        u"0|4|2024-05-06|2024-06-07|01:02:03|2024"_s);
    row("start date", p1, u"start date"_s, u"2025-01-02"_s, u"date"_s, u"0|2|2025-01-02|2024-06-07|01:02:03|2024"_s,
        u"0|2|2025-01-02|2024-06-07|01:02:03|2024"_s);
    row("end date", p1, u"end date"_s, u"2025-02-03"_s, u"date"_s, u"0|2|2024-05-06|2025-02-03|01:02:03|2024"_s,
        u"0|2|2024-05-06|2025-02-03|01:02:03|2024"_s);
    row("time", p1, u"time"_s, u"12:34:56"_s, u"date"_s, u"0|2|2024-05-06|2024-06-07|12:34:56|2024"_s,
        u"0|2|2024-05-06|2024-06-07|12:34:56|2024"_s);
    row("date folder", p1, u"date folder"_s, u"2025年"_s, u"date"_s, u"0|2|2024-05-06|2024-06-07|01:02:03|2025年"_s,
        u"0|2|2024-05-06|2024-06-07|01:02:03|2025年"_s);
}

void TestRuleEditorRoundTrip::everyField()
{
    QFETCH(QString, pattern);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, group);
    QFETCH(QString, typed);
    QFETCH(QString, saved);

    SortRuleRepository repository;
    prepareRuleFile(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), repository);
    QMap<QString, QString> afterSave;
    {
        SortRuleSettingsDialog dialog(&repository, nullptr, u"s1"_s, pattern);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QMap<QString, QString> before = shownForm(&dialog);
        applyEdit(&dialog, field, value);
        QCOMPARE(shownForm(&dialog).value(group), typed);
        if (typed != before.value(group))
            QVERIFY(dialog.hasUnsavedChanges());
        QVERIFY(dialog.saveCurrentSetToRepository());
        QCOMPARE(dialog.statusLabel()->text(), u"● 保存済み"_s);
        afterSave = shownForm(&dialog);
        QCOMPARE(afterSave.value(group), saved);
        QVERIFY(!dialog.hasUnsavedChanges());
    }

    // A fresh window over the rule file read from disk shows the same form.
    SortRuleRepository onDisk;
    onDisk.load();
    SortRuleSettingsDialog reopened(&onDisk, nullptr, u"s1"_s, pattern);
    reopened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reopened));
    const QMap<QString, QString> shownAgain = shownForm(&reopened);
    QCOMPARE(shownAgain.value(group), saved);
    for (auto it = afterSave.cbegin(); it != afterSave.cend(); ++it)
        QCOMPARE(shownAgain.value(it.key()), it.value());
    QVERIFY(!reopened.hasUnsavedChanges());
}

void TestRuleEditorRoundTrip::renameFollowsEverywhere_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("field");
    QTest::newRow("fixed folder") << u"p2"_s << u"fixed folder"_s;
    QTest::newRow("search text") << u"p1"_s << u"search text"_s;
}

void TestRuleEditorRoundTrip::renameFollowsEverywhere()
{
    QFETCH(QString, pattern);
    QFETCH(QString, field);
    SortRuleRepository repository;
    prepareRuleFile(u"rename-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), repository);
    SortRuleSettingsDialog dialog(&repository, nullptr, u"s1"_s, pattern);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Typing the other pattern's name makes the two patterns one name for
    // the duplicate check, as typing it into the name field would.
    const QString other = pattern == u"p1" ? u"アニメ"_s : u"あかね噺"_s;
    applyEdit(&dialog, field, other);
    QCOMPARE(patternNameField(&dialog)->text(), other);
    const SortRuleSetCondition *edited = dialog.workingCopy().conditionById(pattern);
    QVERIFY(edited);
    QCOMPARE(edited->parentFolderName, other);
    QVERIFY(dialog.windowTitle().endsWith(u" *"_s));
    QTreeWidget *tree = dialog.sidebar()->treeWidget();
    QStringList rows;
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        rows << tree->topLevelItem(0)->child(i)->text(0);
    QCOMPARE(rows, (QStringList{other, other}));
    QCOMPARE(DuplicatePatternMerge::detect(dialog.workingCopy().conditions).size(), 1);

    ModalAnswerer closer(QMessageBox::Discard);
    dialog.close();
}

void TestRuleEditorRoundTrip::outputFolderShowsCurrentPattern()
{
    SortRuleRepository repository;
    prepareRuleFile(u"output-current"_s, repository);
    SortRuleSettingsDialog dialog(&repository, nullptr, u"s1"_s, u"p1"_s);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit *output = outputField(&dialog);
    QVERIFY(output && output->isReadOnly());

    // Correcting the name shows the corrected name as the folder at once.
    typeInto(patternNameField(&dialog), u"アニ"_s);
    QCOMPARE(output->text(), u"アニ"_s);
    typeText(patternNameField(&dialog), u"メ"_s);
    QCOMPARE(output->text(), u"アニメ"_s);
    auto *preview = dialog.patternEditor()->fileNameEditor()->findChild<QTreeWidget *>();
    QCOMPARE(preview->topLevelItem(0)->text(0), u"アニメ"_s);

    // Another pattern, then back: each shows its own folder, never the last one's.
    QMetaObject::invokeMethod(dialog.sidebar(), "editRuleRequested", Q_ARG(QString, u"s1"_s), Q_ARG(QString, u"p2"_s));
    QCOMPARE(dialog.currentPatternId(), u"p2"_s);
    QCOMPARE(output->text(), u"アニメ"_s);  // p2's own name, which happens to be the same
    typeInto(fixedFolderField(&dialog), u"BS"_s);
    QCOMPARE(output->text(), u"BS"_s);
    QMetaObject::invokeMethod(dialog.sidebar(), "editRuleRequested", Q_ARG(QString, u"s1"_s), Q_ARG(QString, u"p1"_s));
    QCOMPARE(dialog.currentPatternId(), u"p1"_s);
    QCOMPARE(output->text(), u"アニメ"_s);
    QCOMPARE(searchField(&dialog)->text(), u"アニメ"_s);

    ModalAnswerer closer(QMessageBox::Discard);
    dialog.close();
}

void TestRuleEditorRoundTrip::windowLayout_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QSize>("size");
    QTest::newRow("keyword 1366x768") << u"p1"_s << QSize(1366, 768);
    QTest::newRow("fixed 1366x768") << u"p2"_s << QSize(1366, 768);
    QTest::newRow("keyword default") << u"p1"_s << QSize();
    QTest::newRow("fixed default") << u"p2"_s << QSize();
}

void TestRuleEditorRoundTrip::windowLayout()
{
    QFETCH(QString, pattern);
    QFETCH(QSize, size);
    SortRuleRepository repository;
    prepareRuleFile(u"layout-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), repository);
    const QString artifact =
        u"ruleeditor-roundtrip-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            auto dialog = std::make_unique<SortRuleSettingsDialog>(&repository, nullptr, u"s1"_s, pattern);
            dialog->show();
            QCoreApplication::processEvents();
            if (size.isValid())
                dialog->resize(size);
            QCoreApplication::processEvents();
            return dialog;
        },
        {}, {u"ja"_s, u"en"_s}, artifact);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestRuleEditorRoundTrip)
#include "tst_ruleeditorroundtrip.moc"
