// Listing a 50,000-entry folder of a paired peer's share into a file panel,
// against `find DIR -maxdepth 1` on the same folder (goal: the panel within
// 4x find's time). The peer is the LAN tests' service-mode test peer, run as
// a child of this program with its own data folder, over 127.0.0.1. Rounds
// alternate between the panel and find; the medians and their ratio are
// printed at the end. PELMORA_BENCH_ROUNDS sets the number of rounds.

#include "lan/service/LanEngineLink.h"
#include "BenchStats.h"
#include "LanTestPeer.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBenchRemoteListingEntries = 50000;

struct BenchRemoteListingState
{
    QString folder;
    std::unique_ptr<QProcess> peer;
    QList<QJsonObject> peerLines;
    QByteArray peerBuffer;
    std::unique_ptr<FilePanel> panel;
    std::vector<double> panelSeconds;
    std::vector<double> findSeconds;
    std::vector<double> arrivalSeconds; // until the answer reaches the GUI thread
    std::chrono::steady_clock::time_point roundStart;
    QString failure;
};

BenchRemoteListingState g_benchRemoteListing;

bool benchRemoteListingWait(const std::function<bool()> &done, int timeoutMs)
{
    // Sleeps in the event loop between events, so that waiting takes no
    // core from the LAN threads; the timer only bounds the wait.
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QJsonObject benchRemoteListingPeerLine(const char *event)
{
    for (const QJsonObject &o : std::as_const(g_benchRemoteListing.peerLines))
        if (o.value(QStringLiteral("event")).toString() == QLatin1String(event))
            return o;
    return {};
}

RemoteFileModel *benchRemoteListingModel()
{
    return g_benchRemoteListing.panel->findChild<RemoteFileModel *>();
}

bool benchRemoteListingShown()
{
    RemoteFileModel *model = benchRemoteListingModel();
    return model->status() == RemoteFileModel::Ready || model->status() >= RemoteFileModel::Offline;
}

bool benchRemoteListingPrepare(const QString &root)
{
    BenchRemoteListingState &s = g_benchRemoteListing;
    s.folder = root + QStringLiteral("/big");
    if (::mkdir(s.folder.toUtf8().constData(), 0755) != 0)
        return false;
    for (int i = 0; i < kBenchRemoteListingEntries; ++i) {
        const QByteArray name = s.folder.toUtf8() + QByteArray("/rec-") + QByteArray::number(i).rightJustified(5, '0')
                                + QByteArray(".ts");
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }

    s.peer = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMORA_DATA_DIR"), root + QStringLiteral("/peer-data"));
    s.peer->setProcessEnvironment(env);
    s.peer->setProgram(QCoreApplication::applicationFilePath());
    s.peer->setArguments({QStringLiteral("--peer"), QStringLiteral("--service"), QStringLiteral("--share"),
                          QStringLiteral("Big:%1").arg(s.folder)});
    QObject::connect(s.peer.get(), &QProcess::readyReadStandardOutput, s.peer.get(), [] {
        BenchRemoteListingState &st = g_benchRemoteListing;
        st.peerBuffer += st.peer->readAllStandardOutput();
        qsizetype at = 0;
        while ((at = st.peerBuffer.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(st.peerBuffer.left(at)).object();
            st.peerBuffer.remove(0, at + 1);
            if (!o.isEmpty())
                st.peerLines << o;
        }
    });
    s.peer->start();
    if (!benchRemoteListingWait([] { return !benchRemoteListingPeerLine("ready").isEmpty(); }, 20000))
        return false;
    const quint16 peerPort = quint16(benchRemoteListingPeerLine("ready").value(QStringLiteral("port")).toInt());
    const QString peerId = benchRemoteListingPeerLine("ready").value(QStringLiteral("deviceId")).toString();

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    LanSettings::RuntimeOverrides overrides;
    overrides.port = probe.serverPort();
    probe.close();
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    if (!benchRemoteListingWait([manager] { return manager->isListening(); }, 20000))
        return false;
    bool paired = false;
    QObject::connect(manager, &LanTransferManager::pairingPrompt, manager, [manager](const LanPairingPrompt &p) {
        manager->completePairing(p.connectionId, true, true);
    });
    QObject::connect(manager, &LanTransferManager::pairingFinished, manager,
                     [&paired](bool ok, const QString &, const LanPeerInfo &) { paired = ok; });
    manager->connectAndPair(QStringLiteral("127.0.0.1"), peerPort);
    if (!benchRemoteListingWait([&paired] { return paired; }, 20000))
        return false;

    // Connected before the panel's own handler: the moment the answer
    // reaches the GUI thread, before the panel shows it.
    QObject::connect(manager, &LanTransferManager::directoryListReceived, manager, [](const LanDirectoryListResult &) {
        g_benchRemoteListing.arrivalSeconds.push_back(PelmoraBench::secondsSince(g_benchRemoteListing.roundStart));
    });
    s.panel = std::make_unique<FilePanel>();
    s.panel->resize(900, 600);
    s.panel->show();
    s.panel->setRemoteListingTimeoutForTesting(120000);
    s.panel->openLanPeer(peerId);
    if (!benchRemoteListingWait([] { return benchRemoteListingShown(); }, 20000))
        return false;
    RemoteFileModel *model = benchRemoteListingModel();
    if (model->status() != RemoteFileModel::Ready || model->rowCount() != 1)
        return false;
    QMetaObject::invokeMethod(s.panel.get(), "onItemActivated", Q_ARG(QModelIndex, model->index(0, 0)));
    if (!benchRemoteListingWait([] { return benchRemoteListingShown(); }, 120000))
        return false;
    return model->status() == RemoteFileModel::Ready && model->rowCount() == kBenchRemoteListingEntries;
}

double benchRemoteListingPanelRound()
{
    const auto start = std::chrono::steady_clock::now();
    g_benchRemoteListing.roundStart = start;
    g_benchRemoteListing.panel->refresh();
    benchRemoteListingWait([] { return benchRemoteListingShown(); }, 120000);
    return PelmoraBench::secondsSince(start);
}

double benchRemoteListingFindRound()
{
    const auto start = std::chrono::steady_clock::now();
    QProcess find;
    find.start(QStringLiteral("find"), {g_benchRemoteListing.folder, QStringLiteral("-maxdepth"), QStringLiteral("1")});
    find.waitForFinished(120000);
    benchmark::DoNotOptimize(find.readAllStandardOutput());
    return PelmoraBench::secondsSince(start);
}

// One round lists through the panel and runs find, alternately; the
// benchmark's time is the panel's.
void BM_RemoteListingIntoPanel(benchmark::State &state)
{
    BenchRemoteListingState &s = g_benchRemoteListing;
    if (!s.panel) {
        state.SkipWithError(s.failure.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        const double panelSeconds = benchRemoteListingPanelRound();
        const double findSeconds = benchRemoteListingFindRound();
        s.panelSeconds.push_back(panelSeconds);
        s.findSeconds.push_back(findSeconds);
        state.SetIterationTime(panelSeconds);
    }
    RemoteFileModel *model = benchRemoteListingModel();
    state.counters["rows"] = model->rowCount();
}

void benchRemoteListingReport()
{
    const BenchRemoteListingState &s = g_benchRemoteListing;
    if (!s.failure.isEmpty()) {
        std::printf("remote listing: not measured (%s)\n", qPrintable(s.failure));
        return;
    }
    const double panel = PelmoraBench::median(s.panelSeconds);
    const double find = PelmoraBench::median(s.findSeconds);
    std::printf("listing %d entries of a peer's share into a panel: median %.1f ms; find -maxdepth 1: median %.1f ms; "
                "ratio %.2fx (goal <= 4x) over %zu alternating rounds\n",
                kBenchRemoteListingEntries, panel * 1000.0, find * 1000.0, find > 0 ? panel / find : 0.0,
                s.panelSeconds.size());
    std::vector<double> arrivals(s.arrivalSeconds.end() - qMin<size_t>(s.arrivalSeconds.size(), s.panelSeconds.size()),
                                 s.arrivalSeconds.end());
    std::printf("of which until the answer reached the GUI thread: median %.1f ms\n",
                PelmoraBench::median(arrivals) * 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--peer") {
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return LanTestPeer::run(arguments);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("PELMORA_DATA_DIR", (root.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    LanEngineLink::install();
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    benchmark::Initialize(&argc, argv);
    if (!benchRemoteListingPrepare(root.path()))
        g_benchRemoteListing.failure = QStringLiteral("the peer, the pairing or the first listing did not come up");
    benchmark::RegisterBenchmark("BM_RemoteListingIntoPanel", BM_RemoteListingIntoPanel)
        ->UseManualTime()
        ->Iterations(PelmoraBench::rounds(5))
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchRemoteListingReport();
    g_benchRemoteListing.panel.reset();
    LanTransferManager::instance()->shutdown();
    if (g_benchRemoteListing.peer) {
        g_benchRemoteListing.peer->kill();
        g_benchRemoteListing.peer->waitForFinished(5000);
    }
    benchmark::Shutdown();
    return 0;
}
