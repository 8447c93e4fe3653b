#pragma once
#include <string>

namespace tarnwick::engine {

// How an item is removed. The case order is the index used in hashing.
struct CleanAction {
    enum class Case : int { trash = 0, simctlDeleteDevice = 1, simctlDeleteRuntime = 2, emptyTrash = 3 };

    Case kind = Case::emptyTrash;
    // trash: the file's path (file URL); simctlDeleteDevice: the device udid;
    // simctlDeleteRuntime: the runtime id; emptyTrash: empty.
    std::string payload;

    static CleanAction trash(std::string path) { return {Case::trash, std::move(path)}; }
    static CleanAction simctlDeleteDevice(std::string udid) { return {Case::simctlDeleteDevice, std::move(udid)}; }
    static CleanAction simctlDeleteRuntime(std::string id) { return {Case::simctlDeleteRuntime, std::move(id)}; }
    static CleanAction emptyTrash() { return {Case::emptyTrash, {}}; }

    friend bool operator==(const CleanAction&, const CleanAction&) = default;
};

} // namespace tarnwick::engine

template <>
struct std::hash<tarnwick::engine::CleanAction> {
    size_t operator()(const tarnwick::engine::CleanAction& a) const noexcept;
};
