#pragma once

#include "playlist/TrackFiles.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Looks names from the desktop up on the file system away from the window's thread: a folder on a network
// share may take seconds to list, and a name on a hung mount never answers. Requests are looked up one after
// the other, and each result is handed back on the window's thread, through the function the window gives
// for that, in the order of the requests.
//
// Abandoning (and the end of the lookup) throws away what has not been handed back yet and waits for
// nothing: a thread still waiting on the file system is left to return whenever it does, and its result is
// dropped. At most MaxThreads such threads exist; while all of them wait, new requests wait for one.
class FileLookup
{
public:
    static constexpr int MaxThreads = 4;

    using Post = std::function<void(std::function<void()>)>;
    using Find = std::function<TrackFiles(const std::vector<std::string>&)>;
    using Done = std::function<void(TrackFiles&)>;

    // post runs a task on the window's thread and may be called from any thread; find is what a look-up
    // does.
    explicit FileLookup(Post post, Find find = TrackFiles::find);
    ~FileLookup();
    FileLookup(const FileLookup&) = delete;
    FileLookup& operator=(const FileLookup&) = delete;

    // Looks the names up; done gets the result on the window's thread.
    void request(std::vector<std::string> names, Done done);
    // Drops every request not handed back yet: their `done` is never called.
    void abandonAll();
    // Requests not handed back yet.
    int pending() const { return m_pending; }

private:
    struct Shared;
    void startThread();
    static void work(std::shared_ptr<Shared> shared, unsigned generation);
    static void handBack(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    int m_pending = 0;
};
