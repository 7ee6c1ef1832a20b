#include "TestSupport.h"

#include "LayoutAudit.h"
#include "panels/RenameDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {
// The dialog's parts, found the way a user sees them.
struct RenameDialogParts
{
    RenameDialog *dialog;
    QLineEdit *edit() const { return dialog->findChild<QLineEdit *>(); }
    QList<QLabel *> labels() const { return dialog->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly); }
    QLabel *currentName() const { return labels().at(1); }
    QLabel *error() const { return labels().at(3); }
    QPushButton *acceptButton() const
    {
        const auto buttons = dialog->findChild<QDialogButtonBox *>()->buttons();
        for (QAbstractButton *b : buttons) {
            if (dialog->findChild<QDialogButtonBox *>()->buttonRole(b) == QDialogButtonBox::AcceptRole)
                return qobject_cast<QPushButton *>(b);
        }
        return nullptr;
    }
    QPushButton *cancelButton() const
    {
        return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
    }
};

// Runs action on the modal dialog as soon as exec() has shown it.
void onModalDialog(const std::function<void(RenameDialog *)> &action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto *dialog = qobject_cast<RenameDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

QString renameExistsText()
{
    return QStringLiteral("同じ名前のファイルまたはフォルダーが既に存在します。");
}

QStringList namesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}
} // namespace

class TestRenameDialog : public QObject
{
    Q_OBJECT
private slots:
    void validation_data();
    void validation();
    void renameFieldShowsTheBaseName_data();
    void renameFieldShowsTheBaseName();
    void newItemDefaults();
    void editingHidesTheError();
    void promptsTouchNoDisk();
    void refusedWithoutDialog();
    void staticRenameReturnsThePath();
    void staticCreateFileKeepsTheDefaultExtension();
    void cancelWritesNothing();
    void layoutInBothLanguages_data();
    void layoutInBothLanguages();
    void veryLongNameStaysOnASmallScreen();
};

void TestRenameDialog::validation_data()
{
    // mode: "rename:<entry>", "newFolder", "newFile"; field: the text typed.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("error");    // empty: accepted
    QTest::addColumn<QString>("expected"); // names in the folder afterwards (comma separated)
    const QString start = QStringLiteral("Movie.ts,a.b,dot.,other.ts,新しいテキスト ドキュメント.txt,新しいフォルダー");
    QTest::newRow("1 empty") << "rename:Movie.ts" << QString() << QStringLiteral("名前を入力してください。") << start;
    QTest::newRow("1 only blanks") << "rename:Movie.ts" << QStringLiteral("   ")
                                   << QStringLiteral("名前を入力してください。") << start;
    QTest::newRow("2 blank before") << "rename:Movie.ts" << QStringLiteral(" film")
                                    << QStringLiteral("名前の前後に空白を含めることはできません。") << start;
    QTest::newRow("2 blank after") << "rename:Movie.ts" << QStringLiteral("film ")
                                   << QStringLiteral("名前の前後に空白を含めることはできません。") << start;
    QTest::newRow("3 period at the end") << "rename:Movie.ts" << QStringLiteral("film.")
                                         << QStringLiteral("名前の末尾に空白またはピリオドを使用することはできません。")
                                         << start;
    QTest::newRow("3 unchanged name ending with a dot")
        << "rename:dot." << QStringLiteral("dot.")
        << QStringLiteral("名前の末尾に空白またはピリオドを使用することはできません。") << start;
    QTest::newRow("4 colon") << "rename:Movie.ts" << QStringLiteral("a:b")
                             << QStringLiteral("使用できない文字が含まれています。") << start;
    QTest::newRow("4 tab") << "rename:Movie.ts" << QStringLiteral("a\tb")
                           << QStringLiteral("使用できない文字が含まれています。") << start;
    QTest::newRow("4 slash") << "rename:Movie.ts" << QStringLiteral("../escape")
                             << QStringLiteral("使用できない文字が含まれています。") << start;
    QTest::newRow("4 question mark") << "newFolder" << QStringLiteral("what?")
                                     << QStringLiteral("使用できない文字が含まれています。") << start;
    QTest::newRow("5 new folder exists") << "newFolder" << QStringLiteral("新しいフォルダー") << renameExistsText() << start;
    QTest::newRow("5 new file default exists") << "newFile" << QStringLiteral("新しいテキスト ドキュメント")
                                               << renameExistsText() << start;
    QTest::newRow("5 new file created with its extension")
        << "newFile" << QStringLiteral("メモ") << QString() << start + QStringLiteral(",メモ.txt");
    QTest::newRow("5 new folder created") << "newFolder" << QStringLiteral("録画") << QString()
                                          << start + QStringLiteral(",録画");
    QTest::newRow("6 onto another file") << "rename:Movie.ts" << QStringLiteral("other") << renameExistsText() << start;
    QTest::newRow("6 unchanged") << "rename:Movie.ts" << QStringLiteral("Movie") << QString() << start;
    QTest::newRow("6 letter case only")
        << "rename:Movie.ts" << QStringLiteral("movie") << QString()
        << QStringLiteral("a.b,dot.,movie.ts,other.ts,新しいテキスト ドキュメント.txt,新しいフォルダー");
    QTest::newRow("6 extension kept")
        << "rename:Movie.ts" << QStringLiteral("film") << QString()
        << QStringLiteral("a.b,dot.,film.ts,other.ts,新しいテキスト ドキュメント.txt,新しいフォルダー");
    QTest::newRow("6 typed extension comes before the kept one")
        << "rename:Movie.ts" << QStringLiteral("film.mp4") << QString()
        << QStringLiteral("a.b,dot.,film.mp4.ts,other.ts,新しいテキスト ドキュメント.txt,新しいフォルダー");
    QTest::newRow("6 folder renamed whole")
        << "rename:a.b" << QStringLiteral("c.d") << QString()
        << QStringLiteral("Movie.ts,c.d,dot.,other.ts,新しいテキスト ドキュメント.txt,新しいフォルダー");
}

void TestRenameDialog::validation()
{
    QFETCH(QString, mode);
    QFETCH(QString, field);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const char *file : {"Movie.ts", "dot.", "other.ts", "新しいテキスト ドキュメント.txt"})
        QVERIFY(PelmoraTest::writeFile(dir.filePath(QString::fromUtf8(file)), "keep"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a.b")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("新しいフォルダー")));

    RenameDialog::Mode dialogMode = RenameDialog::Rename;
    if (mode == QLatin1String("newFolder"))
        dialogMode = RenameDialog::NewFolder;
    else if (mode == QLatin1String("newFile"))
        dialogMode = RenameDialog::NewFile;
    RenameDialog dialog(dialogMode);
    if (dialogMode == RenameDialog::Rename)
        dialog.initializeRename(dir.filePath(mode.section(QLatin1Char(':'), 1)));
    else if (dialogMode == RenameDialog::NewFolder)
        dialog.initializeNewFolder(dir.path());
    else
        dialog.initializeNewFile(dir.path());
    dialog.show();
    RenameDialogParts parts{&dialog};
    parts.edit()->setText(field);
    parts.acceptButton()->click();

    if (error.isEmpty()) {
        QCOMPARE(dialog.resultText().isEmpty(), false);
        QCOMPARE(dialog.isVisible(), false);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    } else {
        QVERIFY(dialog.isVisible());
        QVERIFY(parts.error()->isVisible());
        QCOMPARE(parts.error()->text(), error);
        QVERIFY(dialog.resultText().isEmpty());
    }
    QStringList expectedNames = expected.split(QLatin1Char(','));
    expectedNames.sort();
    QCOMPARE(namesIn(dir.path()), expectedNames);
}

void TestRenameDialog::renameFieldShowsTheBaseName_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("field");
    QTest::newRow("file with extension") << QStringLiteral("movie.ts") << false << QStringLiteral("movie");
    QTest::newRow("two dots") << QStringLiteral("show.part1.ts") << false << QStringLiteral("show.part1");
    QTest::newRow("folder with dot") << QStringLiteral("a.b") << true << QStringLiteral("a.b");
    QTest::newRow("only a leading dot") << QStringLiteral(".hidden") << false << QStringLiteral(".hidden");
    QTest::newRow("trailing dot") << QStringLiteral("name.") << false << QStringLiteral("name.");
    QTest::newRow("no dot") << QStringLiteral("README") << false << QStringLiteral("README");
}

void TestRenameDialog::renameFieldShowsTheBaseName()
{
    QFETCH(QString, entry);
    QFETCH(bool, folder);
    QFETCH(QString, field);
    QTemporaryDir dir;
    if (folder)
        QVERIFY(QDir(dir.path()).mkdir(entry));
    else
        QVERIFY(PelmoraTest::writeFile(dir.filePath(entry), "x"));
    RenameDialog dialog(RenameDialog::Rename);
    dialog.initializeRename(dir.filePath(entry));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    RenameDialogParts parts{&dialog};
    QCOMPARE(parts.currentName()->text(), entry);
    QCOMPARE(parts.currentName()->toolTip(), entry);
    QCOMPARE(parts.edit()->text(), field);
    QCOMPARE(parts.edit()->selectedText(), field);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("名前の変更"));
    QCOMPARE(parts.acceptButton()->text(), QStringLiteral("変更"));

    // The name-only use edits the same way.
    RenameDialog prompt(RenameDialog::Rename);
    prompt.initializeRenameName(entry, folder);
    QCOMPARE(RenameDialogParts{&prompt}.edit()->text(), field);
}

void TestRenameDialog::newItemDefaults()
{
    QTemporaryDir dir;
    RenameDialog folder(RenameDialog::NewFolder);
    folder.initializeNewFolder(dir.path());
    folder.show();
    RenameDialogParts folderParts{&folder};
    QCOMPARE(folder.windowTitle(), QStringLiteral("新しいフォルダー"));
    QCOMPARE(folderParts.edit()->text(), QStringLiteral("新しいフォルダー"));
    QCOMPARE(folderParts.edit()->selectedText(), QStringLiteral("新しいフォルダー"));
    QCOMPARE(folderParts.acceptButton()->text(), QStringLiteral("作成"));
    QVERIFY(!folderParts.currentName()->isVisible());
    QVERIFY(!folderParts.labels().at(0)->isVisible());

    RenameDialog file(RenameDialog::NewFile);
    file.initializeNewFile(dir.path());
    file.show();
    RenameDialogParts fileParts{&file};
    QCOMPARE(file.windowTitle(), QStringLiteral("新しいファイル"));
    QCOMPARE(fileParts.edit()->text(), QStringLiteral("新しいテキスト ドキュメント"));
    QCOMPARE(fileParts.edit()->selectedText(), QStringLiteral("新しいテキスト ドキュメント"));
    QCOMPARE(fileParts.labels().at(2)->text(), QStringLiteral("新しいファイル名:"));

    // Return in the field confirms once: the file is created, not refused
    // as existing by a second confirmation.
    QTest::keyClick(fileParts.edit(), Qt::Key_Return);
    QVERIFY(!file.isVisible());
    QCOMPARE(file.resultText(), dir.filePath(QStringLiteral("新しいテキスト ドキュメント.txt")));
    QVERIFY(QFileInfo(file.resultText()).isFile());
}

void TestRenameDialog::editingHidesTheError()
{
    QTemporaryDir dir;
    RenameDialog dialog(RenameDialog::NewFolder);
    dialog.initializeNewFolder(dir.path());
    dialog.show();
    RenameDialogParts parts{&dialog};
    parts.edit()->setText(QStringLiteral("a|b"));
    parts.acceptButton()->click();
    QVERIFY(parts.error()->isVisible());
    QTest::keyClick(parts.edit(), Qt::Key_Backspace);
    QVERIFY(!parts.error()->isVisible());
    QVERIFY(parts.error()->text().isEmpty());
}

void TestRenameDialog::promptsTouchNoDisk()
{
    // A folder named like the default exists in the working folder; the
    // name-only prompts never look.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("新しいフォルダー")));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    onModalDialog([](RenameDialog *d) { RenameDialogParts{d}.acceptButton()->click(); });
    QString name;
    QVERIFY(RenameDialog::promptNewFolderName(nullptr, &name));
    QCOMPARE(name, QStringLiteral("新しいフォルダー"));

    onModalDialog([](RenameDialog *d) { RenameDialogParts{d}.edit()->setText(QStringLiteral("メモ")); RenameDialogParts{d}.acceptButton()->click(); });
    QVERIFY(RenameDialog::promptNewFileName(nullptr, &name));
    QCOMPARE(name, QStringLiteral("メモ.txt"));

    onModalDialog([](RenameDialog *d) { RenameDialogParts{d}.edit()->setText(QStringLiteral("film")); RenameDialogParts{d}.acceptButton()->click(); });
    QVERIFY(RenameDialog::promptRenameName(QStringLiteral("movie.ts"), false, nullptr, &name));
    QCOMPARE(name, QStringLiteral("film.ts"));

    onModalDialog([](RenameDialog *d) { RenameDialogParts{d}.acceptButton()->click(); });
    QVERIFY(RenameDialog::promptRenameName(QStringLiteral("movie.ts"), false, nullptr, &name));
    QCOMPARE(name, QStringLiteral("movie.ts"));

    QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("新しいフォルダー")});
}

void TestRenameDialog::refusedWithoutDialog()
{
    QString out = QStringLiteral("untouched");
    QVERIFY(!RenameDialog::renamePath(QString(), nullptr, &out));
    QVERIFY(!RenameDialog::createFolderIn(QString(), nullptr, &out));
    QVERIFY(!RenameDialog::createFileIn(QString(), nullptr, &out));
    QVERIFY(!RenameDialog::promptRenameName(QStringLiteral("   "), false, nullptr, &out));
    QCOMPARE(out, QStringLiteral("untouched"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestRenameDialog::staticRenameReturnsThePath()
{
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("movie.ts")), "x"));
    onModalDialog([](RenameDialog *d) {
        RenameDialogParts parts{d};
        QTest::keyClicks(parts.edit(), QStringLiteral("film"));
        parts.acceptButton()->click();
    });
    QString newPath;
    QVERIFY(RenameDialog::renamePath(dir.filePath(QStringLiteral("movie.ts")), nullptr, &newPath));
    QCOMPARE(newPath, dir.filePath(QStringLiteral("film.ts")));
    QVERIFY(QFileInfo::exists(newPath));

    // Unchanged: the old path comes back and nothing moves.
    onModalDialog([](RenameDialog *d) { RenameDialogParts{d}.acceptButton()->click(); });
    QVERIFY(RenameDialog::renamePath(newPath, nullptr, &newPath));
    QCOMPARE(newPath, dir.filePath(QStringLiteral("film.ts")));
}

void TestRenameDialog::staticCreateFileKeepsTheDefaultExtension()
{
    QTemporaryDir dir;
    onModalDialog([](RenameDialog *d) {
        RenameDialogParts parts{d};
        parts.edit()->setText(QStringLiteral("録画リスト"));
        parts.acceptButton()->click();
    });
    QString created;
    QVERIFY(RenameDialog::createFileIn(dir.path(), nullptr, &created));
    QCOMPARE(created, dir.filePath(QStringLiteral("録画リスト.txt")));
    QVERIFY(QFileInfo(created).isFile());

    onModalDialog([](RenameDialog *d) { RenameDialogParts{d}.acceptButton()->click(); });
    QVERIFY(RenameDialog::createFolderIn(dir.path(), nullptr, &created));
    QCOMPARE(created, dir.filePath(QStringLiteral("新しいフォルダー")));
    QVERIFY(QFileInfo(created).isDir());
}

void TestRenameDialog::cancelWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("movie.ts")), "x"));
    onModalDialog([](RenameDialog *d) {
        RenameDialogParts parts{d};
        parts.edit()->setText(QStringLiteral("film"));
        parts.cancelButton()->click();
    });
    QString out = QStringLiteral("untouched");
    QVERIFY(!RenameDialog::renamePath(dir.filePath(QStringLiteral("movie.ts")), nullptr, &out));
    QCOMPARE(out, QStringLiteral("untouched"));
    QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("movie.ts")});
}

void TestRenameDialog::layoutInBothLanguages_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withError");
    QTest::newRow("rename") << int(RenameDialog::Rename) << false;
    QTest::newRow("rename with an error") << int(RenameDialog::Rename) << true;
    QTest::newRow("new folder") << int(RenameDialog::NewFolder) << false;
    QTest::newRow("new file with an error") << int(RenameDialog::NewFile) << true;
}

void TestRenameDialog::layoutInBothLanguages()
{
    QFETCH(int, mode);
    QFETCH(bool, withError);
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("2026-12-14 ドキュメンタリー 地球の記録.ts")), "x"));
    const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        auto dialog = std::make_unique<RenameDialog>(RenameDialog::Mode(mode));
        if (mode == RenameDialog::Rename)
            dialog->initializeRename(dir.filePath(QStringLiteral("2026-12-14 ドキュメンタリー 地球の記録.ts")));
        else if (mode == RenameDialog::NewFolder)
            dialog->initializeNewFolder(dir.path());
        else
            dialog->initializeNewFile(dir.path());
        dialog->show();
        if (withError) {
            RenameDialogParts parts{dialog.get()};
            parts.edit()->setText(QStringLiteral("a:b"));
            parts.acceptButton()->click();
        }
        return dialog;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestRenameDialog::veryLongNameStaysOnASmallScreen()
{
    QTemporaryDir dir;
    // As long as a name may be: 255 bytes (85 three-byte characters).
    const QString base = QString(80, QChar(0x9332));
    const QString name = base + QStringLiteral(".ts");
    QVERIFY(PelmoraTest::writeFile(dir.filePath(name), "x"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    const QStringList problems = PelmoraTest::auditInLanguages(
        [&]() -> std::unique_ptr<QWidget> {
            auto dialog = std::make_unique<RenameDialog>(RenameDialog::Rename);
            dialog->initializeRename(dir.filePath(name));
            dialog->show();
            return dialog;
        },
        // The current name is cut at the dialog's edge by design (its tool
        // tip holds it whole); the field scrolls.
        {name, base});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    RenameDialog dialog(RenameDialog::Rename);
    dialog.initializeRename(dir.filePath(name));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY2(dialog.width() <= int(available.width() * 0.9),
             qPrintable(QStringLiteral("width %1 on a screen of %2").arg(dialog.width()).arg(available.width())));
    QVERIFY(dialog.width() >= qMin(500, int(available.width() * 0.9)));
    QVERIFY(available.contains(dialog.frameGeometry()));
    RenameDialogParts parts{&dialog};
    QVERIFY(dialog.rect().contains(parts.edit()->geometry()));
    QVERIFY(dialog.rect().contains(parts.acceptButton()->mapTo(&dialog, parts.acceptButton()->rect().bottomRight())));
    QCOMPARE(parts.currentName()->toolTip(), name);
}

PELMORA_TEST_MAIN(TestRenameDialog)
#include "tst_renamedialog.moc"
