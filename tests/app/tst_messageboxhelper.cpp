#include "TestSupport.h"

#include "app/MessageBoxHelper.h"
#include "app/MessageBoxKeyFilter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

// Answers the next modal box by pressing a key on its focused widget (as a
// user would), or runs another action on it.
static void whenBoxShows(const std::function<void(QMessageBox *)> &action)
{
    QTimer::singleShot(0, qApp, [action] {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        action(box);
    });
}

static void pressOnBox(QMessageBox *box, Qt::Key key)
{
    QWidget *target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, key);
}

class TestMessageBoxHelper : public QObject
{
    Q_OBJECT
private slots:
    void questionKeys_data();
    void questionKeys();
    void saveDiscardCancelKeys_data();
    void saveDiscardCancelKeys();
    void closingSaveDiscardCancelAnswersCancel();
    void labelsAndIcon();
    void titleIsNeverCut_data();
    void titleIsNeverCut();
    void lettersIgnoredWhileTextInputHasFocus();
    void boxDestroyedWithItsFilter_data();
    void boxDestroyedWithItsFilter();
};

void TestMessageBoxHelper::questionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("Y answers Yes") << int(Qt::Key_Y) << int(QMessageBox::Yes);
    QTest::newRow("N answers No") << int(Qt::Key_N) << int(QMessageBox::No);
    QTest::newRow("Escape without Cancel answers No") << int(Qt::Key_Escape) << int(QMessageBox::No);
}

void TestMessageBoxHelper::questionKeys()
{
    QFETCH(int, key);
    QFETCH(int, expected);
    whenBoxShows([key](QMessageBox *box) {
        // S has no button here and changes nothing.
        pressOnBox(box, Qt::Key_S);
        QVERIFY(box->isVisible());
        pressOnBox(box, Qt::Key(key));
    });
    const auto answer = MessageBoxHelper::question(nullptr, QStringLiteral("題"), QStringLiteral("本文"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    QCOMPARE(int(answer), expected);
}

void TestMessageBoxHelper::saveDiscardCancelKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("S saves") << int(Qt::Key_S) << 0;
    QTest::newRow("D discards") << int(Qt::Key_D) << 1;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 2;
}

void TestMessageBoxHelper::saveDiscardCancelKeys()
{
    QFETCH(int, key);
    QFETCH(int, expected);
    whenBoxShows([key](QMessageBox *box) {
        pressOnBox(box, Qt::Key_Y); // no Yes button: nothing
        QVERIFY(box->isVisible());
        pressOnBox(box, Qt::Key(key));
    });
    QCOMPARE(MessageBoxHelper::askSaveDiscardCancel(nullptr, QStringLiteral("題"), QStringLiteral("本文")),
             expected);
}

void TestMessageBoxHelper::closingSaveDiscardCancelAnswersCancel()
{
    whenBoxShows([](QMessageBox *box) { box->close(); });
    QCOMPARE(MessageBoxHelper::askSaveDiscardCancel(nullptr, QStringLiteral("題"), QStringLiteral("本文")), 2);
}

void TestMessageBoxHelper::titleIsNeverCut_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("question");
    QTest::newRow("long English title, short text") << QStringLiteral("Merge duplicate folders") << false;
    QTest::newRow("long Japanese title, question")
        << QStringLiteral("同名フォルダの統合を確認してください（選択したすべてのフォルダ）") << true;
    QTest::newRow("short title") << QStringLiteral("題") << false;
}

void TestMessageBoxHelper::titleIsNeverCut()
{
    // A title bar shows the title beside its buttons; a box narrower than
    // that cuts it ("Merge d… folders"). Boxes of the helper are wide enough.
    QFETCH(QString, title);
    QFETCH(bool, question);
    int width = 0;
    int needed = 0;
    whenBoxShows([&](QMessageBox *box) {
        width = box->width();
        needed = MessageBoxHelper::widthForTitle(box, box->windowTitle());
        box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
    });
    if (question)
        MessageBoxHelper::question(nullptr, title, QStringLiteral("OK?"), QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No);
    else
        MessageBoxHelper::information(nullptr, title, QStringLiteral("No folders were merged."));
    QVERIFY(needed > 0);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 wide, the title needs %2").arg(width).arg(needed)));
}

void TestMessageBoxHelper::labelsAndIcon()
{
    QStringList labels;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QAbstractButton *defaultButton = nullptr;
    QAbstractButton *saveButton = nullptr;
    whenBoxShows([&](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            labels << button->text();
        icon = box->icon();
        defaultButton = box->defaultButton();
        saveButton = box->button(QMessageBox::Save);
        box->button(QMessageBox::Cancel)->click();
    });
    MessageBoxHelper::askSaveDiscardCancel(nullptr, QStringLiteral("題"), QStringLiteral("本文"));
    labels.sort();
    QStringList expected{QStringLiteral("保存 (S)"), QStringLiteral("破棄 (D)"), QStringLiteral("キャンセル (Esc)")};
    expected.sort();
    QCOMPARE(labels, expected);
    QCOMPARE(icon, QMessageBox::Warning);
    QVERIFY(saveButton);
    QCOMPARE(defaultButton, saveButton);

    whenBoxShows([&](QMessageBox *box) {
        labels = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(MessageBoxHelper::warningQuestion(nullptr, QStringLiteral("題"), QStringLiteral("本文"),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
             QMessageBox::No);
    QCOMPARE(labels, (QStringList{QStringLiteral("はい (Y)"), QStringLiteral("いいえ (N)")}));
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestMessageBoxHelper::lettersIgnoredWhileTextInputHasFocus()
{
    // A line edit in another window has the focus: the box's letter keys do
    // nothing (the box is shown without modality so the other window can be
    // active).
    QWidget other;
    auto *edit = new QLineEdit(&other);
    other.show();
    QMessageBox box(QMessageBox::Question, QStringLiteral("題"), QStringLiteral("本文"),
                    QMessageBox::Yes | QMessageBox::No);
    MessageBoxHelper::applyButtonLabels(&box);
    box.installEventFilter(new MessageBoxKeyFilter(&box));
    QSignalSpy clicked(&box, &QMessageBox::buttonClicked);
    box.show();
    other.activateWindow();
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));

    QTest::keyClick(&box, Qt::Key_Y);
    QTest::keyClick(&box, Qt::Key_N);
    QCOMPARE(clicked.count(), 0);

    // Once the box is active again, the same key answers it.
    box.activateWindow();
    QTRY_VERIFY(box.isActiveWindow());
    QTest::keyClick(&box, Qt::Key_Y);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(box.standardButton(box.clickedButton()), QMessageBox::Yes);
}

void TestMessageBoxHelper::boxDestroyedWithItsFilter_data()
{
    // The box's own teardown (hiding it, removing its children) still passes
    // events through the filter while the box is no longer a QMessageBox;
    // the filter must not touch it as one (a sanitizer build aborts here
    // when it does).
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("answer");
    QTest::newRow("never shown") << false << false;
    QTest::newRow("deleted while shown") << true << false;
    QTest::newRow("answered by a key, then deleted") << true << true;
}

void TestMessageBoxHelper::boxDestroyedWithItsFilter()
{
    QFETCH(bool, show);
    QFETCH(bool, answer);
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("題"), QStringLiteral("本文"),
                                QMessageBox::Yes | QMessageBox::No);
    MessageBoxHelper::applyButtonLabels(box);
    auto *filter = new MessageBoxKeyFilter(box);
    box->installEventFilter(filter);
    QPointer<QObject> filterAlive(filter);
    QSignalSpy clicked(box, &QMessageBox::buttonClicked);
    if (show) {
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
    }
    if (answer) {
        box->activateWindow();
        QTRY_VERIFY(box->isActiveWindow());
        pressOnBox(box, Qt::Key_N);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(box->standardButton(box->clickedButton()), QMessageBox::No);
    }
    delete box;
    QVERIFY(filterAlive.isNull());
    QCOMPARE(clicked.count(), answer ? 1 : 0);
}

PELMORA_TEST_MAIN(TestMessageBoxHelper)
#include "tst_messageboxhelper.moc"
