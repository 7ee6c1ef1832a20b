#pragma once

#include "search/DirEntry.h"
#include "search/SearchResult.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Walks a folder tree on the calling thread and a few helper threads, and
// hands each folder's hits to the caller in exactly the order of a walk on
// one thread with a last-in-first-out stack: a folder's own hits first, then
// the subtrees of its subfolders in the reverse of their listing order.
// Helpers list folders ahead of the caller, deepest first, which is where the
// caller goes next; the caller lists a folder itself when no helper has taken
// it yet, so with no helpers the walk is the plain sequential one.
class OrderedFolderWalk
{
public:
    struct Listing
    {
        QList<SearchResult> hits;   // in listing order
        QList<DirEntry> subfolders; // to be entered, in listing order
    };
    // Lists one folder; it runs on several threads at once. direct: the call
    // is on the caller's thread for the folder due next, so its hits may be
    // passed on at once instead of being kept in listing.hits.
    using ListFolder = std::function<void(const DirEntry &folder, Listing &listing, bool direct)>;
    // On the caller's thread, folder by folder in the walk's order.
    using Deliver = std::function<void(const DirEntry &folder, Listing &listing)>;
    // On the caller's thread, about every 50 ms while it waits for a folder.
    using Waiting = std::function<void(const DirEntry &folder)>;

    // helpers: threads besides the caller's (0: the walk stays on the caller's).
    OrderedFolderWalk(int helpers, const std::atomic<bool> &stop, ListFolder list);
    ~OrderedFolderWalk();
    OrderedFolderWalk(const OrderedFolderWalk &) = delete;
    OrderedFolderWalk &operator=(const OrderedFolderWalk &) = delete;

    // Returns once every folder under root was delivered, or at the first
    // folder due after the stop flag was set.
    void walk(const DirEntry &root, const Deliver &deliver, const Waiting &waiting);

private:
    struct Node;
    using NodePtr = std::shared_ptr<Node>;

    void listNode(const NodePtr &node, bool direct);
    void helperLoop();

    const int m_helperCount;
    const std::atomic<bool> &m_stop;
    const ListFolder m_list;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_nodeListed;
    std::vector<NodePtr> m_work; // last in, first out
    bool m_closing = false;
    std::vector<std::thread> m_helpers;
};
