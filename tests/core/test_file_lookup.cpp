// Looking names up away from the window's thread: results in the order of the requests, abandoning that
// waits for nothing, a bounded number of threads left waiting on a file system that does not answer.
#include "FakeWindow.h"
#include "app/FileLookup.h"

#include <doctest/doctest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A file system whose answer to a name beginning with "hang" comes only when the test lets it go; every
// other name stands for itself at once.
struct GatedFileSystem
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    TrackFiles find(const std::vector<std::string>& names)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (const std::string& name : names) {
            if (name.rfind("hang", 0) == 0) {
                ++waiting;
                changed.notify_all();
                changed.wait(lock, [this] { return open; });
                --waiting;
            }
        }
        TrackFiles files;
        files.paths = names;
        return files;
    }
    void waitForWaiting(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        REQUIRE(changed.wait_for(lock, 10s, [&] { return waiting == count; }));
    }
    int waitingNow()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }
    void letGo()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

struct Lookup
{
    std::shared_ptr<GatedFileSystem> files = std::make_shared<GatedFileSystem>();
    FakeWindow window;
    std::vector<std::string> handedBack;
    std::unique_ptr<FileLookup> lookup = std::make_unique<FileLookup>(
        [this](std::function<void()> task) { window.postToWindowThread(std::move(task)); },
        [files = files](const std::vector<std::string>& names) { return files->find(names); });

    void request(const std::string& name)
    {
        lookup->request({name}, [this](TrackFiles& found) { handedBack.push_back(found.paths.at(0)); });
    }
    // The window's loop runs until every request is handed back, 10 s at most.
    void settle()
    {
        for (int i = 0; lookup->pending() > 0 && i < 1000; ++i)
            window.runPosted(10ms);
    }
};

} // namespace

TEST_CASE(
    "results come back on the window's loop in the order of the requests, a slow one holding up the rest")
{
    Lookup l;
    l.request("hang-1");
    l.request("b");
    l.request("c");
    l.files->waitForWaiting(1);
    l.window.runPosted(50ms);
    CHECK(l.handedBack.empty());
    CHECK(l.lookup->pending() == 3);
    l.files->letGo();
    l.settle();
    CHECK(l.handedBack == std::vector<std::string>{"hang-1", "b", "c"});
}

TEST_CASE("abandoning drops what waits and leaves a hung look-up behind; later requests go on")
{
    Lookup l;
    l.request("hang-1");
    l.request("b");
    l.files->waitForWaiting(1);
    l.lookup->abandonAll();
    CHECK(l.lookup->pending() == 0);
    l.request("c");
    l.settle();
    CHECK(l.handedBack == std::vector<std::string>{"c"});
    // The abandoned look-up returns at last: its result is dropped.
    l.files->letGo();
    l.window.runPosted(100ms);
    CHECK(l.handedBack == std::vector<std::string>{"c"});
}

TEST_CASE("no more than MaxThreads threads wait on a file system that does not answer")
{
    Lookup l;
    for (int i = 0; i < FileLookup::MaxThreads; ++i) {
        l.request("hang-" + std::to_string(i));
        l.files->waitForWaiting(i + 1);
        l.lookup->abandonAll();
    }
    // Every thread waits: the next request waits for one of them, no new thread is made.
    l.request("d");
    l.window.runPosted(200ms);
    CHECK(l.files->waitingNow() == FileLookup::MaxThreads);
    CHECK(l.handedBack.empty());
    l.files->letGo();
    l.settle();
    CHECK(l.handedBack == std::vector<std::string>{"d"});
}

TEST_CASE("the lookup ends at once while a look-up hangs, and nothing is handed back after")
{
    Lookup l;
    l.request("hang-1");
    l.files->waitForWaiting(1);
    const auto started = std::chrono::steady_clock::now();
    l.lookup.reset();
    CHECK(std::chrono::steady_clock::now() - started < 1s);
    l.files->letGo();
    std::this_thread::sleep_for(50ms);
    CHECK(l.window.runPosted(50ms) == 0);
    CHECK(l.handedBack.empty());
}
