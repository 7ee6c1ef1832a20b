#pragma once

#include "platform/ShareCallGuard.h"

#include <QString>

#include <functional>
#include <optional>

class LocalFolderModel;

// The one way a file panel's commands, menus, dialogs and drops ask the file
// system about a path while on the GUI thread. Shared by every panel command
// (clipboard, drops, deletion, navigation, menus, dialogs, archives,
// renaming): add to it rather than calling the file system from a widget.
//
// A question is answered first from what the panel's folder model already
// listed (name, kind, size, time of a row, and the shown folder itself);
// otherwise it is asked: a local path at once, a path on a share (network or
// FUSE file system) through ShareCallGuard with the GUI thread's short wait,
// and not at all while that share does not answer promptly. "No answer"
// (nullopt) then lets the caller fail at once with its usual message or hand
// the work to a thread that may wait; the window never waits on a share.
class PanelFileAccess
{
public:
    struct Facts
    {
        bool exists = false;
        bool directory = false; // a folder, or a link to one
        bool symlink = false;
        qint64 size = 0;        // of a file; 0 for folders
        qint64 modifiedMs = 0;  // 0 when unknown
    };

    // model: the panel's folder model whose listed rows answer first; may be null.
    explicit PanelFileAccess(const LocalFolderModel *model = nullptr);

    // What the model listed about the path (a row of the shown folder, or
    // the shown folder itself once it was read): no file-system call at all.
    std::optional<Facts> listedFacts(const QString &path) const;
    // Listed facts, or else asked (see the class comment); nullopt when the
    // share holding the path did not answer.
    std::optional<Facts> facts(const QString &path) const;
    std::optional<bool> exists(const QString &path) const;
    std::optional<bool> isDirectory(const QString &path) const;

    // Whether the path lies on a share; from the mount table only.
    static bool isOnShare(const QString &path);
    // A local path always; a path on a share only while the share answers
    // promptly, so a GUI-thread look-up there may be tried.
    static bool answersPromptly(const QString &path);
    // Runs fn where it may touch the path: at once for a local path, on the
    // share's thread with the GUI thread's short wait for one on a share.
    // nullopt at once when the share does not answer promptly, or when it
    // did not answer in time. fn must own (capture by value) what it uses.
    template<typename T>
    static std::optional<T> ask(const QString &path, std::function<T()> fn)
    {
        if (!answersPromptly(path))
            return std::nullopt;
        return ShareCallGuard::call<T>(path, std::move(fn));
    }

    // Facts of a path, asked of the kernel (callable from any thread, waits
    // as long as the file system does).
    static Facts statNow(const QString &path);

private:
    const LocalFolderModel *m_model = nullptr;
};
