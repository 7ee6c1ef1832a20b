// The LAN stores and their records from arbitrary bytes: the device, peer
// and share readers never crash and are stable (read → write → read →
// write gives the same object), and peers.json, shares.json and the secrets
// file of any content load without a crash into registries that hold only
// complete entries.
//
// FUZZ_LAN_STORES_PART picks one reader per run ("records", "peers",
// "shares", "secrets"); unset, every input goes through all of them:
//   FUZZ_LAN_STORES_PART=peers fuzz_lan_stores -max_total_time=600 <scratch> tests/fuzz/corpus/stores
#include "app/AppDataPaths.h"
#include "lan/protocol/LanDeviceInfo.h"
#include "lan/protocol/LanPeerInfo.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareInfo.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/PeerRegistry.h"
#include "platform/MasterKeySource.h"
#include "platform/UserMasterKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
class FuzzStoresKey : public MasterKeySource
{
public:
    quint8 id() const override { return TestOnly; }
    QString name() const override { return QStringLiteral("fuzz key"); }
    bool loadKey(QByteArray *key, QString *) override
    {
        *key = QByteArray(32, '\x33');
        return true;
    }
};

QString fuzzStoresSetUp()
{
    static QTemporaryDir *dir = [] {
        // Broken inputs are logged on every load: keep the fuzzer's output readable.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        auto *d = new QTemporaryDir;
        qputenv("PELMORA_DATA_DIR", d->path().toUtf8());
        UserMasterKey::setSources({std::make_shared<FuzzStoresKey>()});
        return d;
    }();
    return LanSettings::networkDirectory();
}

bool fuzzStoresPart(const char *name)
{
    static const QByteArray chosen = qgetenv("FUZZ_LAN_STORES_PART");
    return chosen.isEmpty() || chosen == name;
}

void fuzzStoresWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (fuzzStoresPart("records") && document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonObject device = LanDeviceInfo::fromJson(object).toJson();
        if (LanDeviceInfo::fromJson(device).toJson() != device)
            abort();
        const QJsonObject peer = LanPeerInfo::fromJson(object).toJson();
        if (LanPeerInfo::fromJson(peer).toJson() != peer)
            abort();
        const QJsonObject share = LanShare::fromJson(object).toJson();
        if (LanShare::fromJson(share).toJson() != share)
            abort();
        const QJsonObject info = LanShareInfo::fromPublicJson(object).toPublicJson();
        if (LanShareInfo::fromPublicJson(info).toPublicJson() != info)
            abort();
    }

    const QString network = fuzzStoresSetUp();
    if (fuzzStoresPart("peers")) {
        fuzzStoresWrite(network + QStringLiteral("/peers.json"), bytes);
        PeerRegistry::instance()->load();
        for (const LanPeerInfo &p : PeerRegistry::instance()->peers()) {
            if (p.deviceId.isEmpty() || p.availability != LanPeerAvailability::Paired)
                abort();
        }
    }
    if (fuzzStoresPart("shares")) {
        fuzzStoresWrite(network + QStringLiteral("/shares.json"), bytes);
        LanShareRegistry::instance()->load();
        for (const LanShare &s : LanShareRegistry::instance()->shares()) {
            if (s.id.isEmpty() || s.localPath.isEmpty())
                abort();
            // Whatever a stored share names, a peer's path cannot climb out of it.
            const QString resolved = LanShareRegistry::instance()->resolvePath(s.id, QStringLiteral("../x"));
            if (!resolved.isEmpty())
                abort();
        }
    }
    if (fuzzStoresPart("secrets") && document.isObject()) {
        fuzzStoresWrite(network + QStringLiteral("/secrets.dpapi.json"), bytes);
        const QStringList keys = document.object().keys();
        for (const QString &key : keys.mid(0, 4)) {
            QByteArray secret = "untouched";
            if (LanSecretStore::loadSecret(key, &secret) && secret.isEmpty())
                abort();
            LanSecretStore::hasPersistentSecret(key);
        }
    }

    // Broken files are kept aside on every load: clear them away.
    const QStringList kept = QDir(network).entryList({QStringLiteral("*.broken-*")}, QDir::Files);
    for (const QString &name : kept)
        QFile::remove(network + QLatin1Char('/') + name);
    return 0;
}
