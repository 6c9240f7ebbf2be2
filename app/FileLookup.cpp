#include "app/FileLookup.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

struct FileLookup::Shared
{
    struct Request
    {
        std::vector<std::string> names;
        Done done;
    };
    struct Result
    {
        TrackFiles files;
        Done done;
    };

    std::mutex mutex;
    Post post; // empty once the lookup has ended: nothing is handed back any more
    Find find;
    std::deque<Request> waiting; // not taken by a thread yet, in order
    std::deque<Result> found;    // looked up, not handed back yet, in order
    // Abandoning starts a new generation; a thread of an older one drops what it finds.
    unsigned generation = 0;
    int threads = 0;           // alive, each with at most one request
    bool takerRunning = false; // a thread of this generation takes the waiting requests one by one
};

FileLookup::FileLookup(Post post, Find find) : m_shared(std::make_shared<Shared>())
{
    m_shared->post = std::move(post);
    m_shared->find = std::move(find);
}

FileLookup::~FileLookup()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->post = nullptr;
    ++m_shared->generation;
    m_shared->waiting.clear();
    m_shared->found.clear();
}

void FileLookup::request(std::vector<std::string> names, Done done)
{
    ++m_pending;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Called only while this lookup exists: handing back ends with it.
        m_shared->waiting.push_back({std::move(names), [this, done = std::move(done)](TrackFiles& files) {
                                         --m_pending;
                                         done(files);
                                     }});
    }
    startThread();
}

void FileLookup::abandonAll()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    ++m_shared->generation;
    m_shared->takerRunning = false;
    m_shared->waiting.clear();
    m_shared->found.clear();
    m_pending = 0;
}

void FileLookup::startThread()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    if (m_shared->takerRunning || m_shared->waiting.empty() || m_shared->threads >= MaxThreads)
        return; // the thread taking requests, or the first older one to return, takes this one too
    ++m_shared->threads;
    m_shared->takerRunning = true;
    const unsigned generation = m_shared->generation;
    lock.unlock();
    try {
        std::thread(work, m_shared, generation).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: the requests wait for the next request, or an older thread, to take them.
        lock.lock();
        --m_shared->threads;
        if (m_shared->generation == generation)
            m_shared->takerRunning = false;
    }
}

void FileLookup::work(std::shared_ptr<Shared> shared, unsigned generation)
{
    Shared& s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (generation != s.generation) {
            // Abandoned while it waited on the file system: it takes the requests made since, if no other
            // thread does.
            if (s.takerRunning || s.waiting.empty())
                break;
            generation = s.generation;
            s.takerRunning = true;
        }
        if (s.waiting.empty()) {
            s.takerRunning = false;
            break;
        }
        Shared::Request request = std::move(s.waiting.front());
        s.waiting.pop_front();
        lock.unlock();
        TrackFiles files = s.find(request.names);
        lock.lock();
        if (generation == s.generation && s.post) {
            s.found.push_back({std::move(files), std::move(request.done)});
            s.post([shared] { handBack(shared); });
        }
    }
    --s.threads;
}

void FileLookup::handBack(const std::shared_ptr<Shared>& shared)
{
    for (;;) {
        Shared::Result result;
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->found.empty() || !shared->post)
                return;
            result = std::move(shared->found.front());
            shared->found.pop_front();
        }
        result.done(result.files);
    }
}
