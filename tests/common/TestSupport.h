#pragma once

// What tests use, rather than the whole QtTest module header (which drags in
// every QtCore header into each test file).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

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

// Runs this test program again as a helper child of the running test class:
// "<class> --test-helper", then the given arguments. The child inherits the sandbox environment.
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

} // namespace PelmoraTest

// Test classes register themselves; every area links its test files into one
// program whose first argument names the class to run (the file's base name,
// e.g. "tst_copyoperation"), so CTest still runs one class per entry and in
// parallel. Helper children ("<name> --test-helper ...") run `helper` with the
// arguments after that word and never start the test object.
namespace PelmoraTest {
using TestFactory = QObject *(*)();
bool registerTest(const char *sourceFile, TestFactory create, HelperFunction helper);
} // namespace PelmoraTest

#define PELMORA_TEST_CONCAT_(a, b) a##b
#define PELMORA_TEST_CONCAT(a, b) PELMORA_TEST_CONCAT_(a, b)
#define PELMORA_TEST_MAIN_WITH_HELPER(TestObject, helper)                                    \
    static const bool PELMORA_TEST_CONCAT(pelmoraTestRegistered, __LINE__) =                 \
        PelmoraTest::registerTest(__FILE__, []() -> QObject * { return new TestObject; }, helper);

#define PELMORA_TEST_MAIN(TestObject) PELMORA_TEST_MAIN_WITH_HELPER(TestObject, nullptr)
