#pragma once
// An installed copy of the application: `cmake --install` of this build into
// a temporary prefix, made once per test program and shared by the tests that
// need one.
#include "support/PrivateBus.h"

#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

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

// The environment an installed copy runs in as in a desktop session on the X
// display `display`: its home and runtime folder in `folder` (made here), the
// bus at `busAddress`, and none of this session's own desktop settings or
// launch notices.
QProcessEnvironment desktopSession(const std::string& folder, const QString& busAddress, const QString& display);

} // namespace tarnwick::test

// In a test body: `copy`, the shared installed copy, and `bus`, a private bus
// of this test; the test skips when either can't be had.
#define TARNWICK_INSTALLED_COPY_ON_A_PRIVATE_BUS(copy, bus)                                             \
    QString copy##Failure;                                                                              \
    const ::tarnwick::test::InstalledCopy* copy = ::tarnwick::test::installedCopy(&copy##Failure);     \
    if (!copy)                                                                                          \
        GTEST_SKIP() << copy##Failure.toStdString();                                                    \
    ::tarnwick::test::PrivateBus bus;                                                                   \
    if (!bus.up())                                                                                      \
        GTEST_SKIP() << "no dbus-daemon to run a private bus"
