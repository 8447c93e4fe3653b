#include "support/HungMount.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

namespace tarnwick::test {

bool ownMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountHungFuse(const std::string& point)
{
    // Held open and never read: the mount hangs. Left open on purpose.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
    return ::mount("tarnwick-test", point.c_str(), "fuse.hung", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

bool looksBlock(const std::string& point)
{
    // The looking thread may never come back: it owns what it uses.
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    std::thread([answered, point] {
        struct stat st {};
        ::stat(point.c_str(), &st);
        *answered = true;
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return !*answered;
}

} // namespace tarnwick::test
