#pragma once

#include <QByteArray>
#include <QString>

// Opens a folder below a root folder without ever following a link on the
// way, so a path checked beforehand cannot be redirected by a folder that is
// swapped for a link after the check: the swapped component is refused, not
// followed. With openat2(2) the kernel does the walk (RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS); on kernels without it, each component is opened
// with O_NOFOLLOW | O_DIRECTORY from the one before. The root itself is
// opened as named (a link at the root is the caller's decision).
//
// Callers then act on names inside the opened folder with the *at calls
// (mkdirat, openat with O_NOFOLLOW, renameat2, unlinkat, fstatat with
// AT_SYMLINK_NOFOLLOW), never on full paths.
class BeneathOpen
{
public:
    // A move-only owner of one descriptor.
    class Fd
    {
    public:
        Fd() = default;
        explicit Fd(int fd)
            : m_fd(fd)
        {
        }
        ~Fd() { reset(); }
        Fd(Fd &&other) noexcept
            : m_fd(other.release())
        {
        }
        Fd &operator=(Fd &&other) noexcept
        {
            if (this != &other) {
                reset();
                m_fd = other.release();
            }
            return *this;
        }
        Fd(const Fd &) = delete;
        Fd &operator=(const Fd &) = delete;

        int get() const { return m_fd; }
        bool isOpen() const { return m_fd >= 0; }
        int release()
        {
            const int fd = m_fd;
            m_fd = -1;
            return fd;
        }
        void reset(int fd = -1);

    private:
        int m_fd = -1;
    };

    // The folder at relative ("/"-separated names; empty: the root itself)
    // below root. Names "." and ".." and links are refused (ELOOP, EXDEV or
    // ENOTDIR in errorNumber); a missing component gives ENOENT.
    static Fd openFolder(const QString &root, const QString &relative, int *errorNumber = nullptr);
    // The same from an open folder.
    static Fd openFolderAt(int rootFd, const QString &relative, int *errorNumber = nullptr);
    // As openFolder, creating missing folders (0777 less the umask) on the
    // way, each made with mkdirat in its opened parent and then opened
    // without following links. created is set when the last one was made here.
    static Fd makeFolder(const QString &root, const QString &relative, int *errorNumber = nullptr,
                         bool *created = nullptr);

    // Whether the kernel offers openat2 (asked once).
    static bool kernelHasOpenat2();
    // Tests force the component-by-component walk (false) or the default.
    static void setUseOpenat2ForTesting(bool use);
};
