#pragma once
// An X server of its own (Xvfb) for the length of one test.
#include <QProcess>
#include <QString>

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

} // namespace tarnwick::test
