#include "TestSupport.h"

#include "LayoutAudit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A small window with a label, a line edit and a button that all fit.
std::unique_ptr<QWidget> tidyWindow()
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(QStringLiteral("名前:"), window.get()));
    layout->addWidget(new QLineEdit(QStringLiteral("録画.ts"), window.get()));
    layout->addWidget(new QPushButton(QStringLiteral("作成"), window.get()));
    window->resize(300, 150);
    return window;
}

bool mentions(const QStringList &problems, const QString &what)
{
    for (const QString &problem : problems) {
        if (problem.contains(what))
            return true;
    }
    return false;
}
} // namespace

// The shared layout check must itself catch what it promises to catch.
class TestLayoutAuditHelper : public QObject
{
    Q_OBJECT
private slots:
    void tidyWindowPasses();
    void clippedChildIsReported();
    void overlappingSiblingsAreReported();
    void textThatDoesNotFitIsReported();
    void allowListLetsElidedTextThrough();
    void blankGrabIsReported();
    void languagesAreSwitched();
};

void TestLayoutAuditHelper::tidyWindowPasses()
{
    const QStringList problems = PelmoraTest::auditInLanguages(tidyWindow);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLayoutAuditHelper::clippedChildIsReported()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    button->setGeometry(150, 10, 100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = PelmoraTest::auditLayout(&window);
    QVERIFY2(mentions(problems, QStringLiteral("clipped by its parent")), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(mentions(problems, QStringLiteral("clipped by the window")));
}

void TestLayoutAuditHelper::overlappingSiblingsAreReported()
{
    std::unique_ptr<QWidget> window = tidyWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *edit = window->findChild<QLineEdit *>();
    auto *button = window->findChild<QPushButton *>();
    button->setGeometry(edit->geometry().translated(0, edit->height() / 2));
    const QStringList problems = PelmoraTest::auditLayout(window.get());
    QVERIFY2(mentions(problems, QStringLiteral("overlap")), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLayoutAuditHelper::textThatDoesNotFitIsReported()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("とても長いラベルの文字列がここにあります"), &window);
    label->setFixedWidth(40);
    auto *button = new QPushButton(QStringLiteral("とても長いボタンの文字列"), &window);
    button->setFixedWidth(40);
    auto *edit = new QLineEdit(&window);
    edit->setPlaceholderText(QStringLiteral("パスを入力して Enter してください"));
    edit->setFixedWidth(40);
    layout->addWidget(label);
    layout->addWidget(button);
    layout->addWidget(edit);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = PelmoraTest::auditLayout(&window);
    QVERIFY2(mentions(problems, QStringLiteral("QLabel")), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(mentions(problems, QStringLiteral("QPushButton")));
    QVERIFY(mentions(problems, QStringLiteral("QLineEdit")));
}

void TestLayoutAuditHelper::allowListLetsElidedTextThrough()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("とても長いラベルの文字列がここにあります"), &window);
    label->setFixedWidth(40);
    auto *named = new QLabel(QStringLiteral("もう一つのとても長いラベル"), &window);
    named->setObjectName(QStringLiteral("ElidedLabel"));
    named->setFixedWidth(40);
    layout->addWidget(label);
    layout->addWidget(named);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = PelmoraTest::auditLayout(
        &window, {QStringLiteral("とても長いラベルの文字列がここにあります"), QStringLiteral("ElidedLabel")});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLayoutAuditHelper::blankGrabIsReported()
{
    QWidget window;
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(mentions(PelmoraTest::auditLayout(&window), QStringLiteral("blank")));
}

void TestLayoutAuditHelper::languagesAreSwitched()
{
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    QCOMPARE(QCoreApplication::translate("RenameDialog", "作成"), QStringLiteral("Create"));
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("ja")));
    QCOMPARE(QCoreApplication::translate("RenameDialog", "作成"), QStringLiteral("作成"));

    QStringList seen;
    PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
        seen << QCoreApplication::translate("RenameDialog", "作成");
        return tidyWindow();
    });
    QCOMPARE(seen, (QStringList{QStringLiteral("作成"), QStringLiteral("Create")}));
    QCOMPARE(QCoreApplication::translate("RenameDialog", "作成"), QStringLiteral("作成"));
}

PELMORA_TEST_MAIN(TestLayoutAuditHelper)
#include "tst_layoutaudit.moc"
