#pragma once
#include <array>
#include <optional>

namespace tarnwick::engine {

// Risk of removing an item or quitting a process, ordered safe < caution < risky.
enum class Safety : int { safe = 0, caution = 1, risky = 2 };

inline constexpr std::array<Safety, 3> allSafeties{Safety::safe, Safety::caution, Safety::risky};

// Only 0, 1 and 2 make a safety.
constexpr std::optional<Safety> safetyFromValue(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<Safety>(value);
}

constexpr int safetyValue(Safety s) { return static_cast<int>(s); }

} // namespace tarnwick::engine
