#pragma once
// An X server of its own (Xvfb) for the length of one test.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace tarnwick::test {

// Runs Xvfb as a child on a display number it picks itself; up() is false when
// none could be started (the caller skips).
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool up() const { return !name_.isEmpty(); }
    const QString& name() const { return name_; } // for DISPLAY, ":N"
    qint64 pid() const { return server_.processId(); }

private:
    QProcess server_;
    QString name_;
};

// Runs the one test `test` of this test program (a disabled test's full name)
// in a child on the X display `display`, with Qt's X11 platform and the
// environment `adjust` leaves, and expects it to pass.
void expectPassesOnDisplay(const QString& display, const QString& test,
                           const std::function<void(QProcessEnvironment&)>& adjust = {});

} // namespace tarnwick::test
