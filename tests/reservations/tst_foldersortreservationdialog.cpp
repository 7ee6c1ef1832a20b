#include "TestSupport.h"
#include "LayoutAudit.h"

#include "app/AppSettingsStore.h"
#include "dialogs/FolderSortReservationDialog.h"
#include "lan/ui/DestinationEndpointWidget.h"
#include "reservations/TransferPreferences.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

class TestFolderSortReservationDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void construction_data();
    void construction();
    void operationAvailability_data();
    void operationAvailability();
    void usableAgainKeepsCheck();
    void validation_data();
    void validation();
    void conflictPolicyStoredOnlyOnOk();
    void displayLabelNative();
    void sourceLabel();
    void layout();
};

namespace {

// Answers the next information box: records its text and closes it.
class BoxCatcher : public QObject
{
public:
    QString text;
    int seen = 0;

    void arm()
    {
        auto *timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible()) {
                    text = box->text();
                    ++seen;
                    box->done(QMessageBox::Ok);
                    timer->deleteLater();
                    return;
                }
            }
        });
        timer->start();
    }
};

QRadioButton *radio(QWidget &dialog, const QString &text)
{
    for (QRadioButton *r : dialog.findChildren<QRadioButton *>())
        if (r->text() == text)
            return r;
    return nullptr;
}

void tickRuleSet(QWidget &dialog, const QString &name)
{
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("SortRuleSetList"));
    QVERIFY(list);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(name))
            list->item(i)->setCheckState(Qt::Checked);
}

FileEndpointId lanDest(const QString &share = QStringLiteral("rec"))
{
    return FileEndpointId::lan(QStringLiteral("peer1"), share, QStringLiteral("tv"));
}

} // namespace

void TestFolderSortReservationDialog::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("foldersortdialog"));
    AppSettingsStore::reload();
    SortRuleRepository repository;
    SortRuleSet set;
    set.id = QStringLiteral("set-a");
    set.name = QStringLiteral("ドラマ");
    QVERIFY(repository.upsert(set));
}

void TestFolderSortReservationDialog::construction_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("expectedPath");
    QTest::newRow("local text") << QStringLiteral("/srv/tv") << QStringLiteral("/srv/tv");
    QTest::newRow("lan text ignored") << QStringLiteral("lan:peer1:rec:tv") << QString();
    QTest::newRow("blank") << QStringLiteral("   ") << QString();
}

void TestFolderSortReservationDialog::construction()
{
    QFETCH(QString, initial);
    QFETCH(QString, expectedPath);
    FolderSortReservationDialog dialog(3, initial, TransferOperation::Move);
    QCOMPARE(dialog.objectName(), QStringLiteral("FolderSortReservationDialog"));
    QCOMPARE(dialog.destinationEndpoint().path, expectedPath);
    QVERIFY(dialog.destinationEndpoint().isLocal());
    QCOMPARE(dialog.operation(), TransferOperation::Move);
    bool summaryFound = false;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        summaryFound = summaryFound || label->text() == QStringLiteral("対象ファイル: 3 件");
    QVERIFY(summaryFound);
}

void TestFolderSortReservationDialog::operationAvailability_data()
{
    QTest::addColumn<FileEndpointId>("destination");
    QTest::addColumn<bool>("moveAllowed");
    QTest::addColumn<TransferOperation>("initialOp");
    QTest::addColumn<bool>("copyEnabled");
    QTest::addColumn<bool>("moveEnabled");
    QTest::addColumn<TransferOperation>("expectedOp");
    QTest::newRow("no destination yet") << FileEndpointId() << true << TransferOperation::Copy << true << true
                                        << TransferOperation::Copy;
    QTest::newRow("lan without share") << lanDest(QString()) << true << TransferOperation::Move << false << false
                                       << TransferOperation::Move;
    QTest::newRow("source without move") << FileEndpointId::local(QStringLiteral("/srv/x")) << false
                                         << TransferOperation::Move << true << false << TransferOperation::Copy;
    QTest::newRow("lan share") << lanDest() << true << TransferOperation::Move << true << true << TransferOperation::Move;
}

void TestFolderSortReservationDialog::operationAvailability()
{
    QFETCH(FileEndpointId, destination);
    QFETCH(bool, moveAllowed);
    QFETCH(TransferOperation, initialOp);
    QFETCH(bool, copyEnabled);
    QFETCH(bool, moveEnabled);
    QFETCH(TransferOperation, expectedOp);
    FolderSortReservationDialog dialog(1, QString(), initialOp);
    dialog.setSourceEndpoint(FileEndpointId::local(QStringLiteral("/in")), moveAllowed, QString());
    if (destination.isLan())
        dialog.findChild<DestinationEndpointWidget *>()->setDestination(destination);
    dialog.setInitialDestination(destination);
    QCOMPARE(radio(dialog, QStringLiteral("コピー"))->isEnabled(), copyEnabled);
    QCOMPARE(radio(dialog, QStringLiteral("移動"))->isEnabled(), moveEnabled);
    QCOMPARE(dialog.operation(), expectedOp);
}

void TestFolderSortReservationDialog::usableAgainKeepsCheck()
{
    FolderSortReservationDialog dialog(1, QString(), TransferOperation::Copy);
    auto *widget = dialog.findChild<DestinationEndpointWidget *>();
    dialog.setInitialDestination(lanDest(QString()));
    widget->setDestination(lanDest(QString()));
    dialog.setInitialDestination(FileEndpointId());
    QVERIFY(!radio(dialog, QStringLiteral("コピー"))->isEnabled());
    widget->setDestination(FileEndpointId::local(QStringLiteral("/srv/x")));
    emit widget->destinationChanged();
    QVERIFY(radio(dialog, QStringLiteral("コピー"))->isEnabled());
    QVERIFY(radio(dialog, QStringLiteral("移動"))->isEnabled());
    QCOMPARE(dialog.operation(), TransferOperation::Copy);
}

void TestFolderSortReservationDialog::validation_data()
{
    QTest::addColumn<FileEndpointId>("source");
    QTest::addColumn<FileEndpointId>("destination");
    QTest::addColumn<QString>("tick");
    QTest::addColumn<QString>("expectedRefusal");
    const FileEndpointId local = FileEndpointId::local(QStringLiteral("/in"));
    const FileEndpointId lanSource = FileEndpointId::lan(QStringLiteral("peer2"), QStringLiteral("s"), QStringLiteral("in"));
    QTest::newRow("no destination") << local << FileEndpointId() << QString()
                                    << QStringLiteral("転送先フォルダを指定してください。");
    QTest::newRow("lan without share") << local << lanDest(QString()) << QString()
                                       << QStringLiteral("転送先フォルダを指定してください。");
    QTest::newRow("local to local without rules") << local << FileEndpointId::local(QStringLiteral("/out")) << QString()
                                                  << QString();
    QTest::newRow("lan destination without rules")
        << local << lanDest() << QString() << QStringLiteral("振り分けルールを1つ以上選んでください。相手PCの設定は使いません。");
    QTest::newRow("lan source without rules")
        << lanSource << FileEndpointId::local(QStringLiteral("/out")) << QString()
        << QStringLiteral("振り分けルールを1つ以上選んでください。相手PCの設定は使いません。");
    QTest::newRow("lan destination with rule") << local << lanDest() << QStringLiteral("ドラマ") << QString();
}

void TestFolderSortReservationDialog::validation()
{
    QFETCH(FileEndpointId, source);
    QFETCH(FileEndpointId, destination);
    QFETCH(QString, tick);
    QFETCH(QString, expectedRefusal);
    FolderSortReservationDialog dialog(1, QString(), TransferOperation::Copy);
    dialog.setSourceEndpoint(source, source.isLocal(), QString());
    if (destination.isLan())
        dialog.findChild<DestinationEndpointWidget *>()->setDestination(destination);
    else
        dialog.setInitialDestination(destination);
    if (!tick.isEmpty())
        tickRuleSet(dialog, tick);
    BoxCatcher catcher;
    catcher.arm();
    const bool accepted = dialog.tryAccept();
    QCOMPARE(accepted, expectedRefusal.isEmpty());
    QCOMPARE(catcher.text, expectedRefusal);
}

void TestFolderSortReservationDialog::conflictPolicyStoredOnlyOnOk()
{
    persistLastTransferConflictPolicy(TransferConflictPolicy::Overwrite);
    {
        FolderSortReservationDialog dialog(1, QStringLiteral("/out"), TransferOperation::Copy);
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("conflictCombo"));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("overwrite"));
        combo->setCurrentIndex(combo->findData(QStringLiteral("autoRename")));
        dialog.reject();
    }
    QCOMPARE(loadLastOrDefaultTransferConflictPolicy(), TransferConflictPolicy::Overwrite);

    FolderSortReservationDialog dialog(1, QStringLiteral("/out"), TransferOperation::Copy);
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("conflictCombo"));
    combo->setCurrentIndex(combo->findData(QStringLiteral("autoRename")));
    QCOMPARE(dialog.conflictPolicy(), TransferConflictPolicy::AutoRename);
    QVERIFY(dialog.tryAccept());
    QCOMPARE(loadLastOrDefaultTransferConflictPolicy(), TransferConflictPolicy::AutoRename);

    // A refusal stores nothing either.
    combo->setCurrentIndex(combo->findData(QStringLiteral("skip")));
    dialog.findChild<QLineEdit *>()->clear();
    BoxCatcher catcher;
    catcher.arm();
    QVERIFY(!dialog.tryAccept());
    QCOMPARE(loadLastOrDefaultTransferConflictPolicy(), TransferConflictPolicy::AutoRename);
}

void TestFolderSortReservationDialog::displayLabelNative()
{
    FolderSortReservationDialog dialog(1, QStringLiteral("/srv/tv/drama"), TransferOperation::Copy);
    QCOMPARE(dialog.destinationDisplayLabel(), QStringLiteral("このPC / /srv/tv/drama"));
}

void TestFolderSortReservationDialog::sourceLabel()
{
    FolderSortReservationDialog dialog(1, QString(), TransferOperation::Copy);
    dialog.show();
    QLabel *found = nullptr;
    dialog.setSourceEndpoint(FileEndpointId::local(QStringLiteral("/in")), true, QStringLiteral("このPC / /in"));
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("転送元: このPC / /in"))
            found = label;
    QVERIFY(found);
    QVERIFY(found->isVisible());
    dialog.setSourceEndpoint(FileEndpointId::local(QStringLiteral("/in")), true, QStringLiteral("  "));
    QVERIFY(!found->isVisible());
}

void TestFolderSortReservationDialog::layout()
{
    const QStringList problems = PelmoraTest::auditInLanguages(
        [] {
            auto dialog = std::make_unique<FolderSortReservationDialog>(12, QStringLiteral("/srv/tv"),
                                                                        TransferOperation::Copy);
            dialog->setSourceEndpoint(FileEndpointId::local(QStringLiteral("/in")), true, QStringLiteral("このPC / /in"));
            return dialog;
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("folder-sort-reservation"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const QStringList atMinimum = PelmoraTest::auditInLanguages(
        [] {
            auto dialog = std::make_unique<FolderSortReservationDialog>(12, QStringLiteral("/srv/tv"),
                                                                        TransferOperation::Copy);
            dialog->resize(dialog->minimumSize());
            return dialog;
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("folder-sort-reservation-min"));
    QVERIFY2(atMinimum.isEmpty(), qPrintable(atMinimum.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestFolderSortReservationDialog)
#include "tst_foldersortreservationdialog.moc"
