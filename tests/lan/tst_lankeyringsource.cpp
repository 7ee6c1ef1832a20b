#include "TestSupport.h"

#include "lan/protocol/LanCrypto.h"
#include "platform/FileMasterKeySource.h"
#include "platform/SecretServiceMasterKeySource.h"
#include "platform/UserMasterKey.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <memory>

namespace {
// The Secret structure of the Secret Service API, as the fake sees it.
struct FakeKeyringSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
} // namespace

Q_DECLARE_METATYPE(FakeKeyringSecret)

namespace {
QDBusArgument &operator<<(QDBusArgument &argument, const FakeKeyringSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FakeKeyringSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

const QString kFakeCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kFakeItem = QStringLiteral("/org/freedesktop/secrets/collection/login/1");

// What the fake keyring holds; shared by its three objects.
struct FakeKeyringState
{
    QMutex mutex;
    bool locked = false;
    bool hasItem = false;
    QByteArray value;
    QMap<QString, QString> attributes;
    int created = 0;
};

// A minimal Secret Service: one default collection with at most one item.
class FakeSecretService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")
public:
    explicit FakeSecretService(FakeKeyringState *state)
        : m_state(state)
    {
    }
public slots:
    // Two results (output, session), so the reply is sent by hand.
    void OpenSession(const QString &algorithm, const QDBusVariant &input)
    {
        Q_UNUSED(input);
        const QDBusObjectPath session(algorithm == QLatin1String("plain") ? "/org/freedesktop/secrets/session/1"
                                                                          : "/");
        setDelayedReply(true);
        connection().send(message().createReply(
            {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(session)}));
    }
    QDBusObjectPath ReadAlias(const QString &name)
    {
        return QDBusObjectPath(name == QLatin1String("default") ? kFakeCollection : QStringLiteral("/"));
    }

private:
    FakeKeyringState *m_state;
};

class FakeSecretCollection : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Collection")
    Q_PROPERTY(bool Locked READ locked)
public:
    explicit FakeSecretCollection(FakeKeyringState *state)
        : m_state(state)
    {
    }
    bool locked() const
    {
        QMutexLocker locker(&m_state->mutex);
        return m_state->locked;
    }
public slots:
    QList<QDBusObjectPath> SearchItems(const QMap<QString, QString> &attributes)
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->hasItem && m_state->attributes == attributes)
            return {QDBusObjectPath(kFakeItem)};
        return {};
    }
    void CreateItem(const QVariantMap &properties, const FakeKeyringSecret &secret, bool replace)
    {
        Q_UNUSED(replace);
        QMutexLocker locker(&m_state->mutex);
        setDelayedReply(true);
        connection().send(message().createReply(
            {QVariant::fromValue(QDBusObjectPath(kFakeItem)), QVariant::fromValue(QDBusObjectPath("/"))}));
        m_state->attributes = qdbus_cast<QMap<QString, QString>>(
            properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
        m_state->value = secret.value;
        m_state->hasItem = true;
        ++m_state->created;
    }

private:
    FakeKeyringState *m_state;
};

class FakeSecretItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Item")
public:
    explicit FakeSecretItem(FakeKeyringState *state)
        : m_state(state)
    {
    }
public slots:
    FakeKeyringSecret GetSecret(const QDBusObjectPath &session)
    {
        QMutexLocker locker(&m_state->mutex);
        FakeKeyringSecret secret;
        secret.session = session;
        secret.value = m_state->value;
        secret.contentType = QStringLiteral("application/octet-stream");
        return secret;
    }

private:
    FakeKeyringState *m_state;
};

class TestLanKeyringSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void unavailableWithoutBusOrService();
    void createsAndReadsTheKey();
    void lockedCollectionIsNotUsed();
    void wrongSizedItemIsRefused();
    void keyringFirstThenKeyFile();

private:
    void startFakeService();

    QProcess m_bus;
    QString m_address;
    QThread m_serviceThread;
    FakeKeyringState m_state;
    std::unique_ptr<FakeSecretService> m_service;
    std::unique_ptr<FakeSecretCollection> m_collection;
    std::unique_ptr<FakeSecretItem> m_item;
    bool m_serviceRunning = false;
};

} // namespace

void TestLanKeyringSource::initTestCase()
{
    qDBusRegisterMetaType<FakeKeyringSecret>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // A private session bus: never the user's keyring.
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(10000))
        QSKIP("dbus-daemon is not available");
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    m_address = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    m_serviceThread.start();
}

void TestLanKeyringSource::init()
{
    QMutexLocker locker(&m_state.mutex);
    m_state.locked = false;
    m_state.hasItem = false;
    m_state.value.clear();
    m_state.attributes.clear();
    m_state.created = 0;
}

void TestLanKeyringSource::cleanup()
{
    UserMasterKey::resetToDefaultSources();
}

void TestLanKeyringSource::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-secrets"));
    m_serviceThread.quit();
    m_serviceThread.wait();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(10000);
    }
}

void TestLanKeyringSource::startFakeService()
{
    if (m_serviceRunning)
        return;
    m_service = std::make_unique<FakeSecretService>(&m_state);
    m_collection = std::make_unique<FakeSecretCollection>(&m_state);
    m_item = std::make_unique<FakeSecretItem>(&m_state);
    // The client blocks on its calls, so the fake answers from a thread of its own.
    for (QObject *object : {static_cast<QObject *>(m_service.get()), static_cast<QObject *>(m_collection.get()),
                            static_cast<QObject *>(m_item.get())})
        object->moveToThread(&m_serviceThread);
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-secrets"));
    QVERIFY(connection.isConnected());
    const auto options = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/secrets"), m_service.get(), options));
    QVERIFY(connection.registerObject(kFakeCollection, m_collection.get(), options));
    QVERIFY(connection.registerObject(kFakeItem, m_item.get(), options));
    QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
    m_serviceRunning = true;
}

void TestLanKeyringSource::unavailableWithoutBusOrService()
{
    QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    QByteArray key = "keep";
    QString error;
    QVERIFY(!SecretServiceMasterKeySource().loadKey(&key, &error));
    QCOMPARE(error, QStringLiteral("no session bus"));
    if (!m_serviceRunning) {
        QVERIFY(!SecretServiceMasterKeySource(m_address).loadKey(&key, &error));
        QCOMPARE(error, QStringLiteral("no Secret Service running"));
    }
    QVERIFY(!SecretServiceMasterKeySource(QStringLiteral("unix:path=/nonexistent/bus")).loadKey(&key, &error));
    QCOMPARE(key, QByteArray("keep"));
}

void TestLanKeyringSource::createsAndReadsTheKey()
{
    startFakeService();
    QByteArray key;
    QString error;
    QVERIFY2(SecretServiceMasterKeySource(m_address).loadKey(&key, &error), qPrintable(error));
    QCOMPARE(key.size(), 32);
    {
        QMutexLocker locker(&m_state.mutex);
        QCOMPARE(m_state.created, 1);
        QCOMPARE(m_state.value, key);
        QCOMPARE(m_state.attributes.value(QStringLiteral("application")), QStringLiteral("pelmora"));
    }
    QByteArray again;
    QVERIFY2(SecretServiceMasterKeySource(m_address).loadKey(&again, &error), qPrintable(error));
    QCOMPARE(again, key);
    QMutexLocker locker(&m_state.mutex);
    QCOMPARE(m_state.created, 1);
}

void TestLanKeyringSource::lockedCollectionIsNotUsed()
{
    startFakeService();
    {
        QMutexLocker locker(&m_state.mutex);
        m_state.locked = true;
    }
    QByteArray key = "keep";
    QString error;
    QVERIFY(!SecretServiceMasterKeySource(m_address).loadKey(&key, &error));
    QCOMPARE(error, QStringLiteral("default collection is locked"));
    QCOMPARE(key, QByteArray("keep"));
    QMutexLocker locker(&m_state.mutex);
    QCOMPARE(m_state.created, 0);
}

void TestLanKeyringSource::wrongSizedItemIsRefused()
{
    startFakeService();
    {
        QMutexLocker locker(&m_state.mutex);
        m_state.hasItem = true;
        m_state.value = QByteArray(16, 'w');
        m_state.attributes = {{QStringLiteral("application"), QStringLiteral("pelmora")},
                              {QStringLiteral("pelmora-key"), QStringLiteral("lan-master")}};
    }
    QByteArray key = "keep";
    QString error;
    QVERIFY(!SecretServiceMasterKeySource(m_address).loadKey(&key, &error));
    QCOMPARE(key, QByteArray("keep"));
    QVERIFY(!error.contains(QLatin1String("wwww")));
}

void TestLanKeyringSource::keyringFirstThenKeyFile()
{
    startFakeService();
    QTemporaryDir dir;
    UserMasterKey::setSources({std::make_shared<SecretServiceMasterKeySource>(m_address),
                               std::make_shared<FileMasterKeySource>(dir.path())});
    QTest::ignoreMessage(QtInfoMsg, "LAN secrets at rest are protected with the desktop keyring");
    QByteArray blob;
    QVERIFY(LanCrypto::protectData("paired secret", &blob));
    QCOMPARE(quint8(blob.at(1)), quint8(MasterKeySource::Keyring));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/lan-master.key")));
    QByteArray plain;
    QVERIFY(LanCrypto::unprotectData(blob, &plain));
    QCOMPARE(plain, QByteArray("paired secret"));

    // Locked keyring in a later run: the key file is used for new secrets,
    // and the keyring's blob cannot be opened until it is unlocked.
    {
        QMutexLocker locker(&m_state.mutex);
        m_state.locked = true;
    }
    UserMasterKey::setSources({std::make_shared<SecretServiceMasterKeySource>(m_address),
                               std::make_shared<FileMasterKeySource>(dir.path())});
    QTest::ignoreMessage(QtInfoMsg, "LAN secrets at rest are protected with the key file");
    QByteArray fileBlob;
    QVERIFY(LanCrypto::protectData("other", &fileBlob));
    QCOMPARE(quint8(fileBlob.at(1)), quint8(MasterKeySource::File));
    QByteArray out = "keep";
    QVERIFY(!LanCrypto::unprotectData(blob, &out));
    QCOMPARE(out, QByteArray("keep"));
    {
        QMutexLocker locker(&m_state.mutex);
        m_state.locked = false;
    }
    QVERIFY(LanCrypto::unprotectData(blob, &out));
    QCOMPARE(out, QByteArray("paired secret"));
}

PELMORA_TEST_MAIN(TestLanKeyringSource)
#include "tst_lankeyringsource.moc"
