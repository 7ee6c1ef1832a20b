#include "panels/FilePanelNavigationController.h"

#include "panels/LocalFolderModel.h"
#include "panels/PanelFileAccess.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativeStat.h"
#include "platform/NetworkFileSystemCache.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {
// Parent folder of a cleaned absolute path by text alone, so names that are
// not valid UTF-8 keep their escaped bytes; empty for the root.
QString parentFolder(const QString &cleanAbsolute)
{
    if (cleanAbsolute == QLatin1String("/"))
        return QString();
    const qsizetype slash = cleanAbsolute.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return cleanAbsolute.left(slash);
}

bool isDriveLetterRoot(const QString &path)
{
    return path.size() == 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')
           && path.at(2) == QLatin1Char('/');
}
} // namespace

FilePanelNavigationController::FilePanelNavigationController(QObject *parent)
    : QObject(parent)
{
}

QString FilePanelNavigationController::pcHistoryToken()
{
    return QStringLiteral("::pelmora:pc");
}

bool FilePanelNavigationController::isPcViewRequest(const QString &text)
{
    if (text == pcHistoryToken())
        return true;
    return text.trimmed().compare(QLatin1String("PC"), Qt::CaseInsensitive) == 0;
}

bool FilePanelNavigationController::isDriveRootPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == QLatin1String("/"))
        return true;
    if (cleaned.size() == 3 && cleaned.at(1) == QLatin1Char(':') && cleaned.at(2) == QLatin1Char('/'))
        return true;
    if (cleaned.startsWith(QLatin1String("//"))) {
        const QString rest = cleaned.mid(2);
        return !rest.isEmpty() && !rest.contains(QLatin1Char('/'));
    }
    return false;
}

bool FilePanelNavigationController::isNetworkDrivePath(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    return NetworkFileSystemCache::isNetworkFolder(QDir::fromNativeSeparators(path));
}

QString FilePanelNavigationController::normalizeNavigablePath(const QString &path) const
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    QString candidate = QDir::cleanPath(QDir::fromNativeSeparators(trimmed));
    if (candidate.size() == 2 && candidate.at(1) == QLatin1Char(':'))
        candidate += QLatin1Char('/');

    // Only an absolute path names a folder; a relative text would depend on
    // the process's working folder.
    if (QDir::isAbsolutePath(candidate)) {
        // The kernel is asked with the byte-exact name, so folders whose
        // names are not valid UTF-8 stay reachable. On a share that does
        // not answer, the path is taken as a folder: the panel then says
        // that it does not answer, instead of the window waiting.
        // On a share whose connection is lost (its daemon ended, its
        // server gone) every call fails at once: the path is taken as a
        // folder too, so the panel says that the share's connection is lost
        // instead of calling a path it cannot check invalid.
        const QString parent = parentFolder(candidate);
        const bool onShare = !ShareCallGuard::shareOf(candidate).isEmpty();
        const std::optional<QString> folder = PanelFileAccess::ask<QString>(candidate, [candidate, parent, onShare] {
            if (NativeFileStatus::isDirectory(candidate))
                return candidate;
            if (NativeFileStatus::isFile(candidate) && !parent.isEmpty() && NativeFileStatus::isDirectory(parent))
                return parent;
            if (onShare) {
                const NativeStat failed = NativeStat::query(candidate, NativeStat::Type);
                if (!failed.ok && LocalFolderModel::isShareLostError(failed.error))
                    return candidate;
            }
            return QString();
        });
        if (!folder)
            return candidate;
        if (!folder->isEmpty())
            return *folder;
    }

    if (isDriveLetterRoot(candidate)) {
        const QFileInfoList drives = QDir::drives();
        for (const QFileInfo &drive : drives) {
            const QString root = QDir::cleanPath(drive.absoluteFilePath());
            if (root.compare(candidate, Qt::CaseInsensitive) == 0)
                return candidate;
        }
    }
    return QString();
}

void FilePanelNavigationController::setFilesystemPath(const QString &path, bool addToHistory)
{
    m_pcView = false;
    m_currentPath = path;
    if (addToHistory)
        updateHistory(path);
}

void FilePanelNavigationController::setPcView(bool addToHistory)
{
    m_pcView = true;
    m_currentPath = QString();
    if (addToHistory)
        updateHistory(pcHistoryToken());
}

void FilePanelNavigationController::updateHistory(const QString &path)
{
    if (m_historyIndex >= 0 && m_historyIndex < m_history.size() && m_history.at(m_historyIndex) == path)
        return;
    if (m_historyIndex < m_history.size() - 1)
        m_history = m_history.mid(0, m_historyIndex + 1);
    m_history.append(path);
    m_historyIndex = int(m_history.size()) - 1;
    emit historyChanged();
}

bool FilePanelNavigationController::canGoBack() const
{
    return m_historyIndex > 0;
}

bool FilePanelNavigationController::canGoForward() const
{
    return m_historyIndex >= 0 && m_historyIndex < m_history.size() - 1;
}

QString FilePanelNavigationController::takeBackPath()
{
    if (!canGoBack())
        return QString();
    --m_historyIndex;
    emit historyChanged();
    return m_history.at(m_historyIndex);
}

QString FilePanelNavigationController::takeForwardPath()
{
    if (!canGoForward())
        return QString();
    ++m_historyIndex;
    emit historyChanged();
    return m_history.at(m_historyIndex);
}

QString FilePanelNavigationController::upPath() const
{
    if (m_pcView)
        return QString();
    if (isDriveRootPath(m_currentPath))
        return pcHistoryToken();
    const QString cleaned = QDir::cleanPath(m_currentPath);
    if (!QDir::isAbsolutePath(cleaned))
        return pcHistoryToken();
    const QString parent = parentFolder(cleaned);
    if (parent.isEmpty())
        return pcHistoryToken();
    // A folder above one on a share that does not answer is taken to be there.
    const std::optional<bool> there =
        PanelFileAccess::ask<bool>(parent, [parent] { return NativeFileStatus::isDirectory(parent); });
    return there.value_or(true) ? parent : pcHistoryToken();
}
