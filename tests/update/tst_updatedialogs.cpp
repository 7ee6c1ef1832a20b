#include "TestSupport.h"

#include "LayoutAudit.h"
#include "update/ManualUpdateDialog.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDialog.h"
#include "update/UpdateDialogChoice.h"
#include "update/UpdateManager.h"
#include "update/UpdateProgressDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

UpdateReleaseInfo dialogsRelease(bool withLauncher, const QString &packageScheme = QStringLiteral("https"))
{
    UpdateReleaseInfo release;
    release.version = QVersionNumber(1, 11, 0);
    release.tagName = QStringLiteral("v1.11.0");
    release.body = QStringLiteral("## Changes\n- Faster distribution of large recordings\n- Fixes in the LAN transfer");
    release.htmlUrl = QUrl(QStringLiteral("https://web.example.test/releases/v1.11.0"));
    release.publishedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    release.hasPackageAsset = true;
    release.packageAsset.name = UpdateConfig::windowsPackageAssetName(release.version);
    release.packageAsset.downloadUrl = QUrl(packageScheme + QStringLiteral("://dl.example.test/") + release.packageAsset.name);
    release.packageAsset.digest = QStringLiteral("sha256:") + QString(64, QLatin1Char('a'));
    release.hasLauncherAsset = withLauncher;
    if (withLauncher) {
        release.launcherAsset.name = UpdateConfig::windowsLauncherAssetName(release.version);
        release.launcherAsset.downloadUrl = QUrl(QStringLiteral("https://dl.example.test/") + release.launcherAsset.name);
    }
    return release;
}

template<typename Build>
PelmoraTest::WidgetFactory dialogsFactory(Build build)
{
    return [build]() -> std::unique_ptr<QWidget> {
        std::unique_ptr<QWidget> widget = build();
        widget->show();
        return widget;
    };
}

} // namespace

class TestUpdateDialogs : public QObject
{
    Q_OBJECT
private slots:
    void updateDialogChoices_data();
    void updateDialogChoices();
    void updateDialogTexts();
    void manualDialogStates();
    void progressValues_data();
    void progressValues();
    void progressCancel();
    void layouts_data();
    void layouts();
};

void TestUpdateDialogs::updateDialogChoices_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("result");
    QTest::newRow("auto") << "auto" << int(UpdateDialogChoice::AutoUpdate) << int(QDialog::Accepted);
    QTest::newRow("manual") << "manual" << int(UpdateDialogChoice::ManualUpdate) << int(QDialog::Accepted);
    QTest::newRow("later") << "later" << int(UpdateDialogChoice::Later) << int(QDialog::Rejected);
    QTest::newRow("skip") << "skip" << int(UpdateDialogChoice::SkipVersion) << int(QDialog::Rejected);
    QTest::newRow("closed") << "" << int(UpdateDialogChoice::None) << int(QDialog::Rejected);
}

void TestUpdateDialogs::updateDialogChoices()
{
    QFETCH(QString, button);
    QFETCH(int, choice);
    QFETCH(int, result);
    UpdateDialog dialog(dialogsRelease(true), QStringLiteral("1.10.0"), true);
    QCOMPARE(dialog.choice(), int(UpdateDialogChoice::None));
    QPushButton *target = button == QLatin1String("auto")     ? dialog.autoButton()
                          : button == QLatin1String("manual") ? dialog.manualButton()
                          : button == QLatin1String("later")  ? dialog.laterButton()
                          : button == QLatin1String("skip")   ? dialog.skipButton()
                                                              : nullptr;
    QTimer::singleShot(0, &dialog, [&dialog, target]() {
        if (target)
            target->click();
        else
            dialog.close(); // the title bar's button
    });
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(dialog.choice(), choice);
}

void TestUpdateDialogs::updateDialogTexts()
{
    UpdateReleaseInfo release = dialogsRelease(true);
    release.publishedAt = QDateTime();
    UpdateDialog dialog(release, QStringLiteral("1.10.0"), false);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新しいバージョンがあります"));
    QVERIFY(!dialog.autoButton()->isEnabled());
    QVERIFY(dialog.manualButton()->isEnabled() && dialog.laterButton()->isEnabled() && dialog.skipButton()->isEnabled());
    auto *versions = dialog.findChild<QLabel *>(QStringLiteral("UpdateDialogVersions"));
    QVERIFY(versions);
    QCOMPARE(versions->text(), QStringLiteral("現在: 1.10.0\n最新: 1.11.0\n公開日: 不明"));
    auto *notes = dialog.findChild<QPlainTextEdit *>(QStringLiteral("UpdateDialogNotes"));
    QVERIFY(notes && notes->isReadOnly());
    QVERIFY(notes->toPlainText().contains(QStringLiteral("Faster distribution")));
}

void TestUpdateDialogs::manualDialogStates()
{
    {
        ManualUpdateDialog dialog(dialogsRelease(false, QStringLiteral("http")));
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("ManualUpdateNoLauncher")));
        QVERIFY(!dialog.launcherButton()->isEnabled());
        QVERIFY(!dialog.zipButton()->isEnabled());
        QVERIFY(dialog.stepsEditor()->toPlainText().contains(UpdateConfig::programFileName()));
    }
    {
        ManualUpdateDialog dialog(dialogsRelease(true, QStringLiteral("HTTPS")));
        QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("ManualUpdateNoLauncher")));
        QVERIFY(dialog.zipButton()->isEnabled());
    }
}

void TestUpdateDialogs::progressValues_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("bytes");
    QTest::newRow("half") << Q_INT64_C(1048576) << Q_INT64_C(2097152) << 100 << 50 << "1.0 MB / 2.0 MB";
    QTest::newRow("unknown total") << Q_INT64_C(1048576) << Q_INT64_C(0) << 0 << -1 << "1.0 MB";
    QTest::newRow("more than total") << Q_INT64_C(3145728) << Q_INT64_C(2097152) << 100 << 100 << "3.0 MB / 2.0 MB";
    QTest::newRow("truncated") << Q_INT64_C(999) << Q_INT64_C(1000) << 100 << 99 << "0.0 MB / 0.0 MB";
}

void TestUpdateDialogs::progressValues()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, bytes);
    UpdateProgressDialog dialog(QStringLiteral("1.11.0"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("Pelmora 1.11.0をダウンロードしています"));
    QVERIFY(dialog.byteLabel()->text().isEmpty());
    dialog.setProgress(received, total);
    QCOMPARE(dialog.progressBar()->maximum(), maximum);
    if (value >= 0)
        QCOMPARE(dialog.progressBar()->value(), value);
    QCOMPARE(dialog.byteLabel()->text(), bytes);
}

void TestUpdateDialogs::progressCancel()
{
    UpdateProgressDialog dialog(QStringLiteral("1.11.0"));
    dialog.show();
    QSignalSpy cancel(&dialog, &UpdateProgressDialog::cancelRequested);
    dialog.cancelButton()->click();
    QCOMPARE(cancel.size(), 1);
    QVERIFY(!dialog.cancelButton()->isEnabled());
    QVERIFY(dialog.cancelButton()->isVisible());
    dialog.setCancelEnabled(false);
    QVERIFY(dialog.cancelButton()->isHidden());
    // Escape closes the window without cancelling.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(cancel.size(), 1);
}

void TestUpdateDialogs::layouts_data()
{
    QTest::addColumn<QString>("which");
    for (const char *name : {"update-auto-allowed", "update-auto-not-allowed", "manual-advanced-open",
                             "manual-without-launcher", "progress-determinate", "progress-indeterminate",
                             "failure-three-buttons", "failure-updater-manifest-refused", "failure-updater-undo-failed"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestUpdateDialogs::layouts()
{
    QFETCH(QString, which);
    PelmoraTest::WidgetFactory build;
    if (which == QLatin1String("update-auto-allowed") || which == QLatin1String("update-auto-not-allowed")) {
        const bool allowed = which == QLatin1String("update-auto-allowed");
        build = dialogsFactory([allowed]() -> std::unique_ptr<QWidget> {
            return std::make_unique<UpdateDialog>(dialogsRelease(true), QStringLiteral("1.10.0"), allowed);
        });
    } else if (which == QLatin1String("manual-advanced-open")) {
        build = [](void) -> std::unique_ptr<QWidget> {
            auto dialog = std::make_unique<ManualUpdateDialog>(dialogsRelease(true));
            dialog->show();
            dialog->advancedButton()->click();
            return dialog;
        };
    } else if (which == QLatin1String("manual-without-launcher")) {
        build = dialogsFactory([]() -> std::unique_ptr<QWidget> {
            return std::make_unique<ManualUpdateDialog>(dialogsRelease(false));
        });
    } else if (which.startsWith(QLatin1String("progress-"))) {
        const bool determinate = which == QLatin1String("progress-determinate");
        build = dialogsFactory([determinate]() -> std::unique_ptr<QWidget> {
            auto dialog = std::make_unique<UpdateProgressDialog>(QStringLiteral("1.11.0"));
            dialog->setProgress(Q_INT64_C(1048576), determinate ? Q_INT64_C(2097152) : 0);
            return dialog;
        });
    } else if (which.startsWith(QLatin1String("failure-updater-"))) {
        // What the program started again after a refused update shows.
        const int code = which.endsWith(QLatin1String("manifest-refused")) ? 3 : 6;
        build = dialogsFactory([code]() -> std::unique_ptr<QWidget> {
            return UpdateManager::createFailureBox(UpdateManager::updaterOutcomeText(code), false, nullptr);
        });
    } else {
        build = dialogsFactory([]() -> std::unique_ptr<QWidget> {
            return UpdateManager::createFailureBox(
                QCoreApplication::translate("UpdateManager",
                                            "自動更新を完了できませんでした。\n現在のPelmoraは変更されていません。"),
                true, nullptr);
        });
    }
    const QStringList problems = PelmoraTest::auditInLanguages(build, {}, {QStringLiteral("ja"), QStringLiteral("en")},
                                                              QStringLiteral("update-") + which);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestUpdateDialogs)
#include "tst_updatedialogs.moc"
