#pragma once
// An installed copy of the application: `cmake --install` of this build into
// a temporary prefix, made once per test program and shared by the tests that
// need one.
#include <QString>

#include <optional>
#include <string>

namespace tarnwick::test {

struct InstalledCopy {
    std::string prefix;
    std::string program; // <prefix>/bin/tarnwick
    QString installLog;   // what cmake --install printed
};

// The shared installed copy; nothing when this build has no application
// (then the caller skips) or the install failed (`failure` says why).
const InstalledCopy* installedCopy(QString* failure = nullptr);

} // namespace tarnwick::test
