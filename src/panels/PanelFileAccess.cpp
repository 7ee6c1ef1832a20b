#include "panels/PanelFileAccess.h"

#include "panels/FolderListing.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativeStat.h"

#include <QDir>

#include <sys/stat.h>

PanelFileAccess::PanelFileAccess(const LocalFolderModel *model)
    : m_model(model)
{
}

std::optional<PanelFileAccess::Facts> PanelFileAccess::listedFacts(const QString &path) const
{
    if (!m_model || path.isEmpty() || m_model->rootPath().isEmpty())
        return std::nullopt;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == m_model->rootPath()) {
        if (!m_model->folderListed())
            return std::nullopt;
        Facts facts;
        facts.exists = true;
        facts.directory = true;
        return facts;
    }
    const FolderEntry *row = m_model->entry(m_model->index(cleaned));
    // A file's size may still be on its way (names are listed first): then
    // it is asked like an unlisted path.
    if (!row || (!row->factsKnown && !row->directory))
        return std::nullopt;
    Facts facts;
    facts.exists = true;
    facts.directory = row->directory;
    facts.symlink = row->symlink;
    facts.size = row->directory ? 0 : row->size;
    facts.modifiedMs = row->modifiedMs;
    return facts;
}

std::optional<PanelFileAccess::Facts> PanelFileAccess::facts(const QString &path) const
{
    if (const std::optional<Facts> listed = listedFacts(path))
        return listed;
    if (path.isEmpty())
        return Facts();
    return ask<Facts>(path, [path] { return statNow(path); });
}

std::optional<bool> PanelFileAccess::exists(const QString &path) const
{
    const std::optional<Facts> known = facts(path);
    if (!known)
        return std::nullopt;
    return known->exists;
}

std::optional<bool> PanelFileAccess::isDirectory(const QString &path) const
{
    const std::optional<Facts> known = facts(path);
    if (!known)
        return std::nullopt;
    return known->exists && known->directory;
}

bool PanelFileAccess::isOnShare(const QString &path)
{
    return !ShareCallGuard::shareOf(path).isEmpty();
}

bool PanelFileAccess::answersPromptly(const QString &path)
{
    return ShareCallGuard::answersPromptly(path);
}

PanelFileAccess::Facts PanelFileAccess::statNow(const QString &path)
{
    Facts facts;
    const NativeStat own = NativeStat::query(
        path, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime | NativeStat::Access, false);
    if (!own.ok)
        return facts;
    facts.exists = true;
    facts.symlink = !own.directory && !own.regularFile && own.hasAccess && S_ISLNK(own.mode);
    facts.directory = own.directory;
    facts.size = own.directory ? 0 : own.size;
    facts.modifiedMs = own.hasModifiedTime ? own.modifiedMs : 0;
    if (facts.symlink) {
        const NativeStat target =
            NativeStat::query(path, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime, true);
        if (target.ok) {
            facts.directory = target.directory;
            facts.size = target.directory ? 0 : target.size;
        }
    }
    return facts;
}
