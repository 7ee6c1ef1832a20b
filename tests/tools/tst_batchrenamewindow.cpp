#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/ThemeManager.h"
#include "cloud/CloudStorageDetector.h"
#include "FixtureCloudEvidenceSource.h"
#include "lan/protocol/LanProtocol.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "tools/BatchRenameFileBrowser.h"
#include "tools/BatchRenameFileTable.h"
#include "tools/BatchRenameHistoryService.h"
#include "tools/BatchRenamePathDialog.h"
#include "tools/BatchRenameRuler.h"
#include "tools/BatchRenameWindow.h"
#include "transfer/engine/FileEndpointId.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SeenBox
{
    QString title;
    QString text;
    bool warning = false;
};

// Answers every message box that shows up while it lives: Yes (or No) where
// there is a question, OK otherwise; and remembers what each one said.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes)
        : m_answer(answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_seen.append({box->windowTitle(), box->text(), box->icon() == QMessageBox::Warning});
            QAbstractButton *button = box->button(m_answer);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
        });
        m_timer.start();
    }
    const QList<SeenBox> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

private:
    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    QList<SeenBox> m_seen;
};

QPushButton *buttonWithText(QWidget *window, const QString &text)
{
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QAction *actionWithText(QWidget *window, const QString &text)
{
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

template <typename T>
T *part(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

QStringList windowNamesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

QStringList currentNames(const BatchRenameModel *model)
{
    QStringList names;
    for (const BatchRenameEntry &entry : model->entries())
        names << entry.currentName;
    return names;
}

QStringList newNames(const BatchRenameModel *model)
{
    QStringList names;
    for (const BatchRenameEntry &entry : model->entries())
        names << entry.newName;
    return names;
}

void clickMenuEntryWhenShown(const QString &text)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    timer->start();
}

void focusOut(QWidget *widget)
{
    QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestBatchRenameWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void wholeSessionOnRealFiles();
    void refusals_data();
    void refusals();
    void emptyImportAndNothingPending();
    void executeRechecksTheDisk();
    void lanRunReportsTheAnswer();
    void settingsSurviveReopening();
    void undoRedoRulesAndClearing();
    void scopedSearchFollowsSelection();
    void reportWithFailuresAndManyLines();
    void loadDialogTakesFilesAndFolders();
    void nonUtf8NameRenamedEndToEnd();
    void undoKeysAndThemeChanges();
    void windowsLiveApart();
    void layoutAudit_data();
    void layoutAudit();
    void rulerHintFitsInEachLanguage_data();
    void rulerHintFitsInEachLanguage();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBatchRenameWindow::initTestCase()
{
    // The sidebar's cloud list from fixed evidence, not this machine's.
    CloudStorageDetector::instance()->setEvidenceSource(std::make_shared<FixtureCloudEvidenceSource>());
}

void TestBatchRenameWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestBatchRenameWindow::wholeSessionOnRealFiles()
{
    QDir root(m_dir->path());
    for (const char *folder : {"a", "b", "c"})
        QVERIFY(root.mkdir(QString::fromLatin1(folder)));
    for (const char *file : {"a/show_a.ts", "a/show_b.ts", "b/show_c.ts", "c/show_d.ts"})
        QVERIFY(PelmoraTest::writeFile(root.filePath(QString::fromLatin1(file)), file));

    BoxAnswerer boxes;
    BatchRenameWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    BatchRenameModel *model = window.model();
    QPushButton *undo = buttonWithText(&window, QStringLiteral("戻る"));
    QPushButton *redo = buttonWithText(&window, QStringLiteral("進む"));
    QVERIFY(undo && redo);

    // 1. The opener's paths: the folder's files; a first import is no undo step.
    window.setInitialFiles({root.filePath(QStringLiteral("a"))});
    QCOMPARE(currentNames(model), (QStringList{QStringLiteral("show_a.ts"), QStringLiteral("show_b.ts")}));
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    // 2. A drop of file URLs adds to the list.
    auto *table = part<BatchRenameFileTable>(&window, "BrFileTable");
    QMimeData dropped;
    dropped.setUrls({NativeFileUrl::fromPath(root.filePath(QStringLiteral("b/show_c.ts")))});
    const QPoint inside = table->viewport()->rect().center();
    QDragEnterEvent enter(inside, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(undo->isEnabled());

    // 3. The browser's "追加読み込み" on a file of its folder view.
    auto *browser = window.findChild<BatchRenameFileBrowser *>();
    browser->navigateToFolder(root.filePath(QStringLiteral("c")));
    QTreeView *view = browser->folderView();
    const QModelIndex fileIndex = view->model()->index(0, 0, view->rootIndex());
    QCOMPARE(fileIndex.data().toString(), QStringLiteral("show_d.ts"));
    clickMenuEntryWhenShown(QStringLiteral("追加読み込み"));
    emit view->customContextMenuRequested(view->visualRect(fileIndex).center());
    QTRY_COMPARE(model->rowCount(), 4);
    QCOMPARE(currentNames(model).last(), QStringLiteral("show_d.ts"));

    // 4. A search fills the ruler's and the edit panel's highlights.
    auto *searchBox = part<QComboBox>(&window, "BrSearchBox");
    searchBox->setCurrentText(QStringLiteral("show"));
    buttonWithText(&window, QStringLiteral("検索"))->click();
    QCOMPARE(model->searchText(), QStringLiteral("show"));
    QCOMPARE(model->entries().first().matchRanges, (QList<QPair<int, int>>{{0, 4}}));
    auto *edit = part<QPlainTextEdit>(&window, "BrEditText");
    QVERIFY(edit->extraSelections().size() >= 4);

    // 5. A delete at the position clicked on the ruler.
    auto *tabs = part<QTabWidget>(&window, "BrOpsTabs");
    tabs->setCurrentIndex(1);
    part<QComboBox>(&window, "BrDeleteModeBox")->setCurrentIndex(3); // 指定位置からN文字削除
    auto *ruler = window.findChild<BatchRenameRuler *>();
    QCOMPARE(ruler->text(), QStringLiteral("show_a"));
    QVERIFY(ruler->interactionEnabled());
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(4 + 4 * BatchRenameRuler::kCellWidth + 10, 30));
    QCOMPARE(part<QSpinBox>(&window, "BrDeletePositionBox")->value(), 4);
    QCOMPARE(ruler->positionIndex(), 4);
    buttonWithText(&window, QStringLiteral("削除"))->click();
    QCOMPARE(newNames(model), (QStringList{QStringLiteral("showa.ts"), QStringLiteral("showb.ts"),
                                           QStringLiteral("showc.ts"), QStringLiteral("showd.ts")}));

    // 6. An insert of 第 + sequence + 話 at the start.
    tabs->setCurrentIndex(2);
    QVERIFY(!ruler->interactionEnabled());
    auto *fixed = part<QComboBox>(&window, "BrFixedTextBox");
    fixed->setCurrentText(QStringLiteral("第"));
    buttonWithText(&window, QStringLiteral("テキスト追加"))->click();
    buttonWithText(&window, QStringLiteral("連番追加"))->click();
    fixed->setCurrentText(QStringLiteral("話"));
    buttonWithText(&window, QStringLiteral("テキスト追加"))->click();
    auto *partsList = part<QListWidget>(&window, "BrPartsList");
    QCOMPARE(partsList->count(), 3);
    QCOMPARE(partsList->item(0)->text(), QStringLiteral("固定: \"第\""));
    QCOMPARE(partsList->item(1)->text(), QStringLiteral("連番: 開始1 桁2 増分1 [アラビア数字 (1,2,3) + ゼロ埋め]"));
    QCOMPARE(part<QLabel>(&window, "BrPartsPreview")->text(), QStringLiteral("プレビュー: 第01話"));
    buttonWithText(&window, QStringLiteral("挿入"))->click();
    QCOMPARE(newNames(model), (QStringList{QStringLiteral("第01話showa.ts"), QStringLiteral("第02話showb.ts"),
                                           QStringLiteral("第03話showc.ts"), QStringLiteral("第04話showd.ts")}));
    QCOMPARE(edit->toPlainText(), newNames(model).join(QLatin1Char('\n')));
    QCOMPARE(window.pendingParts().size(), 3); // parts stay after an insert

    // 7. A typed name reaches the model when the focus leaves, as one undo step.
    const qsizetype stepsBefore = window.operationLog().undoCount();
    QStringList lines = edit->toPlainText().split(QLatin1Char('\n'));
    lines[3] = QStringLiteral("最終回.ts");
    edit->setPlainText(lines.join(QLatin1Char('\n')));
    focusOut(edit);
    QCOMPARE(model->entries().at(3).newName, QStringLiteral("最終回.ts"));
    QCOMPARE(window.operationLog().undoCount(), stepsBefore + 1);
    focusOut(edit); // unchanged: nothing recorded
    QCOMPARE(window.operationLog().undoCount(), stepsBefore + 1);

    // 8. Undo and redo, with their buttons.
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    undo->click();
    QCOMPARE(model->entries().at(3).newName, QStringLiteral("第04話showd.ts"));
    QVERIFY(redo->isEnabled());
    redo->click();
    QCOMPARE(model->entries().at(3).newName, QStringLiteral("最終回.ts"));
    QVERIFY(!redo->isEnabled());
    QVERIFY(undo->isEnabled());

    // 9. The run: question, files, report, log, list, and no way back.
    boxes.clear();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("リネーム実行"));
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("4件のファイル名を変更します。\n実行しますか？"));
    const SeenBox report = boxes.seen().at(1);
    QCOMPARE(report.title, QStringLiteral("リネーム完了"));
    QVERIFY(!report.warning);
    QVERIFY2(report.text.startsWith(QStringLiteral("成功: 4件 / 失敗: 0件\nログ: ")), qPrintable(report.text));
    QVERIFY(report.text.contains(QStringLiteral("OK : show_a.ts  →  第01話showa.ts")));

    QCOMPARE(windowNamesIn(root.filePath(QStringLiteral("a"))),
             (QStringList{QStringLiteral("第01話showa.ts"), QStringLiteral("第02話showb.ts")}));
    QCOMPARE(windowNamesIn(root.filePath(QStringLiteral("b"))), QStringList{QStringLiteral("第03話showc.ts")});
    QCOMPARE(windowNamesIn(root.filePath(QStringLiteral("c"))), QStringList{QStringLiteral("最終回.ts")});
    QCOMPARE(PelmoraTest::readFile(root.filePath(QStringLiteral("c/最終回.ts"))), QByteArray("c/show_d.ts"));

    const QString logPath = report.text.section(QLatin1Char('\n'), 1, 1).mid(QStringLiteral("ログ: ").size());
    const QJsonObject log = QJsonDocument::fromJson(PelmoraTest::readFile(logPath)).object();
    QCOMPARE(log.value(QStringLiteral("count")).toInt(), 4);
    const QJsonObject first = log.value(QStringLiteral("entries")).toArray().first().toObject();
    QCOMPARE(first.value(QStringLiteral("before")).toString(), root.filePath(QStringLiteral("a/show_a.ts")));
    QCOMPARE(first.value(QStringLiteral("after")).toString(), root.filePath(QStringLiteral("a/第01話showa.ts")));

    QCOMPARE(currentNames(model), (QStringList{QStringLiteral("第01話showa.ts"), QStringLiteral("第02話showb.ts"),
                                               QStringLiteral("第03話showc.ts"), QStringLiteral("最終回.ts")}));
    QCOMPARE(newNames(model), currentNames(model));
    QVERIFY(model->searchText().isEmpty());
    QVERIFY(!window.operationLog().canUndo());
    QVERIFY(!window.operationLog().canRedo());
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
}

void TestBatchRenameWindow::refusals_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("fixedText");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("delete matches without a search")
        << 1 << 0 << QString() << QStringLiteral("削除") << QStringLiteral("削除")
        << QStringLiteral("先に「検索」で削除対象の文字を指定してください。");
    QTest::newRow("insert with nothing to insert")
        << 2 << 0 << QString() << QStringLiteral("挿入") << QStringLiteral("挿入")
        << QStringLiteral("挿入するテキストまたはパーツを指定してください。");
    QTest::newRow("insert before a match without a search")
        << 2 << 3 << QStringLiteral("_") << QStringLiteral("挿入") << QStringLiteral("挿入")
        << QStringLiteral("先に「検索」で基準となる文字を指定してください。");
}

void TestBatchRenameWindow::refusals()
{
    QFETCH(int, tab);
    QFETCH(int, mode);
    QFETCH(QString, fixedText);
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, text);

    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("one.ts")), "1"));
    BoxAnswerer boxes;
    BatchRenameWindow window;
    window.setInitialFiles({m_dir->filePath(QStringLiteral("one.ts"))});
    // Typed into the box but never searched: the rule would have no text.
    part<QComboBox>(&window, "BrSearchBox")->setCurrentText(QStringLiteral("one"));
    part<QTabWidget>(&window, "BrOpsTabs")->setCurrentIndex(tab);
    part<QComboBox>(&window, tab == 1 ? "BrDeleteModeBox" : "BrInsertModeBox")->setCurrentIndex(mode);
    part<QComboBox>(&window, "BrFixedTextBox")->setCurrentText(fixedText);
    buttonWithText(&window, button)->click();
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, title);
    QCOMPARE(boxes.seen().first().text, text);
    QVERIFY(window.model()->rules().isEmpty());
    QVERIFY(!window.operationLog().canUndo());
}

void TestBatchRenameWindow::emptyImportAndNothingPending()
{
    QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("only/sub")));
    QVERIFY(PelmoraTest::writeFile(root.filePath(QStringLiteral("keep.ts")), "k"));
    BoxAnswerer boxes;
    BatchRenameWindow window;
    window.setInitialFiles({}); // nothing, and no message
    QCOMPARE(boxes.seen().size(), 0);
    window.setInitialFiles({root.filePath(QStringLiteral("keep.ts"))});
    window.importPaths({root.filePath(QStringLiteral("only"))}, false);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("読み込み"));
    QCOMPARE(window.model()->rowCount(), 1);

    boxes.clear();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    QCOMPARE(boxes.seen().size(), 1); // no question
    QCOMPARE(boxes.seen().first().text,
             QStringLiteral("変更予定のファイルがありません。\n検索・削除・挿入で新しい名前を作成してください。"));
}

void TestBatchRenameWindow::executeRechecksTheDisk()
{
    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("a.ts")), "a"));
    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("b.ts")), "b"));
    BoxAnswerer boxes(QMessageBox::No);
    BatchRenameWindow window;
    window.setInitialFiles({m_dir->path()});
    part<QTabWidget>(&window, "BrOpsTabs")->setCurrentIndex(2);
    part<QComboBox>(&window, "BrFixedTextBox")->setCurrentText(QStringLiteral("x_"));
    buttonWithText(&window, QStringLiteral("挿入"))->click();
    QCOMPARE(newNames(window.model()), (QStringList{QStringLiteral("x_a.ts"), QStringLiteral("x_b.ts")}));

    // Another program takes one of the new names after the preview.
    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("x_b.ts")), "other"));
    boxes.clear();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().text, QStringLiteral("1件のファイル名を変更します。\n実行しますか？"));
    // Answered No: nothing changes and the undo history stays.
    QCOMPARE(windowNamesIn(m_dir->path()),
             (QStringList{QStringLiteral("a.ts"), QStringLiteral("b.ts"), QStringLiteral("x_b.ts")}));
    QVERIFY(window.operationLog().canUndo());
}

void TestBatchRenameWindow::lanRunReportsTheAnswer()
{
    const QStringList items{
        FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share1"), QStringLiteral("Videos/a.ts")).toString(),
        FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share1"), QStringLiteral("Videos/b.ts")).toString()};
    BoxAnswerer boxes;
    BatchRenameWindow window;
    window.setInitialFiles(items);
    QCOMPARE(window.model()->rowCount(), 2);
    part<QTabWidget>(&window, "BrOpsTabs")->setCurrentIndex(2);
    part<QComboBox>(&window, "BrFixedTextBox")->setCurrentText(QStringLiteral("new_"));
    buttonWithText(&window, QStringLiteral("挿入"))->click();
    boxes.clear();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    // The request went out; the peer cannot be reached, so its answer comes
    // later (possibly while the first box is still open), as a warning.
    QTRY_COMPARE(boxes.seen().size(), 3);
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("2件のファイル名を変更します。\n実行しますか？"));
    int sent = 0;
    int failed = 0;
    for (const SeenBox &box : boxes.seen()) {
        if (box.text == QStringLiteral("相手PCへ名前変更を送信しました。完了後に Remote Panel を更新します。"))
            ++sent;
        if (box.warning && box.text.contains(LanProtocol::userErrorMessage(QStringLiteral("disconnected"))))
            ++failed;
    }
    QCOMPARE(sent, 1);
    QCOMPARE(failed, 1);
    // The list and the undo history stay as they were.
    QCOMPARE(newNames(window.model()), (QStringList{QStringLiteral("new_a.ts"), QStringLiteral("new_b.ts")}));
    QVERIFY(window.operationLog().canUndo());

    // Rows of two shares (a restored state) cannot go as one request: the
    // call refuses at once, and the window says so instead of "sent".
    BatchRenameModel::Snapshot snapshot;
    for (const QString &share : {QStringLiteral("tv"), QStringLiteral("movies")}) {
        BatchRenameEntry entry;
        QVERIFY(BatchRenameModel::buildEntry(
            FileEndpointId::lan(QStringLiteral("dev1"), share, share + QStringLiteral(".ts")).toString(), entry));
        snapshot.entries.append(entry);
    }
    BatchRenameRule rule;
    rule.type = BatchRenameRule::InsertAtStart;
    InsertPart part;
    part.text = QStringLiteral("x");
    rule.parts = {part};
    snapshot.rules = {rule};
    window.model()->restoreSnapshot(snapshot);
    window.syncUiFromModel();
    boxes.clear();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    QCOMPARE(boxes.seen().size(), 2);
    QVERIFY(boxes.seen().at(1).warning);
    QVERIFY2(boxes.seen().at(1).text.startsWith(QStringLiteral("相手PCへ名前変更を送信できませんでした。\n")),
             qPrintable(boxes.seen().at(1).text));
    QVERIFY(boxes.seen().at(1).text.size() > QStringLiteral("相手PCへ名前変更を送信できませんでした。\n").size());
    QCOMPARE(newNames(window.model()), (QStringList{QStringLiteral("xtv.ts"), QStringLiteral("xmovies.ts")}));
    QCoreApplication::processEvents();
    QCOMPARE(boxes.seen().size(), 2); // and nothing answers later
}

void TestBatchRenameWindow::settingsSurviveReopening()
{
    QSize closedSize;
    {
        BoxAnswerer boxes;
        BatchRenameWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        part<QComboBox>(&window, "BrSearchBox")->setCurrentText(QStringLiteral("[SD]"));
        buttonWithText(&window, QStringLiteral("検索"))->click();
        part<QComboBox>(&window, "BrFixedTextBox")->setCurrentText(QStringLiteral("第"));
        buttonWithText(&window, QStringLiteral("テキスト追加"))->click();
        actionWithText(&window, QStringLiteral("サイドバーを表示"))->setChecked(false);
        QVERIFY(!window.findChild<BatchRenameFileBrowser *>()->isVisible());
        actionWithText(&window, QStringLiteral("編集パネルで拡張子を表示"))->setChecked(false);
        QVERIFY(!window.model()->editPanelShowExtension());
        window.resize(window.minimumSize());
        closedSize = window.size();
        actionWithText(&window, QStringLiteral("終了"))->trigger();
    }
    QCOMPARE(AppSettingsStore::value(QStringLiteral("windowSize/BatchRenameWindow")).toSize(), closedSize);

    BatchRenameWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *searchBox = part<QComboBox>(&window, "BrSearchBox");
    QVERIFY(searchBox->findText(QStringLiteral("[SD]")) >= 0);
    QVERIFY(part<QComboBox>(&window, "BrFixedTextBox")->findText(QStringLiteral("第")) >= 0);
    QVERIFY(!actionWithText(&window, QStringLiteral("サイドバーを表示"))->isChecked());
    QVERIFY(!window.findChild<BatchRenameFileBrowser *>()->isVisible());
    QVERIFY(!actionWithText(&window, QStringLiteral("編集パネルで拡張子を表示"))->isChecked());
    QVERIFY(!window.model()->editPanelShowExtension());
    QCOMPARE(window.size(), closedSize);
    QVERIFY(!part<QSpinBox>(&window, "BrDigitsBox")->isEnabled() == !part<QCheckBox>(&window, "BrZeroPadBox")->isChecked());

    // Switching the sidebar back on gives it room again.
    actionWithText(&window, QStringLiteral("サイドバーを表示"))->setChecked(true);
    QVERIFY(window.findChild<BatchRenameFileBrowser *>()->isVisible());
    QVERIFY(window.history()->showSidebar());
    const QList<int> sizes = part<QSplitter>(&window, "BrWorkspaceSplitter")->sizes();
    QVERIFY2(sizes.at(0) >= 200 && sizes.at(1) >= 400, qPrintable(QStringLiteral("%1 %2").arg(sizes.at(0)).arg(sizes.at(1))));
    actionWithText(&window, QStringLiteral("編集パネルで拡張子を表示"))->setChecked(true);
}

void TestBatchRenameWindow::undoRedoRulesAndClearing()
{
    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("one")));
    QVERIFY(root.mkdir(QStringLiteral("two")));
    QVERIFY(PelmoraTest::writeFile(root.filePath(QStringLiteral("one/a_1.ts")), "1"));
    QVERIFY(PelmoraTest::writeFile(root.filePath(QStringLiteral("two/b_2.ts")), "2"));
    BoxAnswerer boxes(QMessageBox::No);
    BatchRenameWindow window;
    QPushButton *undo = buttonWithText(&window, QStringLiteral("戻る"));
    QPushButton *redo = buttonWithText(&window, QStringLiteral("進む"));
    window.setInitialFiles({root.filePath(QStringLiteral("one"))});
    QVERIFY(!undo->isEnabled());
    // A second import, replacing, can be undone and brings the first list back.
    window.importPaths({root.filePath(QStringLiteral("two"))}, true);
    QCOMPARE(currentNames(window.model()), QStringList{QStringLiteral("b_2.ts")});
    undo->click();
    QCOMPARE(currentNames(window.model()), QStringList{QStringLiteral("a_1.ts")});
    QVERIFY(redo->isEnabled());

    // Repeating the current search records nothing and keeps redo.
    auto *searchBox = part<QComboBox>(&window, "BrSearchBox");
    searchBox->setCurrentText(QString());
    buttonWithText(&window, QStringLiteral("検索"))->click();
    QVERIFY(redo->isEnabled());
    // A search with a new text is a change: redo is gone.
    searchBox->setCurrentText(QStringLiteral("_"));
    buttonWithText(&window, QStringLiteral("検索"))->click();
    QVERIFY(!redo->isEnabled());
    const qsizetype steps = window.operationLog().undoCount();
    buttonWithText(&window, QStringLiteral("検索"))->click();
    QCOMPARE(window.operationLog().undoCount(), steps);

    // The extension switch set to what it is records nothing.
    QVERIFY(window.model()->editPanelShowExtension());
    actionWithText(&window, QStringLiteral("編集パネルで拡張子を表示"))->setChecked(true);
    QCOMPARE(window.operationLog().undoCount(), steps);

    // "一覧をクリア": No keeps everything, Yes empties the list and the undo log.
    buttonWithText(&window, QStringLiteral("一覧をクリア"))->click();
    QCOMPARE(boxes.seen().last().title, QStringLiteral("一覧クリア"));
    QCOMPARE(window.model()->rowCount(), 1);
    QVERIFY(undo->isEnabled());
    boxes.setAnswer(QMessageBox::Yes);
    buttonWithText(&window, QStringLiteral("一覧をクリア"))->click();
    QCOMPARE(window.model()->rowCount(), 0);
    QVERIFY(!undo->isEnabled());
    QCOMPARE(window.model()->searchText(), QStringLiteral("_")); // the search stays
    QCOMPARE(window.findChild<BatchRenameRuler *>()->text(), QString());
}

void TestBatchRenameWindow::scopedSearchFollowsSelection()
{
    for (const char *name : {"x1.ts", "x2.ts", "x3.ts"})
        QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QString::fromLatin1(name)), "x"));
    BatchRenameWindow window;
    window.setInitialFiles({m_dir->path()});
    auto *table = part<BatchRenameFileTable>(&window, "BrFileTable");
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1); // the first row after an import
    part<QComboBox>(&window, "BrSearchBox")->setCurrentText(QStringLiteral("x"));
    part<QComboBox>(&window, "BrScopeBox")->setCurrentIndex(1); // 選択中ファイルのみ
    buttonWithText(&window, QStringLiteral("検索"))->click();
    QVERIFY(!window.model()->searchAllRows());
    QCOMPARE(window.model()->entries().at(0).matchRanges.size(), 1);
    QVERIFY(window.model()->entries().at(2).matchRanges.isEmpty());
    const qsizetype steps = window.operationLog().undoCount();
    table->selectRow(2);
    QVERIFY(window.model()->entries().at(0).matchRanges.isEmpty());
    QCOMPARE(window.model()->entries().at(2).matchRanges.size(), 1);
    QCOMPARE(window.operationLog().undoCount(), steps);
    QCOMPARE(window.findChild<BatchRenameRuler *>()->text(), QStringLiteral("x3"));

    // The digits box follows "ゼロ埋め".
    auto *zeroPad = part<QCheckBox>(&window, "BrZeroPadBox");
    auto *digits = part<QSpinBox>(&window, "BrDigitsBox");
    QVERIFY(zeroPad->isChecked() && digits->isEnabled());
    zeroPad->setChecked(false);
    QVERIFY(!digits->isEnabled());
}

void TestBatchRenameWindow::reportWithFailuresAndManyLines()
{
    for (int i = 0; i < 25; ++i)
        QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("f%1.ts").arg(i, 2, 10, QLatin1Char('0'))), "x"));
    BoxAnswerer boxes;
    BatchRenameWindow window;
    window.setInitialFiles({m_dir->path()});
    part<QTabWidget>(&window, "BrOpsTabs")->setCurrentIndex(2);
    part<QComboBox>(&window, "BrFixedTextBox")->setCurrentText(QStringLiteral("new_"));
    buttonWithText(&window, QStringLiteral("挿入"))->click();
    // Two sources vanish before the run: their renames fail.
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("f03.ts"))));
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("f07.ts"))));
    boxes.clear();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    QCOMPARE(boxes.seen().size(), 2);
    const SeenBox report = boxes.seen().at(1);
    QCOMPARE(report.title, QStringLiteral("リネーム完了 (一部失敗)"));
    QVERIFY(report.warning);
    QVERIFY2(report.text.startsWith(QStringLiteral("成功: 23件 / 失敗: 2件\nログ: ")), qPrintable(report.text));
    QVERIFY(report.text.endsWith(QStringLiteral("\n...他 5 件")));
    QCOMPARE(report.text.count(QStringLiteral("  →  ")), 20);
    QVERIFY(report.text.contains(QStringLiteral("NG : f03.ts  →  new_f03.ts")));
    QVERIFY(!buttonWithText(&window, QStringLiteral("戻る"))->isEnabled());
    QVERIFY(!buttonWithText(&window, QStringLiteral("進む"))->isEnabled());
}

void TestBatchRenameWindow::loadDialogTakesFilesAndFolders()
{
    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("inner")));
    for (const char *name : {"p.ts", "q.ts", "inner/r.ts"})
        QVERIFY(PelmoraTest::writeFile(root.filePath(QString::fromLatin1(name)), "x"));
    BatchRenameWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    bool extended = false;
    QString caption;
    auto *timer = new QTimer(&window);
    timer->setInterval(10);
    const QString folder = m_dir->path();
    connect(timer, &QTimer::timeout, timer, [&, timer] {
        auto *dialog = qobject_cast<BatchRenamePathDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (!list)
            return;
        extended = list->selectionMode() == QAbstractItemView::ExtendedSelection;
        caption = dialog->windowTitle();
        if (dialog->directory().absolutePath() != folder) {
            dialog->setDirectory(folder);
            return;
        }
        // Choose the two files alone (a plain folder dialog would refuse them).
        QAbstractItemModel *model = list->model();
        const QModelIndex parent = list->rootIndex();
        QItemSelection selection;
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data().toString().endsWith(QStringLiteral(".ts")))
                selection.select(index, index);
        }
        if (selection.size() < 2)
            return; // still listing
        timer->stop();
        list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        dialog->accept();
    });
    timer->start();
    actionWithText(&window, QStringLiteral("追加読み込み..."))->trigger();
    QVERIFY(extended);
    QCOMPARE(caption, QStringLiteral("追加読み込み (ファイル / フォルダを選択)"));
    // The dialog hands the choice over in its own order.
    QStringList loaded = currentNames(window.model());
    loaded.sort();
    QCOMPARE(loaded, (QStringList{QStringLiteral("p.ts"), QStringLiteral("q.ts")}));
}

void TestBatchRenameWindow::nonUtf8NameRenamedEndToEnd()
{
    // A recorder's Shift_JIS name ("第1話.ts"): loaded from its folder, renamed
    // with its bytes kept.
    const QString sjis = NativePath::decode(QByteArray("\x91\xe6\x31\x98\x62.ts"));
    const QString path = m_dir->path() + QLatin1Char('/') + sjis;
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    BoxAnswerer boxes;
    BatchRenameWindow window;
    window.setInitialFiles({m_dir->path()});
    QCOMPARE(window.model()->rowCount(), 1);
    part<QTabWidget>(&window, "BrOpsTabs")->setCurrentIndex(2);
    part<QComboBox>(&window, "BrFixedTextBox")->setCurrentText(QStringLiteral("old_"));
    buttonWithText(&window, QStringLiteral("挿入"))->click();
    buttonWithText(&window, QStringLiteral("リネーム実行"))->click();
    QCOMPARE(boxes.seen().size(), 2);
    QVERIFY(boxes.seen().at(1).text.startsWith(QStringLiteral("成功: 1件 / 失敗: 0件")));
    struct stat st {};
    QCOMPARE(::stat(NativePath::encode(m_dir->path() + QStringLiteral("/old_") + sjis).constData(), &st), 0);
}

void TestBatchRenameWindow::undoKeysAndThemeChanges()
{
    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("k.ts")), "k"));
    BatchRenameWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.setInitialFiles({m_dir->path()});
    part<QComboBox>(&window, "BrSearchBox")->setCurrentText(QStringLiteral("k"));
    buttonWithText(&window, QStringLiteral("検索"))->click();
    QCOMPARE(window.model()->searchText(), QStringLiteral("k"));

    // The standard keys act wherever the focus is in the window.
    auto *table = part<BatchRenameFileTable>(&window, "BrFileTable");
    table->setFocus();
    QTest::keySequence(table, QKeySequence(QKeySequence::Undo));
    QVERIFY(window.model()->searchText().isEmpty());
    QTest::keySequence(buttonWithText(&window, QStringLiteral("検索")), QKeySequence(QKeySequence::Redo));
    QCOMPARE(window.model()->searchText(), QStringLiteral("k"));

    // A theme change restyles the window with its own sheet. Without the
    // sheets installed beside the program, fixture sheets stand in.
    QTemporaryDir sheets;
    ThemeManager *themes = ThemeManager::instance();
    const QString before = themes->colorTheme();
    if (themes->widgetStyleSheet(QStringLiteral("batch_rename")).isEmpty()) {
        for (const char *theme : {"dark", "forest"}) {
            QVERIFY(QDir(sheets.path()).mkpath(QString::fromLatin1(theme)));
            QVERIFY(PelmoraTest::writeFile(sheets.filePath(QString::fromLatin1(theme) + QStringLiteral("/batch_rename.qss")),
                                           QByteArray("QWidget#BatchRenameWindow { background: ") +
                                               (qstrcmp(theme, "dark") == 0 ? "#101010" : "#103010") + "; }\n"));
        }
        qputenv("PELMORA_THEMES_DIR", sheets.path().toUtf8());
    }
    QVERIFY(themes->loadTheme(QStringLiteral("dark")));
    const QString dark = window.styleSheet();
    QVERIFY(!dark.isEmpty());
    QCOMPARE(dark, themes->widgetStyleSheet(QStringLiteral("batch_rename")));
    QVERIFY(themes->loadTheme(QStringLiteral("forest")));
    QCOMPARE(window.styleSheet(), themes->widgetStyleSheet(QStringLiteral("batch_rename")));
    QVERIFY(window.styleSheet() != dark);
    qunsetenv("PELMORA_THEMES_DIR");
    QVERIFY(themes->loadTheme(before.isEmpty() ? QStringLiteral("light") : before));
}

void TestBatchRenameWindow::windowsLiveApart()
{
    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("w.ts")), "w"));
    QPointer<BatchRenameWindow> first = new BatchRenameWindow(QStringList{});
    QPointer<BatchRenameWindow> second = new BatchRenameWindow(QStringList{m_dir->filePath(QStringLiteral("w.ts"))});
    QCOMPARE(first->model()->rowCount(), 0);
    QCOMPARE(second->model()->rowCount(), 1);
    first->setAttribute(Qt::WA_DeleteOnClose);
    second->setAttribute(Qt::WA_DeleteOnClose);
    first->show();
    second->show();
    QVERIFY(first->model() != second->model());
    first->close();
    QTRY_VERIFY(first.isNull());
    QVERIFY(!second.isNull());
    second->close();
    QTRY_VERIFY(second.isNull());
}

void TestBatchRenameWindow::layoutAudit_data()
{
    QTest::addColumn<bool>("sidebar");
    QTest::addColumn<bool>("longName");
    QTest::addColumn<bool>("minimum");
    QTest::addColumn<bool>("shareWait");
    QTest::newRow("sidebar, default size") << true << false << false << false;
    QTest::newRow("no sidebar, default size") << false << false << false << false;
    QTest::newRow("100-character name, default size") << true << true << false << false;
    QTest::newRow("sidebar, minimum size") << true << true << true << false;
    QTest::newRow("no sidebar, minimum size") << false << false << true << false;
    QTest::newRow("waiting for a share, minimum size") << true << true << true << true;
    QTest::newRow("waiting for a share, on a 1366x768 screen") << true << false << false << true;
}

void TestBatchRenameWindow::layoutAudit()
{
    QFETCH(bool, sidebar);
    QFETCH(bool, longName);
    QFETCH(bool, minimum);
    QFETCH(bool, shareWait);
    const QString name = QString(100, QLatin1Char('n')) + QStringLiteral(".ts");
    if (longName)
        QVERIFY(PelmoraTest::writeFile(m_dir->filePath(name), "x"));
    {
        BatchRenameHistoryService history;
        history.setShowSidebar(sidebar);
    }
    const QString file = m_dir->filePath(name);
    // The search box's placeholder is a long hint that the box's tool tip
    // repeats in full; beside the sidebar it is cut by design.
    const QStringList searchHints{QStringLiteral("編集パネル（新ファイル名）から検索する文字"),
                                  QStringLiteral("Text to find in the edit panel (new file names)")};
    const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<BatchRenameWindow>();
        if (longName)
            window->setInitialFiles({file});
        if (minimum)
            window->resize(window->minimumSize());
        if (shareWait && !minimum)
            window->resize(1366, 700); // the work area of a 1366x768 screen
        if (shareWait) {
            // As while the checks before a run wait for a share with a long path.
            const auto text = [](const char *source) { return QCoreApplication::translate("BatchRenameWindow", source); };
            auto *notice = window->findChild<QLabel *>(QStringLiteral("BrShareNotice"));
            notice->setText(text("共有フォルダ %1 の応答を待っています。応答があり次第、変更する件数を確認します。")
                                .arg(QStringLiteral("/mnt/nas/") + QString(60, QLatin1Char('d')) + QStringLiteral("/録画")));
            notice->show();
            window->findChild<QPushButton *>(QStringLiteral("BrExecuteButton"))->setText(text("確認待ちを中止"));
        }
        return window;
    }, searchHints);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    if (longName) {
        BatchRenameWindow window;
        window.setInitialFiles({file});
        QCOMPARE(window.findChild<BatchRenameRuler *>()->width(), 100 * 34 + 20);
    }
    BatchRenameHistoryService history;
    history.setShowSidebar(true);
}

void TestBatchRenameWindow::rulerHintFitsInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Japanese, default size") << QStringLiteral("ja") << QSize();
    QTest::newRow("English, default size") << QStringLiteral("en") << QSize();
    QTest::newRow("English, 1366x768") << QStringLiteral("en") << QSize(1366, 768);
}

void TestBatchRenameWindow::rulerHintFitsInEachLanguage()
{
    // With no file chosen the ruler draws its hint centred in itself: the
    // ruler spans the visible width, so the hint is whole.
    QFETCH(QString, language);
    QFETCH(QSize, size);
    auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
    QVERIFY(PelmoraTest::switchLanguage(language));
    BatchRenameWindow window;
    if (size.isValid())
        window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *ruler = window.findChild<BatchRenameRuler *>();
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("BrRulerScroll"));
    QVERIFY(ruler && scroll);
    const QString hint = QCoreApplication::translate("BatchRenameRuler", "ファイルを選択するとルーラーに表示されます");
    QTRY_VERIFY(ruler->width() >= scroll->viewport()->width());
    QVERIFY2(ruler->width() >= ruler->fontMetrics().horizontalAdvance(hint) + 8,
             qPrintable(QStringLiteral("%1 wide for \"%2\"").arg(ruler->width()).arg(hint)));
    PelmoraTest::saveGrabArtifact(&window, QStringLiteral("batchrename-empty-ruler-") + language);
    // The search box's placeholder is cut by design (its tool tip has it).
    const QStringList problems = PelmoraTest::auditLayout(
        &window, {QStringLiteral("編集パネル（新ファイル名）から検索する文字"),
                  QStringLiteral("Text to find in the edit panel (new file names)")});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // A chosen file still widens the ruler past the view and scrolls.
    const QString name = QString(80, QLatin1Char('r')) + QStringLiteral(".ts");
    QVERIFY(PelmoraTest::writeFile(m_dir->filePath(name), "x"));
    window.setInitialFiles({m_dir->filePath(name)});
    QTRY_COMPARE(ruler->width(), qMax(80 * 34 + 20, scroll->viewport()->width()));
}

PELMORA_TEST_MAIN(TestBatchRenameWindow)
#include "tst_batchrenamewindow.moc"
