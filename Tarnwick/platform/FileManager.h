#pragma once
#include <QDBusConnection>

#include <functional>
#include <memory>
#include <string>

namespace tarnwick::platform {

// Shows files in the desktop's file manager. The views reveal through this
// interface so that tests can take a fake. Main thread only.
class FileManager {
public:
    virtual ~FileManager() = default;

    // Opens a file-manager window with exactly `path` selected. Nothing is
    // reported back: a path that no longer exists is handed over all the same,
    // and a desktop without a file manager is no error.
    virtual void reveal(const std::string& path) = 0;
};

// The folder that holds `path` ("/" for a path directly under "/"); trailing
// slashes of `path` are ignored. A relative path without a slash gives ".".
std::string parentFolder(const std::string& path);

// `path` (raw bytes, absolute) as a "file://" URI, every byte outside the
// URI's unreserved set and "/" percent-encoded, so that a name that isn't
// UTF-8 still names its file.
std::string fileUri(const std::string& path);

// Reveals through org.freedesktop.FileManager1.ShowItems on `bus`, without
// waiting on the main thread. When the bus is not connected or the call fails
// (no file manager registered or activatable), `openFolder` is called with
// the parent folder of the path instead.
std::unique_ptr<FileManager> makeDesktopFileManager(QDBusConnection bus,
                                                    std::function<void(const std::string& folder)> openFolder);

// The session bus, and "xdg-open <parent folder>" started detached as the
// fall-back (the path is an argument, never shell text).
std::unique_ptr<FileManager> makeDesktopFileManager();

} // namespace tarnwick::platform
