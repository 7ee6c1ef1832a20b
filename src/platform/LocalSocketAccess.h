#pragma once

#include <QString>
#include <QtGlobal>

// Unix-domain sockets that only the current user can use.
//
// A socket lives in the user's runtime folder ($XDG_RUNTIME_DIR), which must
// be an absolute folder owned by this user with no access for anyone else;
// the socket file itself is mode 0600. Both ends also check the other's
// user id from the kernel (SO_PEERCRED) before they exchange a byte.
class LocalSocketAccess
{
public:
    // Full path of a socket named fileName in the runtime folder, or empty
    // when there is no usable runtime folder or the path does not fit a
    // socket address.
    static QString runtimeSocketPath(const QString &fileName);

    enum class ListenResult { Listening, InUse, Failed };
    // Identity of a socket file (device and inode), so that only the file
    // this process bound is ever removed.
    struct FileId
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool valid = false;
    };
    // Binds and listens at path, mode 0600. An existing file there is removed
    // only when it is a socket of this user that nobody answers on (left by
    // a crashed instance); a live socket gives InUse, anything else Failed.
    // On Listening, *descriptor is the listening socket (non-blocking) and *fileId the
    // socket file's identity.
    static ListenResult listenOwnerOnly(const QString &path, qintptr *descriptor, FileId *fileId,
                                        QString *error = nullptr);
    // Removes path when it is still the socket file this process bound, so
    // a successor's socket is never removed.
    static void removeOwnSocket(const QString &path, const FileId &fileId);

    // True when the process at the other end of the connected socket runs
    // under this process's user id.
    static bool peerIsCurrentUser(qintptr descriptor);
    // User id of the peer, or -1 when the kernel does not say.
    static qint64 peerUid(qintptr descriptor);

    // Test seam for machines where a test cannot start a process under
    // another account: the uid that counts as "this user" (-1 restores the
    // real one). Never set in the program.
    static void setCurrentUidForTesting(qint64 uid);
};
