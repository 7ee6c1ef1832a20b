#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

// One command that names an entry in a folder: a new folder, a new empty
// file, or a rename within the folder. It never replaces or truncates an
// entry. Right before the one call that changes the folder it decides
// whether it is still wanted: a command withdrawn while it waited (the user
// cancelled, or the share did not answer) changes nothing, and one whose
// change was already under way when it was withdrawn is undone as soon as
// that change returns, so nothing appears later that the user was told did
// not happen. Safe to withdraw from any thread.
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
        NoAnswer,  // the share does not answer: nothing was done
        Withdrawn  // withdrawn before it changed anything
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString path;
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
    // share does not answer. `done` runs once on receiver's thread, unless
    // the receiver is gone by then.
    static std::shared_ptr<EntryCommand> start(QObject *receiver, Kind kind, const QString &path,
                                               const QString &name, std::function<void(const Result &)> done);

    // Withdraws the command: true when it changes nothing (now or later; a
    // change under way is undone), false when it has been done already.
    bool withdraw();
    // For a caller that stopped waiting for runHere() because the share did
    // not answer: withdraws the command and tells what came of it, NoAnswer
    // or, when it was done already, Done.
    Result giveUp();

private:
    enum State { Waiting, Changing, Changed, Gone };
    bool beginChange();
    // False when the command was withdrawn while its change ran: the caller
    // undoes it.
    bool endChange(bool changed);
    // A new folder, or else a new empty file.
    Result make(bool folder);
    Result rename();

    const Kind m_kind;
    const QString m_path;
    const QString m_name;
    std::atomic<int> m_state{Waiting};
    QString m_done; // where the entry is, written before m_state becomes Changed
};
