#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include <QMessageBox>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A helper child that never ends is killed at its limit, but not before it
// has said what it waited on: the child names the modal box it waits in,
// and the parent lists the child's processes (a program it started too) and
// where their threads wait. A hang in a share test then names its cause.
namespace {

// The child's limit: long enough for a loaded machine to start it and show
// the box well before 90 % of it, when the child tells.
constexpr int HungHelperLimitMs = 30000;
constexpr auto HungHelperBoxText = "a box that nobody answers";

QString hungHelperScenario()
{
    // A program of its own below it, ended with it.
    const pid_t parent = ::getpid();
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::execlp("sleep", "sleep", "600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    std::printf("started a sleeper, pid %d\n", int(sleeper));
    QMessageBox box(QMessageBox::Warning, u"Pelmora test"_s, QString::fromLatin1(HungHelperBoxText));
    box.exec();
    return u"the box was answered"_s;
}

int hungHelper(const QStringList &)
{
    return PelmoraTest::runInPrivateMountNamespace("hung-helper", hungHelperScenario, 3);
}

} // namespace

class TestHungHelperReport : public QObject
{
    Q_OBJECT
private slots:
    void childPastItsLimitSaysWhatItWaitedOn()
    {
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({}, HungHelperLimitMs);
        QVERIFY(result.started);
        if (result.exitStatus == QProcess::NormalExit && result.exitCode == 3)
            QSKIP(result.standardOutput.constData());
        QVERIFY2(result.timedOut, result.standardOutput.constData());
        const QString said = QString::fromLocal8Bit(result.standardOutput);
        // Its own words, written before it was killed.
        QVERIFY2(said.contains(u"started a sleeper"_s), qPrintable(said));
        QVERIFY2(said.contains(u"still running after"_s) && said.contains(u"a modal QMessageBox \"Pelmora test\""_s)
                     && said.contains(QString::fromLatin1(HungHelperBoxText)),
                 qPrintable(said));
        // The parent's: the child and the program below it, with where its
        // threads wait.
        const QString &report = result.hangReport;
        QVERIFY2(report.startsWith(u"process "_s), qPrintable(report));
        QVERIFY2(report.contains(u"  process "_s) && report.contains(u"sleep 600"_s), qPrintable(report));
        QVERIFY2(report.contains(u"thread "_s) && report.contains(u"waits in"_s), qPrintable(report));
        QVERIFY2(report.contains(u"stacks of process"_s), qPrintable(report));
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestHungHelperReport, hungHelper)
#include "tst_hunghelperreport.moc"
