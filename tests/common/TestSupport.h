#pragma once

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>

// Shared set-up of every test program.
//
// prepareSandbox() runs before the application object exists: it points HOME,
// the XDG folders, PELMORA_DATA_DIR and the native per-user settings at a
// private temporary folder, so no test ever reads or writes a real user's
// files, and switches QStandardPaths to test mode.
namespace PelmoraTest {

QString prepareSandbox();
QString sandboxRoot();

// A fresh, empty folder inside the sandbox that becomes PELMORA_DATA_DIR.
QString useFreshDataRoot(const QString &name);

// Path of the built pelmora executable.
QString pelmoraExecutable();

// Runs this test program again as a helper child: argv[1] "--test-helper",
// then the given arguments. The child inherits the sandbox environment.
struct HelperResult
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QByteArray standardOutput;
    QByteArray standardError;
    bool started = false;
};
HelperResult runHelper(const QStringList &arguments, int timeoutMs = 60000,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
QProcess *startHelper(const QStringList &arguments, QObject *parent = nullptr);

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

using HelperFunction = int (*)(const QStringList &arguments);
int dispatch(int argc, char **argv, HelperFunction helper, const std::function<int()> &runTests);

} // namespace PelmoraTest

// main() of a test program. Helper children ("--test-helper") run `helper`
// with the arguments after that word and never start the test object.
#define PELMORA_TEST_MAIN_WITH_HELPER(TestObject, helper)                                    \
    int main(int argc, char **argv)                                                          \
    {                                                                                        \
        PelmoraTest::prepareSandbox();                                                       \
        return PelmoraTest::dispatch(argc, argv, helper, [&]() {                             \
            QApplication app(argc, argv);                                                    \
            QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));                 \
            QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));                \
            TestObject tc;                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                       \
            return QTest::qExec(&tc, argc, argv);                                            \
        });                                                                                  \
    }

#define PELMORA_TEST_MAIN(TestObject) PELMORA_TEST_MAIN_WITH_HELPER(TestObject, nullptr)
