#pragma once
#include <cstdint>

class QSettings;

// The two user settings the application model reads. Each read returns the
// value stored now, so a change made in the settings applies at the next use.
namespace tarnwick::state::Settings {

inline constexpr const char* largeFileMinMBKey = "largeFileMinMB";
inline constexpr const char* alertsEnabledKey = "alertsEnabled";
inline constexpr int64_t defaultLargeFileMinMB = 200;

// The large-file threshold in megabytes: 200 when absent, not an integer, or
// below 1 (a threshold of zero would list every file as large).
int64_t largeFileMinMB(const QSettings& settings);
// Whether the tick posts notifications: true when absent or not a boolean.
bool alertsEnabled(const QSettings& settings);
// Megabytes × 1,000,000, held at the largest signed 64-bit value.
int64_t megabytesToBytes(int64_t megabytes);

} // namespace tarnwick::state::Settings
