#include "platform/SecretServiceMasterKeySource.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace {
const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
constexpr int kSecretServiceTimeoutMs = 5000;

// The Secret structure (oayays): session, parameters, value, content type.
struct SecretServiceSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
} // namespace

Q_DECLARE_METATYPE(SecretServiceSecret)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const SecretServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using SecretServiceAttributes = QMap<QString, QString>;

void registerSecretServiceTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<SecretServiceAttributes>();
        return true;
    }();
    Q_UNUSED(registered);
}

SecretServiceAttributes secretServiceKeyAttributes()
{
    return {{QStringLiteral("application"), QStringLiteral("pelmora")},
            {QStringLiteral("pelmora-key"), QStringLiteral("lan-master")}};
}

// One private connection per use, closed again by the destructor.
class SecretServiceBus
{
public:
    explicit SecretServiceBus(const QString &address)
        : m_name(QStringLiteral("pelmora-secret-service-%1").arg(counter().fetchAndAddRelaxed(1)))
        , m_connection(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~SecretServiceBus() { QDBusConnection::disconnectFromBus(m_name); }
    QDBusConnection &connection() { return m_connection; }

    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kSecretsService, path, interface, method);
        message.setArguments(arguments);
        // Never let the service start anything interactive on our behalf.
        message.setInteractiveAuthorizationAllowed(false);
        message.setAutoStartService(false);
        return m_connection.call(message, QDBus::Block, kSecretServiceTimeoutMs);
    }

private:
    static QAtomicInt &counter()
    {
        static QAtomicInt value;
        return value;
    }
    QString m_name;
    QDBusConnection m_connection;
};

bool secretServiceFailed(const QDBusMessage &reply, const char *what, QString *error)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return false;
    *error = QStringLiteral("%1: %2").arg(QLatin1String(what), reply.errorName());
    return true;
}

QList<QDBusObjectPath> secretServiceSearch(SecretServiceBus &bus, const QString &collection, QString *error)
{
    const QDBusMessage reply = bus.call(collection, kCollectionInterface, QStringLiteral("SearchItems"),
                                        {QVariant::fromValue(secretServiceKeyAttributes())});
    if (secretServiceFailed(reply, "SearchItems", error) || reply.arguments().isEmpty())
        return {};
    QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
    // Two creators racing may leave two items; everyone takes the same one.
    std::sort(items.begin(), items.end(),
              [](const QDBusObjectPath &a, const QDBusObjectPath &b) { return a.path() < b.path(); });
    return items;
}
} // namespace

SecretServiceMasterKeySource::SecretServiceMasterKeySource(const QString &busAddress)
    : m_address(busAddress)
{
}

QString SecretServiceMasterKeySource::name() const
{
    return QStringLiteral("desktop keyring");
}

bool SecretServiceMasterKeySource::loadKey(QByteArray *key, QString *error)
{
    QString localError;
    if (!error)
        error = &localError;
    if (!key)
        return false;
    const QString address = m_address.isEmpty() ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : m_address;
    if (address.isEmpty()) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    registerSecretServiceTypes();
    SecretServiceBus bus(address);
    if (!bus.connection().isConnected()) {
        *error = QStringLiteral("session bus not reachable");
        return false;
    }
    QDBusConnectionInterface *busInterface = bus.connection().interface();
    if (!busInterface || !busInterface->isServiceRegistered(kSecretsService).value()) {
        *error = QStringLiteral("no Secret Service running");
        return false;
    }

    QDBusMessage reply = bus.call(kSecretsPath, kServiceInterface, QStringLiteral("OpenSession"),
                                  {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (secretServiceFailed(reply, "OpenSession", error) || reply.arguments().size() < 2)
        return false;
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));

    reply = bus.call(kSecretsPath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (secretServiceFailed(reply, "ReadAlias", error) || reply.arguments().isEmpty())
        return false;
    const QString collection = qdbus_cast<QDBusObjectPath>(reply.arguments().first()).path();
    if (collection.isEmpty() || collection == QLatin1String("/")) {
        *error = QStringLiteral("no default collection");
        return false;
    }
    reply = bus.call(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {kCollectionInterface, QStringLiteral("Locked")});
    if (secretServiceFailed(reply, "Locked", error) || reply.arguments().isEmpty())
        return false;
    if (qdbus_cast<QDBusVariant>(reply.arguments().first()).variant().toBool()) {
        *error = QStringLiteral("default collection is locked");
        return false;
    }

    QList<QDBusObjectPath> items = secretServiceSearch(bus, collection, error);
    if (!error->isEmpty())
        return false;
    if (items.isEmpty()) {
        SecretServiceSecret secret;
        secret.session = session;
        secret.value.resize(KeySize);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(secret.value.data()), KeySize) != 1) {
            *error = QStringLiteral("no random bytes for a new key");
            return false;
        }
        secret.contentType = QStringLiteral("application/octet-stream");
        QVariantMap properties;
        properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("Pelmora LAN key"));
        properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                          QVariant::fromValue(secretServiceKeyAttributes()));
        reply = bus.call(collection, kCollectionInterface, QStringLiteral("CreateItem"),
                         {properties, QVariant::fromValue(secret), false});
        OPENSSL_cleanse(secret.value.data(), size_t(secret.value.size()));
        if (secretServiceFailed(reply, "CreateItem", error) || reply.arguments().size() < 2)
            return false;
        if (qdbus_cast<QDBusObjectPath>(reply.arguments().at(1)).path() != QLatin1String("/")) {
            *error = QStringLiteral("creating the key would need a prompt");
            return false;
        }
        items = secretServiceSearch(bus, collection, error);
        if (items.isEmpty()) {
            if (error->isEmpty())
                *error = QStringLiteral("created key not found");
            return false;
        }
    }

    reply = bus.call(items.first().path(), kItemInterface, QStringLiteral("GetSecret"),
                     {QVariant::fromValue(session)});
    bus.call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"));
    if (secretServiceFailed(reply, "GetSecret", error) || reply.arguments().isEmpty())
        return false;
    SecretServiceSecret secret = qdbus_cast<SecretServiceSecret>(reply.arguments().first());
    if (secret.value.size() != KeySize) {
        OPENSSL_cleanse(secret.value.data(), size_t(secret.value.size()));
        *error = QStringLiteral("stored key has the wrong size");
        return false;
    }
    *key = secret.value;
    OPENSSL_cleanse(secret.value.data(), size_t(secret.value.size()));
    return true;
}
