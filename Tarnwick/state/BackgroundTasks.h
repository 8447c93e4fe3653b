#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tarnwick::state {

// Threads of the application model's background work. Each task runs on a
// thread of its own; nothing it throws escapes it. The owner joins every
// task before it goes (joinAll, or the destructor), so no thread outlives it.
// Owned and called by one thread.
class BackgroundTasks {
public:
    // Makes the thread of a task; throws std::system_error when it can't
    // (as std::thread does). Tests inject a failing one.
    using Spawn = std::function<std::thread(std::function<void()> body)>;

    explicit BackgroundTasks(Spawn spawn = {});
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // False when no thread could be had: `work` then never runs, and the
    // caller finishes what it began at once.
    [[nodiscard]] bool start(std::function<void()> work);
    // Waits for every task to end.
    void joinAll();
    // Tasks not yet ended.
    size_t running() const;

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished();

    Spawn spawn_;
    std::vector<Task> tasks_;
};

} // namespace tarnwick::state
