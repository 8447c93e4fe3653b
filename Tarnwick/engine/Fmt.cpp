/*
 * Turns byte counts, dates relative to now, running times and paths into display text. Each
 * formatter picks a unit by magnitude and divides by it: bytes takes the first decimal unit whose
 * rounded value stays under 1000, relative the largest whole unit, and duration splits seconds
 * into at most two adjacent units. The shorter overloads only fill in a default and forward: the
 * unsigned count is clamped, the unit defaults to day, and the home folder comes from the
 * platform.
 */
#include "Tarnwick/engine/Fmt.h"

#include "Tarnwick/platform/Home.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnwick::engine {

namespace Fmt {

namespace {

std::string plural(int64_t n, const char* unit)
{
    // Only exactly 1 stays singular; 0 and 2 both take the "s".
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// `value` with at most `decimals` decimals, trailing zeros dropped.
std::string trimmed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s(text);
    // Zeros are stripped only after a decimal point, so a whole "100" keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

} // namespace

std::string bytes(int64_t count)
{
    if (count == 0)
        return "Zero KB";
    const bool negative = count < 0;
    // |INT64_MIN| doesn't fit: measure the magnitude as unsigned.
    const uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    const std::string sign = negative ? "-" : "";
    if (magnitude == 1)
        return sign + "1 byte";
    if (magnitude < 1000)
        return sign + std::to_string(magnitude) + " bytes";

    struct Unit { const char* name; double scale; int decimals; };
    static constexpr std::array<Unit, 6> units{{
        {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2}}};
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        const double factor = std::pow(10.0, unit.decimals);
        // The comparison uses the rounded value, so a count that rounds up to 1000 moves on:
        // 999950 bytes gives round(999.95) = 1000 KB, then 0.99995 MB × 10 rounds to 10, shown as
        // "1 MB".
        const double shown = std::round(static_cast<double>(magnitude) / unit.scale * factor) / factor;
        // The last unit always returns, so the largest signed count reads "9.22 EB" instead of
        // running past the table.
        if (shown < 1000.0 || i + 1 == units.size())
            return sign + trimmed(shown, unit.decimals) + " " + unit.name;
    }
    return {};
}

std::string bytes(uint64_t count)
{
    constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return bytes(static_cast<int64_t>(count > max ? max : count));
}

std::string relative(const std::optional<std::chrono::system_clock::time_point>& date,
                     std::chrono::system_clock::time_point now)
{
    if (!date)
        return "\u2014";
    using namespace std::chrono;
    // Positive when the date lies after now, which gives the "in …" form.
    const int64_t delta = duration_cast<seconds>(*date - now).count();
    const int64_t magnitude = delta < 0 ? -delta : delta;
    if (magnitude < 60)
        return "now";
    struct Unit { const char* name; int64_t seconds; };
    static constexpr std::array<Unit, 6> units{{
        {"year", 365 * 86400}, {"month", 30 * 86400}, {"week", 7 * 86400}, {"day", 86400}, {"hour", 3600}, {"minute", 60}}};
    for (const Unit& unit : units) {
        if (magnitude >= unit.seconds) {
            const std::string amount = plural(magnitude / unit.seconds, unit.name);
            return delta < 0 ? amount + " ago" : "in " + amount;
        }
    }
    return "now";
}

std::string duration(int64_t seconds)
{
    return duration(seconds, DurationUnit::day);
}

std::string duration(int64_t seconds, DurationUnit largest)
{
    if (seconds < 0)
        seconds = 0;
    // Example with 90061 seconds: day gives 1 day, 1 hr, 1 min, 1 sec (shown "1 day, 1 hr"); hour
    // gives "25 hr, 1 min"; minute gives "1501 min, 1 sec".
    const int64_t days = largest == DurationUnit::day ? seconds / 86400 : 0;
    const int64_t hours = largest == DurationUnit::minute ? 0 : (seconds - days * 86400) / 3600;
    const int64_t minutes = largest == DurationUnit::minute ? seconds / 60 : seconds % 3600 / 60;
    const int64_t secs = seconds % 60;
    auto dayText = [](int64_t n) { return std::to_string(n) + (n == 1 ? " day" : " days"); };
    auto pair = [](const std::string& major, int64_t minor, const char* unit) {
        // A zero minor part is dropped, so 3600 seconds reads "1 hr".
        return minor ? major + ", " + std::to_string(minor) + " " + unit : major;
    };
    if (days > 0)
        return pair(dayText(days), hours, "hr");
    if (hours > 0)
        return pair(std::to_string(hours) + " hr", minutes, "min");
    if (minutes > 0)
        return pair(std::to_string(minutes) + " min", secs, "sec");
    return std::to_string(secs) + " sec";
}

} // namespace Fmt

std::string tildePath(const std::string& path, const std::string& home)
{
    // A home of "/" would prefix every absolute path, so it is left alone.
    if (home.empty() || home == "/" || path.compare(0, home.size(), home) != 0)
        return path;
    // The match must end at a path boundary: with home "/home/u", "/home/u2" stays unchanged.
    if (path.size() != home.size() && path[home.size()] != '/')
        return path;
    return "~" + path.substr(home.size());
}

std::string tildePath(const std::string& path)
{
    return tildePath(path, platform::homeDirectory());
}

} // namespace tarnwick::engine
