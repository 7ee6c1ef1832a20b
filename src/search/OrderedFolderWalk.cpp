#include "search/OrderedFolderWalk.h"

#include <chrono>
#include <system_error>

namespace {

enum OrderedFolderWalkState { WalkNodeWaiting = 0, WalkNodeTaken = 1, WalkNodeListed = 2 };

} // namespace

struct OrderedFolderWalk::Node
{
    explicit Node(const DirEntry &e)
        : entry(e)
    {
    }

    DirEntry entry;
    Listing listing;
    std::vector<NodePtr> children; // in listing order; written before the state turns listed
    std::atomic<int> state{WalkNodeWaiting};

    // Exactly one thread lists a folder: the one that takes it first.
    bool take()
    {
        int expected = WalkNodeWaiting;
        return state.compare_exchange_strong(expected, WalkNodeTaken);
    }
};

OrderedFolderWalk::OrderedFolderWalk(int helpers, const std::atomic<bool> &stop, ListFolder list)
    : m_helperCount(helpers > 0 ? helpers : 0)
    , m_stop(stop)
    , m_list(std::move(list))
{
}

OrderedFolderWalk::~OrderedFolderWalk()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_work.clear();
    }
    m_workReady.notify_all();
    for (std::thread &helper : m_helpers)
        helper.join();
}

void OrderedFolderWalk::listNode(const NodePtr &node, bool direct)
{
    m_list(node->entry, node->listing, direct);
    std::vector<NodePtr> children;
    children.reserve(size_t(node->listing.subfolders.size()));
    for (const DirEntry &sub : std::as_const(node->listing.subfolders))
        children.push_back(std::make_shared<Node>(sub));
    node->listing.subfolders.clear();
    const bool share = m_helperCount > 0 && !children.empty();
    {
        const std::lock_guard lock(m_mutex);
        if (share)
            m_work.insert(m_work.end(), children.begin(), children.end());
        node->children = std::move(children);
        node->state.store(WalkNodeListed, std::memory_order_release);
    }
    if (share) {
        // The helpers start with the first folder that has subfolders; a
        // search of one flat folder never starts a thread.
        if (direct && m_helpers.empty()) {
            try {
                for (int i = 0; i < m_helperCount; ++i)
                    m_helpers.emplace_back([this] { helperLoop(); });
            } catch (const std::system_error &) {
                // No thread to be had: whatever no helper takes, the caller
                // lists itself.
            }
        }
        m_workReady.notify_all();
    }
    if (!direct)
        m_nodeListed.notify_one();
}

void OrderedFolderWalk::helperLoop()
{
    for (;;) {
        NodePtr node;
        {
            std::unique_lock lock(m_mutex);
            m_workReady.wait(lock, [this] { return m_closing || !m_work.empty(); });
            if (m_closing)
                return;
            node = std::move(m_work.back());
            m_work.pop_back();
        }
        // After a stop nothing more is listed; the caller lists no further
        // folder either.
        if (m_stop.load() || !node->take())
            continue;
        listNode(node, false);
    }
}

void OrderedFolderWalk::walk(const DirEntry &root, const Deliver &deliver, const Waiting &waiting)
{
    std::vector<NodePtr> due{std::make_shared<Node>(root)};
    while (!due.empty() && !m_stop.load()) {
        const NodePtr node = std::move(due.back());
        due.pop_back();
        if (node->take()) {
            listNode(node, true);
        } else {
            std::unique_lock lock(m_mutex);
            while (node->state.load(std::memory_order_acquire) != WalkNodeListed) {
                if (m_nodeListed.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout) {
                    lock.unlock();
                    waiting(node->entry);
                    lock.lock();
                }
            }
        }
        deliver(node->entry, node->listing);
        node->listing.hits.clear();
        due.insert(due.end(), node->children.begin(), node->children.end());
        node->children.clear();
    }
    // Folders left over after a stop are dropped; a helper busy with one
    // finishes it on its own.
    const std::lock_guard lock(m_mutex);
    m_work.clear();
}
