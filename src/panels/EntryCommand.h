#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// One command that names an entry in a folder: a new folder, a new empty
// file, or a rename within the folder. It never replaces or truncates an
// entry. Right before the one call that changes the folder it decides
// whether it is still wanted: a command withdrawn while it waited (the user
// cancelled, or the share did not answer) changes nothing, then or later.
// A rename may try several calls in turn (renameat2 with RENAME_NOREPLACE,
// a hard link, a plain rename); the decision is made again before each, and
// a call that changed nothing lets the command be withdrawn again. One
// withdrawn once its change was sent is undone when that change returns,
// but only what it made and only while that is unchanged: a new file while
// it is still the same file and empty, a new folder while it is empty, a
// rename by a rename that cannot replace anything. Otherwise the entry is
// left as it is, and the result says where it is and why, naming every
// name it has. Safe to withdraw from any thread.
class EntryCommand
{
public:
    enum class Kind { NewFolder, NewFile, Rename };
    enum class Outcome {
        Done,      // made or renamed; path says where it is now
        Taken,     // an entry of the new name exists
        Missing,   // the entry to rename is gone
        Refused,   // the name cannot name an entry of this folder
        Failed,    // the file system refused
        Lost,      // the connection to the share is lost (ENOTCONN, EIO…):
                   // nothing was done
        NoAnswer,  // the share does not answer: nothing was done
        Withdrawn, // withdrawn before it changed anything
        Undone,    // withdrawn while its change was under way: undone again
        Kept,      // withdrawn while its change was under way, and the change
                   // stands: path is where the entry is now, kept says why
        Pending    // the share stopped answering after the change was sent:
                   // what came of it is told once the share answers
    };
    // Why a change that was withdrawn while under way was not undone.
    enum class Kept {
        None,
        Written,      // the new file is no longer empty
        NotTheSame,   // the new name holds another entry than the one made
        NotEmpty,     // the new folder has entries
        NameTaken,    // the old name holds another entry now
        NoSafeRename, // the share offers no rename that cannot replace
        Failed,       // the file system refused the undo
        BothNames     // a link fallback left the entry under both names,
                      // path (the new) and formerPath (the old)
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString path;
        Kept kept = Kept::None;
        QString formerPath; // a rename kept: the name the entry had before
    };

    // `path`: the folder to make the entry in, or the entry to rename.
    EntryCommand(Kind kind, const QString &path, const QString &name);
    EntryCommand(const EntryCommand &) = delete;
    EntryCommand &operator=(const EntryCommand &) = delete;

    // Runs the command on this thread, now; on a share it waits as long as
    // the share's calls take.
    Result runHere();

    // Runs the command off the calling thread, on the thread of the share
    // that holds the folder: it waits there as long as the share's calls
    // keep returning, and fails with NoAnswer (having done nothing) once the
    // share does not answer before the change was sent, or tells Pending
    // when it was sent already, and what came of it once the share answers.
    // `done` runs on the receiver's thread, once, or twice after a Pending,
    // unless the receiver is gone by then.
    static std::shared_ptr<EntryCommand> start(QObject *receiver, Kind kind, const QString &path,
                                               const QString &name, std::function<void(const Result &)> done);

    // Withdraws the command: true when it changes nothing (now or later; a
    // change under way is undone as far as that is safe, and the result
    // tells whether it was), false when it has been done already.
    bool withdraw();
    // Whether a call that changes the folder is under way or has changed
    // it: from then on a withdrawal can only undo the change. A call that
    // returns having changed nothing makes this false again.
    bool wasSent() const { return m_sent.load(); }
    // Whether the change under way can be undone without risk once it
    // returns; false for a plain rename on a share without RENAME_NOREPLACE
    // and links that can be trusted, which a Cancel no longer stops.
    bool sentUndoable() const { return m_undoable.load(); }
    // Whether the call under way tries a way the share has not yet shown it
    // offers (RENAME_NOREPLACE, or a link, on the share's first rename): it
    // changes the share only if the share offers that way, and most shares
    // that do not refuse it without changing anything.
    bool sentTrying() const { return m_trying.load(); }
    // For a caller that stopped waiting for runHere() because the share did
    // not answer: withdraws the command and tells what came of it, NoAnswer,
    // Done when it was done already, or Pending when its change was sent
    // and has not returned (its result then goes to the late receiver).
    Result giveUp();

private:
    enum State { Waiting, Changing, Changed, Gone };
    // `undoable`: whether the change this call may make can be undone
    // without risk; `trying`: whether the share may not offer the call.
    bool beginChange(bool undoable, bool trying = false);
    // False when the command was withdrawn while its change ran: the caller
    // undoes it.
    bool endChange(bool changed);
    // A new folder, or else a new empty file.
    Result make(bool folder);
    Result rename();
    // The rename once a hard link gave the entry its new name beside the
    // old one.
    Result afterLink(const QString &source, const QString &target);
    Result plainRename(const QString &source, const QString &target);
    // A call that failed with err, told by what it means.
    Result failedOn(int err) const;
    // Hands the result on: to the caller of runHere(), or, when that caller
    // was told Pending meanwhile, to the late receiver.
    Result finish(const Result &result);

    const Kind m_kind;
    const QString m_path;
    const QString m_name;
    const QString m_share; // the share that holds m_path; empty on a local disk
    std::atomic<int> m_state{Waiting};
    std::atomic_bool m_sent{false};
    std::atomic_bool m_undoable{true};
    std::atomic_bool m_trying{false};
    QString m_done; // where the entry is, written before m_state becomes Changed
    std::mutex m_endMutex;
    bool m_ended = false;        // runHere() has its result
    Result m_endResult;          // ... which is this
    bool m_pendingTold = false;  // a caller that gave up was told Pending
    std::function<void(const Result &)> m_late; // set before the command runs
};
