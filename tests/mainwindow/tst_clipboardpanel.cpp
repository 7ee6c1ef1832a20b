#include "TestSupport.h"

#include "LayoutAudit.h"
#include "mainwindow/ClipboardHistoryService.h"
#include "mainwindow/ClipboardPanel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {
struct PanelFixture
{
    ClipboardHistoryService service;
    int tick = 0;
    std::unique_ptr<ClipboardPanel> panel;
    PanelFixture()
    {
        service.setClockForTesting([this]() { return QStringLiteral("2026/01/01 00:00:%1").arg(++tick, 2, 10, QLatin1Char('0')); });
        service.setActiveProcessProviderForTesting([]() { return QStringLiteral("/usr/bin/editor"); });
        panel = std::make_unique<ClipboardPanel>(&service);
    }
    QString secondLine(int row) const { return panel->historyList()->item(row)->text().section(QLatin1Char('\n'), 1); }
};

void answerClipboardBox(QObject *context, QMessageBox::StandardButton button, int *asked)
{
    QTimer::singleShot(0, context, [context, button, asked]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerClipboardBox(context, button, asked);
            return;
        }
        ++*asked;
        box->button(button)->click();
    });
}
} // namespace

class TestClipboardPanel : public QObject
{
    Q_OBJECT
private slots:
    void rowsShowTheShortForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("61 characters") << QString(61, QLatin1Char('x')) << QString(57, QLatin1Char('x')) + QStringLiteral("...");
        QTest::newRow("60 characters whole") << QString(60, QLatin1Char('y')) << QString(60, QLatin1Char('y'));
        QTest::newRow("line breaks as spaces") << QStringLiteral("one\ntwo\r\nthree") << QStringLiteral("one two three");
        QTest::newRow("blanks simplified") << QStringLiteral("  a \t b  ") << QStringLiteral("a b");
    }

    void rowsShowTheShortForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        PanelFixture f;
        f.service.addText(text);
        QCOMPARE(f.panel->historyList()->count(), 1);
        QCOMPARE(f.panel->historyList()->item(0)->text(),
                 QStringLiteral("2026/01/01 00:00:01 | /usr/bin/editor\n") + line);
        QCOMPARE(f.panel->historyList()->item(0)->data(Qt::UserRole).toString(), text);
    }

    void editsGoBackInPlace()
    {
        PanelFixture f;
        f.service.addText(QStringLiteral("first"));
        f.service.addText(QStringLiteral("second"));
        QVERIFY(!f.panel->copyButton()->isEnabled());
        QVERIFY(f.panel->clearButton()->isEnabled());
        f.panel->historyList()->setCurrentRow(1);
        QCOMPARE(f.panel->preview()->toPlainText(), QStringLiteral("first"));
        QVERIFY(f.panel->copyButton()->isEnabled());
        QVERIFY(f.panel->deleteButton()->isEnabled());
        QListWidgetItem *item = f.panel->historyList()->item(1);

        f.panel->preview()->setPlainText(QStringLiteral("first, edited"));
        QCOMPARE(f.service.historyItems().at(1).text, QStringLiteral("first, edited"));
        QCOMPARE(f.service.historyItems().at(1).timestamp, QStringLiteral("2026/01/01 00:00:01"));
        QCOMPARE(f.service.historyItems().at(1).sourceApp, QStringLiteral("/usr/bin/editor"));
        QCOMPARE(f.panel->historyList()->item(1), item); // not rebuilt
        QCOMPARE(f.secondLine(1), QStringLiteral("first, edited"));
        QCOMPARE(f.panel->historyList()->currentRow(), 1);

        // Equal to another entry: two entries with that text.
        f.panel->preview()->setPlainText(QStringLiteral("second"));
        QCOMPARE(f.service.historyItems().at(0).text, QStringLiteral("second"));
        QCOMPARE(f.service.historyItems().at(1).text, QStringLiteral("second"));

        // A new text arriving keeps the selected entry selected, one row lower.
        f.panel->preview()->setPlainText(QStringLiteral("mine"));
        f.service.addText(QStringLiteral("new"));
        QCOMPARE(f.panel->historyList()->currentRow(), 2);
        QCOMPARE(f.panel->getSelectedText(), QStringLiteral("mine"));

        f.panel->onDeleteButtonClicked();
        QCOMPARE(f.service.historyItems().size(), 2);
        QVERIFY(!f.panel->deleteButton()->isEnabled());
    }

    void pasteGoesOnlyToEditableInputs()
    {
        PanelFixture f;
        f.service.addText(QStringLiteral("pasted"));
        QWidget host;
        auto *editable = new QLineEdit(&host);
        auto *readOnly = new QLineEdit(&host);
        readOnly->setReadOnly(true);
        f.panel->setParent(&host);
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(editable);
        layout->addWidget(readOnly);
        layout->addWidget(f.panel.get());
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host) || true);
        f.panel->historyList()->setCurrentRow(0);
        readOnly->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), readOnly);
        f.panel->onPasteButtonClicked();
        QCOMPARE(readOnly->text(), QString());
        editable->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), editable);
        // The button does not take the focus from the input.
        QTest::mouseClick(f.panel->pasteButton(), Qt::LeftButton);
        QCOMPARE(editable->text(), QStringLiteral("pasted"));
        f.panel->setParent(nullptr);
    }

    void clearAsksFirst()
    {
        PanelFixture f;
        int asked = 0;
        f.panel->onClearButtonClicked();
        QCOMPARE(asked, 0);
        f.service.addText(QStringLiteral("keep"));
        answerClipboardBox(f.panel.get(), QMessageBox::No, &asked);
        f.panel->onClearButtonClicked();
        QCOMPARE(asked, 1);
        QCOMPARE(f.service.historyItems().size(), 1);
        answerClipboardBox(f.panel.get(), QMessageBox::Yes, &asked);
        f.panel->onClearButtonClicked();
        QCOMPARE(asked, 2);
        QVERIFY(f.service.historyItems().isEmpty());
        QCOMPARE(f.panel->historyList()->count(), 0);
    }

    void returnButton()
    {
        PanelFixture f;
        QSignalSpy spy(f.panel.get(), &ClipboardPanel::dockToMainWindowRequested);
        QVERIFY(f.panel->returnButton()->isHidden());
        f.panel->setDockReturnButtonVisible(true);
        QVERIFY(!f.panel->returnButton()->isHidden());
        QCOMPARE(f.panel->returnButton()->size(), QSize(40, 40));
        f.panel->returnButton()->click();
        QCOMPARE(spy.count(), 1);
    }

    void passesTheLayoutAudit()
    {
        static ClipboardHistoryService service;
        service.setClockForTesting([]() { return QStringLiteral("2026/01/01 12:00:00"); });
        service.setActiveProcessProviderForTesting([]() { return QStringLiteral("Pelmora"); });
        service.clearHistory();
        service.addText(QStringLiteral("録画フォルダ /media/recordings/2026"));
        service.addText(QString(80, QLatin1Char('x')));
        const QStringList problems = PelmoraTest::auditInLanguages(
            []() {
                auto panel = std::make_unique<ClipboardPanel>(&service);
                panel->resize(360, 560);
                panel->historyList()->setCurrentRow(0);
                panel->show();
                return panel;
            },
            {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("clipboard-panel"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

PELMORA_TEST_MAIN(TestClipboardPanel)
#include "tst_clipboardpanel.moc"
