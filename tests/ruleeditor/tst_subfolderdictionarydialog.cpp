// The subfolder dictionary window end to end in a temporary data folder:
// edits stay in the working copy until saved, every refusal leaves the file
// untouched, a failing write is reported and stays unsaved, closing asks,
// one window per process that outlives its opener, and the layout audit.
#include "TestSupport.h"

#include "LayoutAudit.h"
#include "RuleEditorTestHelpers.h"

#include "app/AppDataPaths.h"
#include "app/DialogSizeHelper.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"
#include "sortrules/SortRuleRepository.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

class TestSubfolderDictionaryDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addMoveSaveReachTheFile();
    void refusalsLeaveTheFileUntouched_data();
    void refusalsLeaveTheFileUntouched();
    void failingWriteStaysUnsaved();
    void closingAsks_data();
    void closingAsks();
    void deleteSetCountsPatterns();
    void oneWindowOutlivingItsOpener();
    void takesInputBesideModalOpener();
    void namesAreNeverMarkup();
    void enterPressesNoButtonAndMainWindowCloseAsks();
    void entryEditorLayout();
    void layoutAudit_data();
    void layoutAudit();

private:
    QString m_root;
};

namespace {

QPushButton *button(QWidget *parent, const QString &text, int nth = 0)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>()) {
        if (b->text() == text && nth-- == 0)
            return b;
    }
    return nullptr;
}

QLabel *labelStartingWith(QWidget *parent, const QString &start)
{
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (label->text().startsWith(start))
            return label;
    }
    return nullptr;
}

ModalAnswerer::Step entryEditor(const QString &folder, const QString &keywords, bool accept = true)
{
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog || qobject_cast<QMessageBox *>(w) || dialog->windowTitle() != QStringLiteral("辞書項目"))
            return false;
        dialog->findChild<QLineEdit *>()->setText(folder);
        dialog->findChild<QPlainTextEdit *>()->setPlainText(keywords);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        return true;
    };
}

QByteArray dictionaryFile()
{
    return PelmoraTest::readFile(AppDataPaths::subfolderDictionariesFilePath());
}

QJsonArray savedSets()
{
    return QJsonDocument::fromJson(dictionaryFile()).object().value(QStringLiteral("dictionaries")).toArray();
}

// A window with one saved set "News" holding two entries.
SubfolderDictionaryDialog *openWithSavedSet()
{
    SubfolderDictionarySet set = SubfolderDictionarySet::create(QStringLiteral("News"));
    set.entries = {SubfolderDictionaryEntry::create(QStringLiteral("NHK"), {QStringLiteral("nhk")}),
                   SubfolderDictionaryEntry::create(QStringLiteral("BS"), {QStringLiteral("bs11")})};
    SubfolderDictionaryStore::instance().replaceAll({set});
    SubfolderDictionaryStore::instance().save();
    return SubfolderDictionaryDialog::openSingleton(nullptr, nullptr);
}

// The chosen set's name, then "folder|keywords" for each row of the table.
QStringList shownDictionary(SubfolderDictionaryDialog *dialog)
{
    QStringList shown;
    for (QComboBox *combo : dialog->findChildren<QComboBox *>())
        shown << combo->currentText();
    auto *table = dialog->findChild<QTableWidget *>();
    for (int row = 0; row < table->rowCount(); ++row)
        shown << table->item(row, 0)->text() + u'|' + table->item(row, 1)->text();
    return shown;
}

void selectRow(SubfolderDictionaryDialog *dialog, int row)
{
    dialog->findChild<QTableWidget *>()->selectRow(row);
}

} // namespace

void TestSubfolderDictionaryDialog::init()
{
    m_root = PelmoraTest::useFreshDataRoot(QStringLiteral("dict-") + QString::fromLatin1(QTest::currentTestFunction()));
    SubfolderDictionaryStore::instance().load();
}

void TestSubfolderDictionaryDialog::cleanup()
{
    if (SubfolderDictionaryDialog *open = SubfolderDictionaryDialog::openInstance()) {
        ModalAnswerer answerer;
        answerer.then([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            box->button(QMessageBox::Discard)->click();
            return true;
        });
        QPointer<SubfolderDictionaryDialog> guard(open);
        open->close();
        QTRY_VERIFY(!guard);
    }
}

void TestSubfolderDictionaryDialog::addMoveSaveReachTheFile()
{
    QPointer<SubfolderDictionaryDialog> dialog = SubfolderDictionaryDialog::openSingleton(nullptr, nullptr);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->objectName(), QStringLiteral("SubfolderDictionaryDialog"));
    QVERIFY(labelStartingWith(dialog, QStringLiteral("● 保存済み")));
    {
        ModalAnswerer answerer;
        answerer.input(QStringLiteral("  Anime  "))
            .then(entryEditor(QStringLiteral(" 無職転生 "), QStringLiteral(" 無職転生\n\nMUSHOKU\nmushoku ")))
            .then(entryEditor(QStringLiteral("BS11"), QStringLiteral("BS11")));
        button(dialog, QStringLiteral("＋追加"))->click();
        button(dialog, QStringLiteral("＋項目追加"))->click();
        button(dialog, QStringLiteral("＋項目追加"))->click();
        QVERIFY(answerer.done());
        QVERIFY(answerer.boxes.isEmpty());
    }
    QVERIFY(labelStartingWith(dialog, QStringLiteral("● 未保存の変更があります")));
    QVERIFY(!QFileInfo::exists(AppDataPaths::subfolderDictionariesFilePath()));  // nothing written yet
    QCOMPARE(dialog->workingSets().size(), 1);
    QCOMPARE(dialog->workingSets().first().name, QStringLiteral("Anime"));
    QCOMPARE(dialog->workingSets().first().entries.first().keywords,
             (QStringList{QStringLiteral("無職転生"), QStringLiteral("MUSHOKU")}));

    // The test uses the working copy: longest keyword wins.
    dialog->findChild<QLineEdit *>(QString(), Qt::FindChildrenRecursively);
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == QStringLiteral("例: 無職転生 II #01 [BS11].ts"))
            edit->setText(QStringLiteral("無職転生 II #01 [BS11].ts"));
    }
    button(dialog, QStringLiteral("判定"))->click();
    QVERIFY(labelStartingWith(dialog, QStringLiteral("結果: 無職転生（キーワード: 無職転生）")));

    // "↑" on the second row moves it first; "↑" on the first changes nothing.
    selectRow(dialog, 1);
    button(dialog, QStringLiteral("↑"))->click();
    QCOMPARE(dialog->workingSets().first().entries.first().folderName, QStringLiteral("BS11"));
    QCOMPARE(dialog->findChild<QTableWidget *>()->currentRow(), 0);
    button(dialog, QStringLiteral("↑"))->click();
    QCOMPARE(dialog->workingSets().first().entries.first().folderName, QStringLiteral("BS11"));

    button(dialog, QStringLiteral("保存"))->click();
    QVERIFY(labelStartingWith(dialog, QStringLiteral("● 保存済み")));
    const QJsonArray sets = savedSets();
    QCOMPARE(sets.size(), 1);
    const QJsonObject set = sets.first().toObject();
    QCOMPARE(set.value(QStringLiteral("name")).toString(), QStringLiteral("Anime"));
    const QJsonArray entries = set.value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("folderName")).toString(), QStringLiteral("BS11"));
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("folderName")).toString(), QStringLiteral("無職転生"));
    QCOMPARE(SubfolderDictionaryStore::instance().sets(), dialog->workingSets());

    // Closed and opened again over the file read from disk, it shows what it
    // showed when it said 「保存済み」.
    const QStringList shownAfterSave = shownDictionary(dialog);
    QCOMPARE(shownAfterSave, (QStringList{QStringLiteral("Anime"), QStringLiteral("BS11|BS11"),
                                          QStringLiteral("無職転生|無職転生 / MUSHOKU")}));
    dialog->close();
    QTRY_VERIFY(!dialog);
    QVERIFY(SubfolderDictionaryStore::instance().load());
    QPointer<SubfolderDictionaryDialog> reopened = SubfolderDictionaryDialog::openSingleton(nullptr, nullptr);
    QVERIFY(reopened);
    QCOMPARE(shownDictionary(reopened), shownAfterSave);
}

void TestSubfolderDictionaryDialog::refusalsLeaveTheFileUntouched_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty-set-name") << QStringLiteral("add-set:   ") << QStringLiteral("入力エラー")
                                    << QStringLiteral("辞書セット名を入力してください。");
    QTest::newRow("duplicate-set-name") << QStringLiteral("add-set: news ") << QStringLiteral("重複")
                                        << QStringLiteral("同名の辞書セットが既に存在します。");
    QTest::newRow("rename-empty") << QStringLiteral("rename: ") << QStringLiteral("入力エラー")
                                  << QStringLiteral("辞書セット名を入力してください。");
    QTest::newRow("folder-trailing-period") << QStringLiteral("entry:abc.") << QStringLiteral("入力エラー")
                                            << QStringLiteral("フォルダ名の末尾にピリオドや空白は使えません。");
    QTest::newRow("folder-colon") << QStringLiteral("entry:a:b") << QStringLiteral("入力エラー")
                                  << QStringLiteral("フォルダ名に使用できない文字が含まれています: \\ / : * ? \" < > |");
    QTest::newRow("no-keyword") << QStringLiteral("entry-nokeyword:Folder") << QStringLiteral("入力エラー")
                                << QStringLiteral("キーワードを1つ以上入力してください。");
    QTest::newRow("duplicate-keywords-declined") << QStringLiteral("dup-save") << QStringLiteral("重複キーワード")
                                                 << QStringLiteral("辞書「News」に重複キーワードがあります。このまま保存しますか？\n\n「bs11」: BS / Other");
}

void TestSubfolderDictionaryDialog::refusalsLeaveTheFileUntouched()
{
    QFETCH(QString, action);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QPointer<SubfolderDictionaryDialog> dialog = openWithSavedSet();
    const QByteArray before = dictionaryFile();
    QVERIFY(!before.isEmpty());
    const QList<SubfolderDictionarySet> workingBefore = dialog->workingSets();
    ModalAnswerer answerer(QMessageBox::No);
    if (action.startsWith(QLatin1String("add-set:"))) {
        answerer.input(action.mid(8));
        button(dialog, QStringLiteral("＋追加"))->click();
    } else if (action.startsWith(QLatin1String("rename:"))) {
        answerer.input(action.mid(7));
        button(dialog, QStringLiteral("名前変更"))->click();
    } else if (action.startsWith(QLatin1String("entry:"))) {
        selectRow(dialog, 0);
        answerer.then(entryEditor(action.mid(6), QStringLiteral("kw")));
        button(dialog, QStringLiteral("編集"))->click();
    } else if (action.startsWith(QLatin1String("entry-nokeyword:"))) {
        answerer.then(entryEditor(action.mid(16), QStringLiteral(" \n\n ")));
        button(dialog, QStringLiteral("＋項目追加"))->click();
    } else if (action == QLatin1String("dup-save")) {
        answerer.then(entryEditor(QStringLiteral("Other"), QStringLiteral("BS11")));
        button(dialog, QStringLiteral("＋項目追加"))->click();
        QTRY_VERIFY(answerer.done());
        button(dialog, QStringLiteral("保存"))->click();
    }
    QTRY_VERIFY(!answerer.boxes.isEmpty());
    QCOMPARE(answerer.boxes.last().title, title);
    QCOMPARE(answerer.boxes.last().text, text);
    QCOMPARE(dictionaryFile(), before);
    if (action != QLatin1String("dup-save")) {
        QCOMPARE(dialog->workingSets(), workingBefore);  // the working copy stays as it was
        QVERIFY(!dialog->hasUnsavedChanges());
    } else {
        QVERIFY(dialog->hasUnsavedChanges());
        QVERIFY(labelStartingWith(dialog, QStringLiteral("● 未保存の変更があります")));
    }
}

void TestSubfolderDictionaryDialog::failingWriteStaysUnsaved()
{
    QPointer<SubfolderDictionaryDialog> dialog = openWithSavedSet();
    // The data folder becomes a plain file: no write can succeed, root or not.
    QVERIFY(QDir(m_root).removeRecursively());
    QVERIFY(PelmoraTest::writeFile(m_root, "not a folder"));
    ModalAnswerer answerer;
    answerer.input(QStringLiteral("Drama"));
    button(dialog, QStringLiteral("＋追加"))->click();
    button(dialog, QStringLiteral("保存"))->click();
    QTRY_VERIFY(!answerer.boxes.isEmpty());
    QCOMPARE(answerer.boxes.last().title, QStringLiteral("保存エラー"));
    QVERIFY(answerer.boxes.last().text.startsWith(QStringLiteral("辞書ファイルの保存に失敗しました。")));
    QVERIFY(dialog->hasUnsavedChanges());
    QVERIFY(labelStartingWith(dialog, QStringLiteral("● 未保存の変更があります")));
    QCOMPARE(PelmoraTest::readFile(m_root), QByteArray("not a folder"));
    QVERIFY(QFile::remove(m_root));
    QVERIFY(QDir().mkpath(m_root));
}

void TestSubfolderDictionaryDialog::closingAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close-button") << QStringLiteral("button");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("reject") << QStringLiteral("reject");
    QTest::newRow("window-close") << QStringLiteral("close");
}

void TestSubfolderDictionaryDialog::closingAsks()
{
    QFETCH(QString, how);
    QPointer<SubfolderDictionaryDialog> dialog = openWithSavedSet();
    dialog->setMinimumSize(100, 100);
    dialog->resize(777, 555);
    ModalAnswerer answerer;
    answerer.input(QStringLiteral("Drama"));
    button(dialog, QStringLiteral("＋追加"))->click();
    QTRY_VERIFY(answerer.done());

    auto closeIt = [&] {
        if (how == QLatin1String("button"))
            button(dialog, QStringLiteral("閉じる"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog->findChild<QTableWidget *>(), Qt::Key_Escape);
        else if (how == QLatin1String("reject"))
            dialog->reject();
        else
            dialog->close();
    };
    auto answer = [&](QMessageBox::StandardButton which) {
        answerer.then([which](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            box->button(which)->click();
            return true;
        });
    };
    // Cancel: the window stays with its edits.
    answer(QMessageBox::Cancel);
    closeIt();
    QTRY_VERIFY(answerer.done());
    QCOMPARE(answerer.boxes.last().title, QStringLiteral("未保存の変更"));
    QVERIFY(dialog && dialog->isVisible() && dialog->hasUnsavedChanges());
    // Save, then No to the duplicate question: still open, still unsaved.
    dialog->findChild<QComboBox *>()->setCurrentIndex(0);  // "News", which holds "nhk"
    answerer.then(entryEditor(QStringLiteral("Other"), QStringLiteral("nhk")));
    button(dialog, QStringLiteral("＋項目追加"))->click();
    QTRY_VERIFY(answerer.done());
    answer(QMessageBox::Save);
    answer(QMessageBox::No);
    closeIt();
    QTRY_VERIFY(answerer.done());
    QVERIFY(dialog && dialog->isVisible() && dialog->hasUnsavedChanges());
    QCOMPARE(savedSets().size(), 1);
    // Discard: closed, deleted, the size kept, the file untouched.
    answer(QMessageBox::Discard);
    closeIt();
    QTRY_VERIFY(!dialog);
    QCOMPARE(SubfolderDictionaryDialog::openInstance(), nullptr);
    QCOMPARE(DialogSizeHelper::loadSavedSize("SubfolderDictionaryDialog"), QSize(777, 555));
    QCOMPARE(savedSets().size(), 1);
}

void TestSubfolderDictionaryDialog::deleteSetCountsPatterns()
{
    QPointer<SubfolderDictionaryDialog> dialog;
    SortRuleRepository repository;
    {
        SubfolderDictionarySet set = SubfolderDictionarySet::create(QStringLiteral("News"));
        SubfolderDictionaryStore::instance().replaceAll({set, SubfolderDictionarySet::create(QStringLiteral("Other"))});
        SortRuleSet rules;
        rules.name = QStringLiteral("Rules");
        for (int i = 0; i < 3; ++i) {
            SortRuleSetCondition pattern;
            pattern.id = QStringLiteral("p%1").arg(i);
            pattern.parentFolderName = QStringLiteral("P%1").arg(i);
            pattern.fileNameCondition.firstCandidate = QStringLiteral("k%1").arg(i);
            pattern.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
            pattern.fileNameCondition.dictionaryId = set.id;
            pattern.fileNameCondition.syncSubfolderModeFlags();
            rules.conditions.append(pattern);
        }
        QVERIFY(repository.upsert(rules));
        dialog = SubfolderDictionaryDialog::openSingleton(&repository, nullptr);
    }
    // Declining the final confirmation keeps everything.
    ModalAnswerer answerer;
    answerer.box(QMessageBox::Yes).box(QMessageBox::No);
    button(dialog, QStringLiteral("削除"))->click();
    QTRY_VERIFY(answerer.done());
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes.at(0).text, QStringLiteral("辞書セット「News」を削除しますか？\nこの辞書は 3 個の振り分けパターンで使用されています。"));
    QCOMPARE(answerer.boxes.at(1).title, QStringLiteral("削除の最終確認"));
    QVERIFY(answerer.boxes.at(1).text.startsWith(QStringLiteral("この辞書を削除すると、参照している 3 個の")));
    QCOMPARE(dialog->workingSets().size(), 2);
    QVERIFY(!dialog->hasUnsavedChanges());
    // Yes twice: gone; the first remaining set is current.
    answerer.box(QMessageBox::Yes).box(QMessageBox::Yes);
    button(dialog, QStringLiteral("削除"))->click();
    QTRY_VERIFY(answerer.done());
    QCOMPARE(dialog->workingSets().size(), 1);
    QCOMPARE(dialog->findChild<QComboBox *>()->currentText(), QStringLiteral("Other"));
    QVERIFY(dialog->hasUnsavedChanges());
}

void TestSubfolderDictionaryDialog::oneWindowOutlivingItsOpener()
{
    auto *opener = new QWidget;
    opener->show();
    QPointer<SubfolderDictionaryDialog> first = SubfolderDictionaryDialog::openSingleton(nullptr, opener);
    ModalAnswerer answerer;
    answerer.input(QStringLiteral("Unsaved"));
    button(first, QStringLiteral("＋追加"))->click();
    QTRY_VERIFY(answerer.done());
    QCOMPARE(SubfolderDictionaryDialog::openSingleton(nullptr, nullptr), first.data());  // raised, not made again
    QCOMPARE(first->parent(), nullptr);
    delete opener;
    QCoreApplication::processEvents();
    QVERIFY(first);  // the opener's end takes neither the window nor its edits
    QVERIFY(first->hasUnsavedChanges());
    QCOMPARE(first->workingSets().first().name, QStringLiteral("Unsaved"));
}

void TestSubfolderDictionaryDialog::takesInputBesideModalOpener()
{
    SubfolderDictionarySet set = SubfolderDictionarySet::create(QStringLiteral("Set"));
    set.entries = {SubfolderDictionaryEntry::create(QStringLiteral("Folder"), {QStringLiteral("key")})};
    SubfolderDictionaryStore::instance().replaceAll({set});
    auto *opener = new QDialog;
    opener->setWindowModality(Qt::ApplicationModal);
    opener->show();
    QVERIFY(QTest::qWaitForWindowExposed(opener));
    QPointer<SubfolderDictionaryDialog> dialog = SubfolderDictionaryDialog::openSingleton(nullptr, opener);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == QStringLiteral("例: 無職転生 II #01 [BS11].ts"))
            edit->setText(QStringLiteral("a key"));
    }
    // A real mouse click goes through the window system's modality check.
    QPushButton *test = button(dialog, QStringLiteral("判定"));
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, test->mapTo(dialog, test->rect().center()));
    QTRY_VERIFY(labelStartingWith(dialog, QStringLiteral("結果: Folder")));
    // The modal opener goes (the rule editor closed): the window stays and works.
    delete opener;
    QCoreApplication::processEvents();
    QVERIFY(dialog && dialog->isVisible());
    labelStartingWith(dialog, QStringLiteral("結果:"))->clear();
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, test->mapTo(dialog, test->rect().center()));
    QTRY_VERIFY(labelStartingWith(dialog, QStringLiteral("結果: Folder")));
}

void TestSubfolderDictionaryDialog::namesAreNeverMarkup()
{
    SubfolderDictionarySet set = SubfolderDictionarySet::create(QStringLiteral("<b>bold</b>"));
    set.entries = {SubfolderDictionaryEntry::create(QStringLiteral("<i>f</i>"), {QStringLiteral("<u>k</u>")})};
    SubfolderDictionaryStore::instance().replaceAll({set});
    QPointer<SubfolderDictionaryDialog> dialog = SubfolderDictionaryDialog::openSingleton(nullptr, nullptr);
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == QStringLiteral("例: 無職転生 II #01 [BS11].ts"))
            edit->setText(QStringLiteral("x<u>k</u>x"));
    }
    button(dialog, QStringLiteral("判定"))->click();
    QLabel *result = labelStartingWith(dialog, QStringLiteral("結果:"));
    QCOMPARE(result->textFormat(), Qt::PlainText);
    QCOMPARE(result->text(), QStringLiteral("結果: <i>f</i>（キーワード: <u>k</u>）"));
    ModalAnswerer answerer;
    Qt::TextFormat seen = Qt::AutoText;
    answerer.then([&seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        seen = box->textFormat();
        box->button(QMessageBox::No)->click();
        return true;
    });
    button(dialog, QStringLiteral("削除"))->click();
    QTRY_VERIFY(answerer.done());
    QCOMPARE(seen, Qt::PlainText);
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("辞書セット「<b>bold</b>」を削除しますか？"));
}

void TestSubfolderDictionaryDialog::enterPressesNoButtonAndMainWindowCloseAsks()
{
    QPointer<SubfolderDictionaryDialog> dialog = openWithSavedSet();
    ModalAnswerer answerer;
    answerer.input(QStringLiteral("Drama"));
    button(dialog, QStringLiteral("＋追加"))->click();
    QTRY_VERIFY(answerer.done());
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
    }
    QCoreApplication::processEvents();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(answerer.boxes.isEmpty());  // no button ran, not even "閉じる" or "保存"
    QVERIFY(dialog->hasUnsavedChanges());

    // What the main window's close does first: the window's own question.
    answerer.then([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        box->button(QMessageBox::Cancel)->click();
        return true;
    });
    QVERIFY(!SubfolderDictionaryDialog::closeOpenInstance());
    QVERIFY(dialog && dialog->isVisible());
    answerer.then([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        box->button(QMessageBox::Save)->click();
        return true;
    });
    QVERIFY(SubfolderDictionaryDialog::closeOpenInstance());
    QTRY_VERIFY(!dialog);
    QCOMPARE(savedSets().size(), 2);
    QVERIFY(SubfolderDictionaryDialog::closeOpenInstance());  // nothing open: nothing to ask
}

void TestSubfolderDictionaryDialog::entryEditorLayout()
{
    QPointer<SubfolderDictionaryDialog> dialog = openWithSavedSet();
    QStringList problems;
    for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        QVERIFY(PelmoraTest::switchLanguage(language));
        ModalAnswerer answerer;
        answerer.then([&problems, language](QWidget *w) {
            auto *editor = qobject_cast<QDialog *>(w);
            if (!editor || qobject_cast<QMessageBox *>(w))
                return false;
            if (!QTest::qWaitForWindowExposed(editor))
                problems << QStringLiteral("[%1] entry editor not exposed").arg(language);
            for (const QString &problem : PelmoraTest::auditLayout(editor))
                problems << QStringLiteral("[%1] %2").arg(language, problem);
            editor->reject();
            return true;
        });
        selectRow(dialog, 0);
        // The window was built in Japanese; the editor is built anew in the language.
        QPushButton *edit = button(dialog, QStringLiteral("編集"));
        QVERIFY(edit);
        edit->click();
        QTRY_VERIFY(answerer.done());
    }
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestSubfolderDictionaryDialog::layoutAudit_data()
{
    QTest::addColumn<bool>("minimum");
    QTest::newRow("default") << false;
    QTest::newRow("minimum") << true;
}

void TestSubfolderDictionaryDialog::layoutAudit()
{
    QFETCH(bool, minimum);
    SubfolderDictionarySet set = SubfolderDictionarySet::create(QStringLiteral("アニメ"));
    set.entries = {SubfolderDictionaryEntry::create(QStringLiteral("無職転生"), {QStringLiteral("無職転生"), QStringLiteral("Mushoku")}),
                   SubfolderDictionaryEntry::create(QStringLiteral("BS11"), {QStringLiteral("BS11")})};
    SubfolderDictionaryStore::instance().replaceAll({set});
    const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto dialog = std::make_unique<SubfolderDictionaryDialog>(nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        QCoreApplication::processEvents();
        // The window's least size: the named one, raised to what the content needs.
        const QSize least = dialog->minimumSizeHint().expandedTo(QSize(560, 400));
        dialog->setMinimumSize(least);
        dialog->resize(minimum ? least : QSize(900, 560));
        QCoreApplication::processEvents();
        return dialog;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestSubfolderDictionaryDialog)
#include "tst_subfolderdictionarydialog.moc"
