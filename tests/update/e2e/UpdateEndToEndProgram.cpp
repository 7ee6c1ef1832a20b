// Runs as "pelmora" from a temporary program folder in the end-to-end update
// test: checks against the test's HTTPS server (values set here, in code),
// answers the update question with "更新", prints every other message box as
// "BOX:<text>" and closes it, and ends when the update manager quits (after
// the hand-off) or after a failure box.
//   arguments: <api base> <CA certificate PEM file>
#include "update/UpdateManager.h"
#include "update/UpdateProgressDialog.h"
#include "update/UpdateSettings.h"
#include "update/UpdateTestOverride.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 2;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(arguments.at(2));
    QSslConfiguration::setDefaultConfiguration(tls);
    UpdateTestOverride values;
    values.apiBase = arguments.at(1);
    values.webBase = arguments.at(1) + QStringLiteral("/web");
    values.owner = QStringLiteral("octocat");
    UpdateTestOverride::install(values);
    UpdateSettings::setPreferredAction(UpdatePreferredAction::PreferAuto);

    QPointer<QWidget> last;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&last]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == last || !box->isVisible())
            return;
        last = box;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == QStringLiteral("更新")) {
                QTimer::singleShot(0, button, &QAbstractButton::click);
                return;
            }
        }
        std::printf("BOX:%s\n", box->text().replace(QLatin1Char('\n'), QLatin1Char('|')).toUtf8().constData());
        std::fflush(stdout);
        QTimer::singleShot(0, box, &QDialog::reject);
        QTimer::singleShot(50, qApp, &QCoreApplication::quit);
    });
    presser.start(20);
    QTimer::singleShot(90000, qApp, []() { QCoreApplication::exit(3); });
    QTimer::singleShot(0, qApp, []() { UpdateManager::instance()->checkNow(nullptr); });
    const int code = app.exec();
    std::printf("EXIT:%d\n", code);
    return code;
}
