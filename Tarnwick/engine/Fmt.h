#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The display rules every text in the system follows.
namespace tarnwick::engine::Fmt {

// A byte count in decimal file style: "Zero KB", "1 byte", "999 bytes",
// "12 KB", "1.5 MB", "2.25 GB" (KB whole, MB one decimal, GB and above two,
// trailing zeros dropped).
std::string bytes(int64_t count);
// An unsigned count above the largest signed 64-bit value shows as that value.
std::string bytes(uint64_t count);

// A date relative to `now` in full units: "now" within a minute, else
// "5 minutes ago" / "in 2 days" by the largest whole unit; "—" when absent.
std::string relative(const std::optional<std::chrono::system_clock::time_point>& date,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A running time in abbreviated units: "45 sec", "5 min, 3 sec", "2 hr, 10 min", "3 days, 4 hr".
std::string duration(int64_t seconds);

// The same with the largest unit fixed by the caller, and the next smaller
// one after it: minute → "60 min", hour → "24 hr, 5 min", day as above.
enum class DurationUnit { minute, hour, day };
std::string duration(int64_t seconds, DurationUnit largest);

} // namespace tarnwick::engine::Fmt

namespace tarnwick::engine {

// `path` with the home folder's path shown as "~", when the home path is
// followed by "/" or ends the path; any other path unchanged. The home folder
// is read from the platform at each call.
std::string tildePath(const std::string& path);
std::string tildePath(const std::string& path, const std::string& home);

} // namespace tarnwick::engine
