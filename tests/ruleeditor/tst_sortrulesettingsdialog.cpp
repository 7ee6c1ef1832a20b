// The rule editor window over a real rule file: every way of leaving a dirty
// set against every answer, Save, Save as, the set commands, the sidebar and
// the layout in both languages.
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

SortRuleSet dialogStoredSet(const QString &id, const QString &name, const QStringList &patterns)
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

// The name the rule file on disk holds for `id`, or "-" when it holds none.
QString nameOnDisk(const QString &id)
{
    SortRuleRepository fresh;
    fresh.load();
    const SortRuleSet set = fresh.ruleSetById(id);
    return set.id.isEmpty() ? u"-"_s : set.name;
}

QTreeWidgetItem *setRow(SortRuleSetSidebar *sidebar, const QString &id)
{
    QTreeWidget *tree = sidebar->treeWidget();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, SortRuleSetSidebar::SetIdRole).toString() == id)
            return tree->topLevelItem(i);
    return nullptr;
}

ModalAnswerer::Step chooseFile(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
        return true;
    };
}

} // namespace

class TestSortRuleSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void leaveDirtySet_data();
    void leaveDirtySet();
    void titleFollowsKeystrokes();
    void saveAsRefusesUsedName();
    void sidebarSignalsAndDeletedItems();
    void duplicateCheckInWindow();
    void setCommands();
    void deleteFailureKeepsSet();
    void importOpenSetAndExportFormat();
    void layoutAudit_data();
    void layoutAudit();

private:
    QString m_root;
    std::unique_ptr<SortRuleRepository> m_repository;
};

void TestSortRuleSettingsDialog::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"ruleeditor-"_s + QString::fromLatin1(QTest::currentTestFunction()));
    m_repository = std::make_unique<SortRuleRepository>();
    m_repository->load();
    SortRuleSet a = dialogStoredSet(u"s1"_s, u"A"_s, {u"News"_s, u"Drama"_s});
    SortRuleSet b = dialogStoredSet(u"s2"_s, u"B"_s, {u"Anime"_s});
    QVERIFY(m_repository->upsert(a));
    QVERIFY(m_repository->upsert(b));
}

void TestSortRuleSettingsDialog::leaveDirtySet_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("diskName");   // name of s1 on disk afterwards
    QTest::addColumn<QString>("openSet");    // "new", "copy", "closed" or an id
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");

    const QString base = u"振り分け条件設定"_s;
    const QString unsaved = u"● 未保存の変更があります"_s;
    const QString saved = u"● 保存済み"_s;
    const QString failed = u"● 保存エラー"_s;
    const QStringList actions{u"select"_s, u"close"_s, u"escape"_s, u"new"_s, u"duplicate"_s, u"delete"_s, u"import"_s};
    for (const QString &action : actions) {
        // Refusals keep the window on the dirty set.
        QTest::addRow("%s cancel", qPrintable(action))
            << action << u"cancel"_s << u"A"_s << u"s1"_s << true << base + u" - A2 *"_s << unsaved;
        QTest::addRow("%s failing save", qPrintable(action))
            << action << u"fail"_s << u"A"_s << u"s1"_s << true << base + u" - A2 *"_s << failed;
    }
    QTest::newRow("select save") << u"select"_s << u"save"_s << u"A2"_s << u"s2"_s << false << base + u" - B"_s << saved;
    QTest::newRow("select discard") << u"select"_s << u"discard"_s << u"A"_s << u"s2"_s << false << base + u" - B"_s << saved;
    for (const QString &action : {u"close"_s, u"escape"_s}) {
        QTest::addRow("%s save", qPrintable(action)) << action << u"save"_s << u"A2"_s << u"closed"_s << false << QString() << QString();
        QTest::addRow("%s discard", qPrintable(action)) << action << u"discard"_s << u"A"_s << u"closed"_s << false << QString() << QString();
    }
    QTest::newRow("new save") << u"new"_s << u"save"_s << u"A2"_s << u"new"_s << true << base + u" - 新しいセット *"_s << unsaved;
    QTest::newRow("new discard") << u"new"_s << u"discard"_s << u"A"_s << u"new"_s << true << base + u" - 新しいセット *"_s << unsaved;
    QTest::newRow("duplicate save") << u"duplicate"_s << u"save"_s << u"A2"_s << u"copy"_s << false << base + u" - A2 (コピー)"_s << saved;
    QTest::newRow("duplicate discard") << u"duplicate"_s << u"discard"_s << u"A"_s << u"copy"_s << false << base + u" - A (コピー)"_s << saved;
    QTest::newRow("delete save") << u"delete"_s << u"save"_s << u"-"_s << u"s2"_s << false << base + u" - B"_s << saved;
    QTest::newRow("delete discard") << u"delete"_s << u"discard"_s << u"-"_s << u"s2"_s << false << base + u" - B"_s << saved;
    QTest::newRow("import save") << u"import"_s << u"save"_s << u"A2"_s << u"s1"_s << false << base + u" - A2"_s << saved;
    QTest::newRow("import discard") << u"import"_s << u"discard"_s << u"A"_s << u"s1"_s << false << base + u" - A"_s << saved;
}

void TestSortRuleSettingsDialog::leaveDirtySet()
{
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(QString, diskName);
    QFETCH(QString, openSet);
    QFETCH(bool, dirty);
    QFETCH(QString, title);
    QFETCH(QString, status);

    const QString importFile = QDir(m_root).filePath(u"../import-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".json"_s);
    QVERIFY(SortRuleFileCodec::writeToFile(importFile, {dialogStoredSet(u"s3"_s, u"C"_s, {u"X"_s})}, {}));

    QPointer<SortRuleSettingsDialog> dialog = new SortRuleSettingsDialog(m_repository.get(), nullptr, QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    QCOMPARE(dialog->currentSetId(), u"s1"_s);
    dialog->nameEdit()->setText(u"A2"_s);
    QVERIFY(dialog->hasUnsavedChanges());

    const QString moved = m_root + u".moved"_s;
    if (answer == u"fail"_s) {
        // Even as root a write into a "folder" that is a plain file fails.
        QVERIFY(QDir().rename(m_root, moved));
        QFile plain(m_root);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    ModalAnswerer answerer(QMessageBox::Yes);
    if (answer == u"save"_s || answer == u"fail"_s)
        answerer.box(QMessageBox::Save);
    else if (answer == u"discard"_s)
        answerer.box(QMessageBox::Discard);
    else
        answerer.box(QMessageBox::Cancel);
    if (answer == u"fail"_s)
        answerer.box(QMessageBox::Ok);
    else if (action == u"delete"_s && answer != u"cancel"_s)
        answerer.box(QMessageBox::Yes);
    else if (action == u"import"_s && answer != u"cancel"_s)
        answerer.then(chooseFile(importFile));

    if (action == u"select"_s) {
        dialog->sidebar()->treeWidget()->setCurrentItem(setRow(dialog->sidebar(), u"s2"_s));
    } else if (action == u"close"_s) {
        dialog->close();
    } else if (action == u"escape"_s) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (action == u"new"_s) {
        QMetaObject::invokeMethod(dialog->sidebar(), "onNewSetClicked");
    } else if (action == u"duplicate"_s) {
        QMetaObject::invokeMethod(dialog->sidebar(), "onDuplicateSetClicked");
    } else if (action == u"delete"_s) {
        QMetaObject::invokeMethod(dialog->sidebar(), "onDeleteClicked");
    } else if (action == u"import"_s) {
        QMetaObject::invokeMethod(dialog->sidebar(), "onImportSetsClicked");
    }
    QTRY_VERIFY(answerer.done());

    if (answer == u"fail"_s) {
        QVERIFY(QFile::remove(m_root));
        QVERIFY(QDir().rename(moved, m_root));
    }
    QCOMPARE(nameOnDisk(u"s1"_s), diskName);

    if (openSet == u"closed"_s) {
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), answer == u"save"_s ? int(QDialog::Accepted) : int(QDialog::Rejected));
        delete dialog;
        return;
    }
    QVERIFY(dialog->isVisible());
    if (openSet == u"new"_s) {
        QVERIFY(dialog->currentSetId() != u"s1"_s && dialog->currentSetId() != u"s2"_s);
        QCOMPARE(nameOnDisk(dialog->currentSetId()), u"-"_s);
    } else if (openSet == u"copy"_s) {
        QVERIFY(dialog->currentSetId() != u"s1"_s);
        QCOMPARE(nameOnDisk(dialog->currentSetId()), dialog->workingCopy().name);
    } else {
        QCOMPARE(dialog->currentSetId(), openSet);
    }
    QCOMPARE(dialog->sidebar()->selectedSetId(), dialog->currentSetId());
    QCOMPARE(dialog->hasUnsavedChanges(), dirty);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->statusLabel()->text(), status);
    QCOMPARE(dialog->saveButton()->isEnabled(), dirty);
    if (action == u"import"_s && answer != u"cancel"_s && answer != u"fail"_s)
        QCOMPARE(nameOnDisk(u"s3"_s), u"C"_s);

    ModalAnswerer closer(QMessageBox::Discard);
    dialog->close();
    delete dialog;
}

void TestSortRuleSettingsDialog::titleFollowsKeystrokes()
{
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, QString(), QString());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), u"振り分け条件設定 - A"_s);
    QVERIFY(!dialog.saveButton()->isEnabled());
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Z);
    QCOMPARE(dialog.windowTitle(), u"振り分け条件設定 - Az *"_s);
    QCOMPARE(dialog.statusLabel()->text(), u"● 未保存の変更があります"_s);
    QVERIFY(dialog.saveButton()->isEnabled());
    QCOMPARE(setRow(dialog.sidebar(), u"s1"_s)->text(0), u"Az * (2パターン)"_s);
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Backspace);
    QVERIFY(dialog.hasUnsavedChanges());

    // Ctrl+S stores an unchanged set again.
    QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!dialog.hasUnsavedChanges());
    const QDateTime first = m_repository->ruleSetById(u"s1"_s).updatedAt;
    QTest::qWait(0);
    QTRY_VERIFY(QDateTime::currentDateTimeUtc() > first);
    QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(m_repository->ruleSetById(u"s1"_s).updatedAt > first);
    QCOMPARE(dialog.windowTitle(), u"振り分け条件設定 - A"_s);
}

void TestSortRuleSettingsDialog::saveAsRefusesUsedName()
{
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, QString(), QString());
    dialog.show();
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().text, u"同じセット名「A」が既に登録されています。"_s);
    }
    QCOMPARE(dialog.currentSetId(), u"s1"_s);
    QCOMPARE(m_repository->ruleSets().size(), 2);

    // A name that looks like markup is shown as typed in the refusal.
    SortRuleSet marked = dialogStoredSet(u"s7"_s, u"<b>M</b>"_s, {});
    QVERIFY(m_repository->upsert(marked));
    dialog.nameEdit()->setText(u"<b>M</b>"_s);
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        bool plain = false;
        answerer.then([&plain](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            plain = box->textFormat() == Qt::PlainText;
            box->accept();
            return true;
        });
        QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(answerer.done());
        QCOMPARE(answerer.boxes.first().text, u"同じセット名「<b>M</b>」が既に登録されています。"_s);
        QVERIFY(plain);
    }

    dialog.nameEdit()->setText(u"A new"_s);
    QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(dialog.currentSetId() != u"s1"_s);
    QCOMPARE(nameOnDisk(u"s1"_s), u"A"_s);
    QCOMPARE(nameOnDisk(dialog.currentSetId()), u"A new"_s);
    // The new set keeps the old pattern ids.
    QCOMPARE(m_repository->ruleSetById(dialog.currentSetId()).conditions.first().id, u"s1-p0"_s);
    QVERIFY(!dialog.hasUnsavedChanges());
}

void TestSortRuleSettingsDialog::sidebarSignalsAndDeletedItems()
{
    // Double-clicking a pattern of another set switches sets, which rebuilds
    // the tree under the click; filtering the open set away does the same.
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, QString(), QString());
    dialog.show();
    QTreeWidget *tree = dialog.sidebar()->treeWidget();
    QTreeWidgetItem *other = setRow(dialog.sidebar(), u"s2"_s)->child(0);
    const QRect rect = tree->visualItemRect(other);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(dialog.currentSetId(), u"s2"_s);
    QCOMPARE(dialog.currentPatternId(), u"s2-p0"_s);

    dialog.sidebar()->searchEdit()->setText(u"A"_s);
    QCOMPARE(dialog.currentSetId(), u"s1"_s);
    QCOMPARE(tree->topLevelItemCount(), 1);
    dialog.sidebar()->searchEdit()->clear();
    QCOMPARE(tree->topLevelItemCount(), 2);

    // An empty repository: no row, buttons off, no signal.
    PelmoraTest::useFreshDataRoot(u"ruleeditor-empty-sidebar"_s);
    SortRuleRepository empty;
    empty.load();
    SortRuleSetSidebar bare(&empty);
    QSignalSpy spy(&bare, &SortRuleSetSidebar::setSelectionChanged);
    bare.refreshSetList(QString(), QString(), nullptr, false);
    QCOMPARE(bare.treeWidget()->topLevelItemCount(), 0);
    QCOMPARE(spy.count(), 0);
    QStringList texts;
    readNextMenu(&texts);
    bare.moreMenu()->popup(QPoint(0, 0));
    QTRY_VERIFY(!bare.moreMenu()->isVisible());
    QVERIFY(texts.isEmpty());
    ModalAnswerer closer(QMessageBox::Discard);
    dialog.close();
}

void TestSortRuleSettingsDialog::duplicateCheckInWindow()
{
    SortRuleSet dup = dialogStoredSet(u"s5"_s, u"Dup"_s, {u"News"_s, u"x"_s, u"NEWS"_s});
    QVERIFY(m_repository->upsert(dup));
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, u"s5"_s, u"s5-p0"_s);
    dialog.show();
    QVERIFY(dialog.patternEditor()->isVisibleTo(&dialog));
    QPushButton *check = nullptr;
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
        if (b->text() == u"セット内の重複をチェック"_s)
            check = b;
    QVERIFY(check);

    auto answerCheck = [](bool merge) {
        return [merge](QWidget *w) {
            auto *d = qobject_cast<SortRuleDuplicateCheckDialog *>(w);
            if (!d)
                return false;
            for (QPushButton *b : d->findChildren<QPushButton *>()) {
                if (b->text() == (merge ? u"選択したルールを統合"_s : u"キャンセル"_s)) {
                    b->click();
                    return true;
                }
            }
            d->reject();
            return true;
        };
    };
    {
        ModalAnswerer answerer;
        answerer.then(answerCheck(false));
        check->click();
        QTRY_VERIFY(answerer.done());
    }
    QVERIFY(!dialog.hasUnsavedChanges());
    QCOMPARE(dialog.workingCopy().conditions.size(), 3);
    {
        ModalAnswerer answerer;
        answerer.then(answerCheck(true));
        check->click();
        QTRY_VERIFY(answerer.done());
    }
    QVERIFY(dialog.hasUnsavedChanges());
    QCOMPARE(dialog.workingCopy().conditions.size(), 2);
    QVERIFY(!dialog.patternEditor()->isVisibleTo(&dialog));
    QVERIFY(dialog.currentPatternId().isEmpty());
    QCOMPARE(nameOnDisk(u"s5"_s), u"Dup"_s);
    QCOMPARE(m_repository->ruleSetById(u"s5"_s).conditions.size(), 3);
    ModalAnswerer closer(QMessageBox::Discard);
    dialog.close();
}

void TestSortRuleSettingsDialog::setCommands()
{
    // Duplicate naming skips the names in use.
    SortRuleSet c1 = dialogStoredSet(QString(), u"A (コピー)"_s, {});
    SortRuleSet c2 = dialogStoredSet(QString(), u"A (コピー 2)"_s, {});
    QVERIFY(m_repository->upsert(c1));
    QVERIFY(m_repository->upsert(c2));
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, QString(), QString());
    dialog.show();
    QMetaObject::invokeMethod(dialog.sidebar(), "onDuplicateSetClicked");
    QCOMPARE(dialog.workingCopy().name, u"A (コピー 3)"_s);
    QCOMPARE(nameOnDisk(dialog.currentSetId()), u"A (コピー 3)"_s);

    // Deleting another set keeps the current one open and asks only Yes/No.
    const QString copyId = dialog.currentSetId();
    {
        ModalAnswerer answerer(QMessageBox::Yes);
        dialog.sidebar()->treeWidget()->setCurrentItem(setRow(dialog.sidebar(), u"s2"_s));
        // The selection switched sets (clean, no question); delete s2 from there.
        QMetaObject::invokeMethod(dialog.sidebar(), "onDeleteClicked");
        QTRY_VERIFY(nameOnDisk(u"s2"_s) == u"-"_s);
        QCOMPARE(answerer.boxes.size(), 1);
    }
    QVERIFY(dialog.currentSetId() != u"s2"_s);

    // A never-saved set: delete asks first, then removes nothing on disk.
    {
        ModalAnswerer answerer(QMessageBox::Yes);
        answerer.box(QMessageBox::Discard).box(QMessageBox::Yes);
        QMetaObject::invokeMethod(dialog.sidebar(), "onNewSetClicked");
        const QString newId = dialog.currentSetId();
        QMetaObject::invokeMethod(dialog.sidebar(), "onDeleteClicked");
        QTRY_VERIFY(answerer.done());
        QVERIFY(dialog.currentSetId() != newId);
        QCOMPARE(m_repository->ruleSets().size(), 4);
    }

    // Export: default name with unsafe characters replaced, JSON format.
    dialog.nameEdit()->setText(u"a/b:c"_s);
    QString proposed;
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        answerer.then([&](QWidget *w) {
            auto *fd = qobject_cast<QFileDialog *>(w);
            if (!fd)
                return false;
            proposed = fd->selectedFiles().value(0);
            fd->reject();
            return true;
        });
        QMetaObject::invokeMethod(dialog.sidebar(), "onExportSetsClicked");
        QTRY_VERIFY(answerer.done());
    }
    QCOMPARE(QFileInfo(proposed).fileName(), u"a_b_c.json"_s);
    QVERIFY(dialog.hasUnsavedChanges());

    // Import of a file without sets: warning, nothing changes.
    const QString emptyFile = QDir(m_root).filePath(u"../empty.json"_s);
    QVERIFY(SortRuleFileCodec::writeToFile(emptyFile, {}, {}));
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        answerer.box(QMessageBox::Discard).then(chooseFile(emptyFile));
        QMetaObject::invokeMethod(dialog.sidebar(), "onImportSetsClicked");
        QTRY_COMPARE(answerer.boxes.size(), 2);
        QCOMPARE(answerer.boxes.last().text, u"読み込めるセットがありません。"_s);
    }
    QCOMPARE(m_repository->ruleSets().size(), 4);

    // Deleting every set, the last one open, leaves no trace of it in the form.
    while (!m_repository->ruleSets().isEmpty()) {
        ModalAnswerer answerer(QMessageBox::Yes);
        dialog.sidebar()->selectSet(dialog.currentSetId());
        QMetaObject::invokeMethod(dialog.sidebar(), "onDeleteClicked");
        QTRY_VERIFY(answerer.boxes.size() >= 1);
    }
    QCOMPARE(dialog.windowTitle(), u"振り分け条件設定"_s);
    QCOMPARE(dialog.statusLabel()->text(), u"● 保存済み"_s);
    QVERIFY(dialog.nameEdit()->text().isEmpty());
    QVERIFY(dialog.workingCopy().conditions.isEmpty());
    QVERIFY(!dialog.hasUnsavedChanges());
    Q_UNUSED(copyId);
}

void TestSortRuleSettingsDialog::deleteFailureKeepsSet()
{
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, QString(), QString());
    dialog.show();
    const QString moved = m_root + u".moved"_s;
    QVERIFY(QDir().rename(m_root, moved));
    QFile plain(m_root);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    {
        ModalAnswerer answerer(QMessageBox::Yes);
        QMetaObject::invokeMethod(dialog.sidebar(), "onDeleteClicked");
        QTRY_COMPARE(answerer.boxes.size(), 2);
        QCOMPARE(answerer.boxes.last().text, u"セットを削除できませんでした。"_s);
    }
    QVERIFY(QFile::remove(m_root));
    QVERIFY(QDir().rename(moved, m_root));
    QCOMPARE(dialog.currentSetId(), u"s1"_s);
    QVERIFY(setRow(dialog.sidebar(), u"s1"_s));
    QCOMPARE(dialog.nameEdit()->text(), u"A"_s);
    QCOMPARE(nameOnDisk(u"s1"_s), u"A"_s);
}

void TestSortRuleSettingsDialog::importOpenSetAndExportFormat()
{
    SortRuleSettingsDialog dialog(m_repository.get(), nullptr, QString(), QString());
    dialog.show();
    QCOMPARE(dialog.currentSetId(), u"s1"_s);

    // A file holding the open set's id replaces it and the window reloads it.
    const QString importFile = QDir(m_root).filePath(u"../open-set.json"_s);
    QVERIFY(SortRuleFileCodec::writeToFile(importFile, {dialogStoredSet(u"s1"_s, u"A imported"_s, {u"Z"_s})}, {}));
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        answerer.then(chooseFile(importFile));
        QMetaObject::invokeMethod(dialog.sidebar(), "onImportSetsClicked");
        QTRY_VERIFY(answerer.done());
    }
    QCOMPARE(dialog.currentSetId(), u"s1"_s);
    QCOMPARE(dialog.nameEdit()->text(), u"A imported"_s);
    QCOMPARE(dialog.workingCopy().conditions.size(), 1);
    QVERIFY(!dialog.hasUnsavedChanges());
    QCOMPARE(nameOnDisk(u"s1"_s), u"A imported"_s);

    // Export with the CSV filter writes CSV under a ".csv" name, with the
    // unsaved name, and leaves the window dirty.
    dialog.nameEdit()->setText(u"Unsaved"_s);
    const QString target = QDir(m_root).filePath(u"../exported"_s);
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        answerer.then([&](QWidget *w) {
            auto *fd = qobject_cast<QFileDialog *>(w);
            if (!fd)
                return false;
            const QStringList filters = fd->nameFilters();
            for (const QString &f : filters)
                if (f.contains(u"*.csv"_s))
                    fd->selectNameFilter(f);
            fd->selectFile(target);
            QMetaObject::invokeMethod(fd, "accept");
            return true;
        });
        QMetaObject::invokeMethod(dialog.sidebar(), "onExportSetsClicked");
        QTRY_COMPARE(answerer.boxes.size(), 1);
    }
    QVERIFY(QFile::exists(target + u".csv"_s));
    QFile csv(target + u".csv"_s);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(csv.readAll()).contains(u"Unsaved"_s));
    QVERIFY(dialog.hasUnsavedChanges());
    QCOMPARE(nameOnDisk(u"s1"_s), u"A imported"_s);
    ModalAnswerer closer(QMessageBox::Discard);
    dialog.close();
}

void TestSortRuleSettingsDialog::layoutAudit_data()
{
    QTest::addColumn<int>("which"); // 0 window, 1 duplicate groups, 2 no duplicates
    QTest::addColumn<bool>("minimum");
    QTest::newRow("window default") << 0 << false;
    QTest::newRow("window minimum") << 0 << true;
    QTest::newRow("groups default") << 1 << false;
    QTest::newRow("groups minimum") << 1 << true;
    QTest::newRow("none default") << 2 << false;
    QTest::newRow("none minimum") << 2 << true;
}

void TestSortRuleSettingsDialog::layoutAudit()
{
    QFETCH(int, which);
    QFETCH(bool, minimum);
    const QString artifact = u"sortrulesettings-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            std::unique_ptr<QDialog> dialog;
            if (which == 0) {
                dialog = std::make_unique<SortRuleSettingsDialog>(m_repository.get(), nullptr, u"s1"_s, u"s1-p0"_s);
            } else {
                const SortRuleSet set = which == 1 ? dialogStoredSet(u"d"_s, u"D"_s, {u"News"_s, u"x"_s, u"NEWS"_s})
                                                   : dialogStoredSet(u"d"_s, u"D"_s, {u"News"_s});
                dialog = std::make_unique<SortRuleDuplicateCheckDialog>(set);
            }
            dialog->show();
            QCoreApplication::processEvents();
            if (minimum)
                dialog->resize(dialog->minimumSize().expandedTo(dialog->minimumSizeHint()));
            QCoreApplication::processEvents();
            return dialog;
        },
        {}, {u"ja"_s, u"en"_s}, artifact);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestSortRuleSettingsDialog)
#include "tst_sortrulesettingsdialog.moc"
