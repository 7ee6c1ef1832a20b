// The file-name candidate picker over real folders: what it lists (dot
// files yes, subfolders no, names that are not UTF-8 shown with U+FFFD), the
// count, the filter, the right-click menu of both views, the remembered
// folder and size, and the layout audit.
#include "TestSupport.h"

#include "LayoutAudit.h"
#include "RuleEditorTestHelpers.h"

#include "app/DialogSizeHelper.h"
#include "platform/NativePath.h"
#include "ruleeditor/FileNameCandidateListing.h"
#include "ruleeditor/FileNameCandidatePickerDialog.h"
#include "sortrules/SortRuleRepository.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <fcntl.h>
#include <unistd.h>

class TestFileNameCandidatePicker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsFilesOfRealFolder();
    void filter_data();
    void filter();
    void contextMenu_data();
    void contextMenu();
    void emptyAndMissingFolders();
    void largeFolderFillsInSlices();
    void rememberedFolderAndSize();
    void layoutAudit_data();
    void layoutAudit();

private:
    QString makeFolder();
    QTemporaryDir m_dir;
};

namespace {

QLabel *statusLabel(QWidget *dialog)
{
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->styleSheet().contains(QStringLiteral("#2196f3")))
            return label;
    }
    return nullptr;
}

QPlainTextEdit *resultsOf(QWidget *picker)
{
    return picker->findChild<QPlainTextEdit *>(QStringLiteral("resultsView"));
}

QPlainTextEdit *allNamesOf(QWidget *picker)
{
    return picker->findChild<QPlainTextEdit *>(QStringLiteral("allNamesView"));
}

bool writeRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Right-clicks the line `line` of the view (or the keyboard menu).
void rightClickLine(QPlainTextEdit *view, int line)
{
    QTextCursor cursor(view->document()->findBlockByNumber(line));
    const QPoint pos = view->cursorRect(cursor).center() + QPoint(4, 0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
}

} // namespace

void TestFileNameCandidatePicker::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("picker-") + QString::fromLatin1(QTest::currentTestFunction()));
}

QString TestFileNameCandidatePicker::makeFolder()
{
    const QString folder = m_dir.filePath(QStringLiteral("rec-") + QString::fromLatin1(QTest::currentTestFunction())
                                          + QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    for (const QString &name : {QStringLiteral("番組 [NHK総合] 2024-01-01.ts"), QStringLiteral(".hidden.ts"),
                                QStringLiteral("ドラマ #01 [BS11][字].ts"), QStringLiteral("bs11_news.m2ts"),
                                QStringLiteral("README")})
        PelmoraTest::writeFile(folder + QLatin1Char('/') + name, "x");
    PelmoraTest::writeFile(folder + QStringLiteral("/sub/inside BS11.ts"), "x");
    writeRaw(NativePath::encode(folder) + "/caf\xe9 BS11.ts");  // Latin-1 bytes: not UTF-8
    return folder;
}

void TestFileNameCandidatePicker::listsFilesOfRealFolder()
{
    QVERIFY(m_dir.isValid());
    const QString folder = makeFolder();
    const QStringList expected = {QStringLiteral(".hidden.ts"), QStringLiteral("README"),
                                  QStringLiteral("bs11_news.m2ts"), QStringLiteral("caf\uFFFD BS11.ts"),
                                  QStringLiteral("ドラマ #01 [BS11][字].ts"), QStringLiteral("番組 [NHK総合] 2024-01-01.ts")};
    QStringList names;
    QVERIFY(FileNameCandidateListing::listFolder(folder, &names));
    QCOMPARE(names, expected);

    SortRuleRepository repository;
    FileNameCandidatePickerDialog picker(&repository);
    picker.show();
    auto *folderEdit = byPlaceholder(&picker, QStringLiteral("フォルダのパス"));
    folderEdit->setText(QStringLiteral("  ") + folder + QStringLiteral(" "));
    QTest::keyClick(folderEdit, Qt::Key_Return);
    QCOMPARE(picker.fileNames(), expected);
    QVERIFY(picker.isVisible());  // Enter loads; it presses no button
    QCOMPARE(statusLabel(&picker)->text(), QStringLiteral("ファイルを 6 件読み込みました。"));
    QCOMPARE(allNamesOf(&picker)->toPlainText(), expected.join(QLatin1Char('\n')));
    QCOMPARE(resultsOf(&picker)->toPlainText(), expected.join(QLatin1Char('\n')));
    QCOMPARE(repository.lastCandidateSourceFolder(), folder);
}

void TestFileNameCandidatePicker::filter_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("status");
    QTest::newRow("bs11-any-case") << QStringLiteral("bs11")
                                   << QStringList{QStringLiteral("bs11_news.m2ts"), QStringLiteral("caf\uFFFD BS11.ts"),
                                                  QStringLiteral("ドラマ #01 [BS11][字].ts")}
                                   << QStringLiteral("検索結果: 3 件マッチしました。");
    QTest::newRow("one-substring-with-blank") << QStringLiteral(" #01 [BS ")
                                              << QStringList{QStringLiteral("ドラマ #01 [BS11][字].ts")}
                                              << QStringLiteral("検索結果: 1 件マッチしました。");
    QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{} << QStringLiteral("検索結果: 0 件マッチしました。");
    QTest::newRow("blank-shows-all") << QStringLiteral("   ") << QStringList{} << QStringLiteral("ファイルを 6 件読み込みました。");
}

void TestFileNameCandidatePicker::filter()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, results);
    QFETCH(QString, status);
    const QString folder = makeFolder();
    FileNameCandidatePickerDialog picker(nullptr);
    picker.loadFileNamesFromFolder(folder);
    byPlaceholder(&picker, QStringLiteral("絞り込みキーワードを入力"))->setText(keyword);
    QPlainTextEdit *resultsView = resultsOf(&picker);
    const QString expected =
        keyword.trimmed().isEmpty() ? picker.fileNames().join(QLatin1Char('\n')) : results.join(QLatin1Char('\n'));
    QCOMPARE(resultsView->toPlainText(), expected);
    QCOMPARE(statusLabel(&picker)->text(), status);
}

void TestFileNameCandidatePicker::contextMenu_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("selection");  // text to select first, empty for none
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("signal");
    const QString line4 = QStringLiteral("ドラマ #01 [BS11][字].ts");
    QTest::newRow("all-names-whole-line-pattern") << 0 << 4 << QString() << QStringLiteral("パターン名に登録") << line4
                                                  << QStringLiteral("registerPatternName");
    QTest::newRow("results-selection-subfolder") << 1 << 4 << QStringLiteral(" #01 ")
                                                 << QStringLiteral("サブフォルダ階層に登録") << QStringLiteral("#01")
                                                 << QStringLiteral("registerSubFolder");
    QTest::newRow("results-search-text") << 1 << 5 << QString() << QStringLiteral("検索する文字列に登録")
                                         << QStringLiteral("番組 [NHK総合] 2024-01-01.ts")
                                         << QStringLiteral("registerSearchText");
    QTest::newRow("copy-station") << 0 << 5 << QString() << QStringLiteral("放送局名をコピー (NHK総合)")
                                  << QStringLiteral("NHK総合") << QStringLiteral("clipboard");
    QTest::newRow("copy-line") << 0 << 2 << QString() << QStringLiteral("コピー") << QStringLiteral("bs11_news.m2ts")
                               << QStringLiteral("clipboard");
    QTest::newRow("filter-by-line") << 0 << 1 << QString() << QStringLiteral("検索") << QStringLiteral("README")
                                    << QStringLiteral("filter");
}

void TestFileNameCandidatePicker::contextMenu()
{
    QFETCH(int, view);
    QFETCH(int, line);
    QFETCH(QString, selection);
    QFETCH(QString, choice);
    QFETCH(QString, offered);
    QFETCH(QString, signal);
    const QString folder = makeFolder();
    FileNameCandidatePickerDialog picker(nullptr);
    picker.show();
    picker.loadFileNamesFromFolder(folder);
    QPlainTextEdit *target = view == 0 ? allNamesOf(&picker) : resultsOf(&picker);
    if (!selection.isEmpty()) {
        QTextCursor cursor(target->document()->findBlockByNumber(line));
        const int at = cursor.block().text().indexOf(selection);
        QVERIFY(at >= 0);
        cursor.setPosition(cursor.block().position() + at);
        cursor.setPosition(cursor.block().position() + at + int(selection.size()), QTextCursor::KeepAnchor);
        target->setTextCursor(cursor);
    }

    // The menu offers the register items first and "すべて選択" last; the station only when one is found.
    QStringList items;
    readNextMenu(&items);
    rightClickLine(target, line);
    QCOMPARE(items.first(), QStringLiteral("パターン名に登録"));
    QCOMPARE(items.last(), QStringLiteral("すべて選択"));
    QCOMPARE(items.contains(QStringLiteral("放送局名をコピー (NHK総合)")), line == 5);

    QSignalSpy pattern(&picker, &FileNameCandidatePickerDialog::registerPatternName);
    QSignalSpy subFolder(&picker, &FileNameCandidatePickerDialog::registerSubFolder);
    QSignalSpy searchText(&picker, &FileNameCandidatePickerDialog::registerSearchText);
    QGuiApplication::clipboard()->clear();
    chooseInNextMenu(choice);
    rightClickLine(target, line);
    if (signal == QLatin1String("clipboard")) {
        QCOMPARE(QGuiApplication::clipboard()->text(), offered);
    } else if (signal == QLatin1String("filter")) {
        QCOMPARE(byPlaceholder(&picker, QStringLiteral("絞り込みキーワードを入力"))->text(), offered);
        QCOMPARE(resultsOf(&picker)->toPlainText(), offered);
    } else {
        QSignalSpy &spy = signal == QLatin1String("registerPatternName") ? pattern
                          : signal == QLatin1String("registerSubFolder") ? subFolder
                                                                        : searchText;
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), offered);
    }
    QCOMPARE(pattern.count() + subFolder.count() + searchText.count(), signal.startsWith(QLatin1String("register")) ? 1 : 0);
}

void TestFileNameCandidatePicker::emptyAndMissingFolders()
{
    const QString onlySubfolders = m_dir.filePath(QStringLiteral("only-subfolders"));
    QVERIFY(QDir().mkpath(onlySubfolders + QStringLiteral("/a")));
    PelmoraTest::writeFile(onlySubfolders + QStringLiteral("/a/file.ts"), "x");
    const QString full = makeFolder();

    SortRuleRepository repository;
    FileNameCandidatePickerDialog picker(&repository);
    picker.show();
    auto *folderEdit = byPlaceholder(&picker, QStringLiteral("フォルダのパス"));
    {
        ModalAnswerer answerer;
        folderEdit->setText(QStringLiteral("   "));
        QTest::keyClick(folderEdit, Qt::Key_Return);
        folderEdit->setText(full);
        QTest::keyClick(folderEdit, Qt::Key_Return);
        folderEdit->setText(full + QStringLiteral("/absent"));
        QTest::keyClick(folderEdit, Qt::Key_Return);
        QCOMPARE(answerer.boxes.size(), 2);
        QCOMPARE(answerer.boxes.at(0).text, QStringLiteral("対象フォルダを指定してください。"));
        QCOMPARE(answerer.boxes.at(1).title, QStringLiteral("読み込み"));
        QCOMPARE(answerer.boxes.at(1).text, QStringLiteral("フォルダが見つかりません。"));
    }
    QCOMPARE(picker.fileNames().size(), 6);  // the previous list stays
    QCOMPARE(repository.lastCandidateSourceFolder(), full + QStringLiteral("/absent"));  // remembered anyway
    {
        ModalAnswerer answerer;
        folderEdit->setText(onlySubfolders);
        QTest::keyClick(folderEdit, Qt::Key_Return);
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.at(0).text, QStringLiteral("ファイルが見つかりませんでした。"));
    }
    QVERIFY(picker.fileNames().isEmpty());
    QVERIFY(resultsOf(&picker)->toPlainText().isEmpty());
    QCOMPARE(statusLabel(&picker)->text(), QStringLiteral("ファイルを 0 件読み込みました。"));
}

void TestFileNameCandidatePicker::largeFolderFillsInSlices()
{
    const QString folder = m_dir.filePath(QStringLiteral("large"));
    QVERIFY(QDir().mkpath(folder));
    QStringList expected;
    for (int i = 0; i < 12001; ++i) {
        const QString name = QStringLiteral("rec %1%2.ts").arg(i % 7 == 0 ? QStringLiteral("NHK ") : QString()).arg(i, 5, 10, QLatin1Char('0'));
        QVERIFY(writeRaw(NativePath::encode(folder + QLatin1Char('/') + name)));
        expected << name;
    }
    expected.sort();
    FileNameCandidatePickerDialog picker(nullptr);
    picker.show();
    picker.loadFileNamesFromFolder(folder);
    QCOMPARE(statusLabel(&picker)->text(), QStringLiteral("ファイルを 12001 件読み込みました。"));
    QVERIFY(picker.isFilling());  // the window is back before every line is in
    // A filter typed meanwhile replaces the fill of the results.
    byPlaceholder(&picker, QStringLiteral("絞り込みキーワードを入力"))->setText(QStringLiteral("nhk"));
    QTRY_VERIFY(!picker.isFilling());
    QCOMPARE(allNamesOf(&picker)->toPlainText(), expected.join(QLatin1Char('\n')));
    const QStringList matches = FileNameCandidateListing::filter(expected, QStringLiteral("nhk"));
    QCOMPARE(matches.size(), 1715);
    QCOMPARE(resultsOf(&picker)->toPlainText(), matches.join(QLatin1Char('\n')));
    QCOMPARE(statusLabel(&picker)->text(), QStringLiteral("検索結果: 1715 件マッチしました。"));
    byPlaceholder(&picker, QStringLiteral("絞り込みキーワードを入力"))->clear();
    QTRY_VERIFY(!picker.isFilling());
    QCOMPARE(resultsOf(&picker)->document()->blockCount(), 12001);
}

void TestFileNameCandidatePicker::rememberedFolderAndSize()
{
    const QString folder = makeFolder();
    SortRuleRepository repository;
    repository.setLastCandidateSourceFolder(folder);
    {
        FileNameCandidatePickerDialog picker(&repository);
        QCOMPARE(picker.fileNames().size(), 6);  // the remembered folder is listed at once
        picker.show();
        picker.setMinimumSize(100, 100);
        picker.resize(701, 503);
        QTest::keyClick(&picker, Qt::Key_Escape);  // hidden by Escape: the size is kept all the same
        QVERIFY(!picker.isVisible());
        QCOMPARE(DialogSizeHelper::loadSavedSize("FileNameCandidatePickerDialog"), QSize(701, 503));
        picker.setInitialFilterHint(QStringLiteral("  NHK "));
        QCOMPARE(resultsOf(&picker)->toPlainText(),
                 QStringLiteral("番組 [NHK総合] 2024-01-01.ts"));
        picker.setInitialFilterHint(QStringLiteral("   "));  // an empty hint changes nothing
        QCOMPARE(byPlaceholder(&picker, QStringLiteral("絞り込みキーワードを入力"))->text(), QStringLiteral("NHK"));
    }
    // A remembered folder that has gone: one warning, empty views.
    repository.setLastCandidateSourceFolder(folder + QStringLiteral("/gone"));
    ModalAnswerer answerer;
    FileNameCandidatePickerDialog picker(&repository);
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY(picker.fileNames().isEmpty());
}

void TestFileNameCandidatePicker::layoutAudit_data()
{
    QTest::addColumn<bool>("minimum");
    QTest::newRow("default") << false;
    QTest::newRow("minimum") << true;
}

void TestFileNameCandidatePicker::layoutAudit()
{
    QFETCH(bool, minimum);
    const QString folder = makeFolder();
    const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto picker = std::make_unique<FileNameCandidatePickerDialog>(nullptr);
        picker->show();
        QCoreApplication::processEvents();
        picker->setMinimumSize(640, 420);
        picker->resize(minimum ? QSize(640, 420) : QSize(900, 600));
        picker->loadFileNamesFromFolder(folder);
        QCoreApplication::processEvents();
        return picker;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestFileNameCandidatePicker)
#include "tst_filenamecandidatepicker.moc"
