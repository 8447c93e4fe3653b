#pragma once
#include <memory>

#include <QString>

class QSettings;

namespace tarnwick::platform {

// The file that holds the user's settings: $XDG_CONFIG_HOME (or ~/.config),
// then the organization's and the application's names, as Qt's native format
// names it on Linux ("Unknown Organization" when none is set).
QString userSettingsPath();

// The user's settings in that file. Opening a settings file reads it whole and
// at once, so a FIFO in its place would block the program at start-up forever
// and a link to a device would never end: when the path holds anything but a
// regular file (a link to one counts), the settings are this run's alone, kept
// in a private temporary file, and the program starts with its defaults. The
// odd file is left as it is. Any thread; each call opens the file anew.
std::unique_ptr<QSettings> openUserSettings();

} // namespace tarnwick::platform
