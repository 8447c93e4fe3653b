/*
 * Keeps one entry per background thread: start first reaps threads that have finished, spawns the
 * work through the injected spawn function, and records the thread with a shared done flag. The
 * thread sets that flag after its work returns or throws. running counts entries whose flag is
 * still unset, and joinAll and the destructor join every thread that is left.
 */
#include "Tarnwick/state/BackgroundTasks.h"

#include <algorithm>
#include <system_error>

namespace tarnwick::state {

BackgroundTasks::BackgroundTasks(Spawn spawn)
    : spawn_(std::move(spawn))
{
    // An empty Spawn falls back to a plain std::thread.
    if (!spawn_)
        spawn_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

BackgroundTasks::~BackgroundTasks()
{
    joinAll();
}

bool BackgroundTasks::start(std::function<void()> work)
{
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        // Reserved before the thread exists, so that the push_back below cannot reallocate and
        // throw once a joinable thread is in hand.
        tasks_.reserve(tasks_.size() + 1);
        thread = spawn_([work = std::move(work), done] {
            try {
                work();
            } catch (...) {
                // A task's failure ends the task only; its owner hears through
                // what the task did hand back before.
            }
            done->store(true);
        });
    } catch (const std::system_error&) {
        return false; // out of threads
    }
    tasks_.push_back({std::move(thread), std::move(done)});
    return true;
}

void BackgroundTasks::joinAll()
{
    for (Task& task : tasks_)
        if (task.thread.joinable())
            task.thread.join();
    tasks_.clear();
}

size_t BackgroundTasks::running() const
{
    return size_t(std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return !t.done->load(); }));
}

void BackgroundTasks::reapFinished()
{
    std::erase_if(tasks_, [](Task& task) {
        if (!task.done->load())
            return false;
        task.thread.join();
        return true;
    });
}

} // namespace tarnwick::state
