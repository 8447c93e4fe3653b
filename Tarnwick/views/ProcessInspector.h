#pragma once
#include "Tarnwick/monitor/ProcGroup.h"
#include "Tarnwick/monitor/ProcInfo.h"
#include "Tarnwick/monitor/ProcessExplanation.h"

#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tarnwick::views {

class FileIcon;
class InfoSection;
class SafetyBadge;

// The inspector of one process, or of one application group shown through its
// representative process: header, memory and processor figures with the
// safety badge, the three explanation sections, four facts and the quit
// actions when the explanation allows them. It decides nothing about
// quitting: its buttons call `quit` (true for a force quit) and `reveal`.
// The processes view refills it from the monitor's current values at every
// redraw. Main thread only.
class ProcessInspector : public QScrollArea {
    Q_OBJECT
public:
    struct Content {
        monitor::ProcInfo process;               // for a group: its representative process
        std::optional<monitor::ProcGroup> group; // absent for a single process
        monitor::ProcessExplanation explanation;
    };

    ProcessInspector(std::function<void(bool force)> quit, std::function<void(const std::string& path)> reveal,
                     QWidget* parent = nullptr);

    // Shows `content`; `uid` is the running program's user (for the "User" fact).
    void setContent(const Content& content, uint32_t uid);
    const std::optional<Content>& content() const { return content_; }

    // Texts derived from the content.
    static QString title(const Content& content);
    static QString subtitle(const Content& content);
    static uint64_t memory(const Content& content);
    static double cpu(const Content& content);
    static std::optional<std::string> iconPath(const Content& content);
    static QString userText(uint32_t processUid, uint32_t ownUid);
    // The running time in abbreviated units; the largest unit allowed grows
    // with the time: minutes below 3,601 s, hours below 86,401 s, else days.
    static QString runningTime(int64_t elapsed);
    // What "Reveal" shows: the application bundle when there is one, else the executable.
    static std::string revealPath(const monitor::ProcInfo& process);

    // Widgets, for tests.
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* memoryLabel() const { return memory_; }
    QLabel* cpuLabel() const { return cpu_; }
    FileIcon* icon() const { return icon_; }
    SafetyBadge* badge() const { return badge_; }
    // The three explanation sections in order: what, who, loss.
    InfoSection* section(int index) const { return sections_[index]; }
    QLabel* factLabel(int index) const { return factLabels_[index]; }
    QLabel* factValue(int index) const { return factValues_[index]; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* forceQuitButton() const { return forceQuit_; }
    QPushButton* quitButton() const { return quitButton_; }
    QWidget* protectedLabel() const { return protected_; }

private:
    std::function<void(bool)> quit_;
    std::function<void(const std::string&)> revealFn_;
    std::optional<Content> content_;

    QWidget* header_ = nullptr;
    FileIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* memory_ = nullptr;
    QLabel* cpu_ = nullptr;
    SafetyBadge* badge_ = nullptr;
    QVBoxLayout* sectionColumn_ = nullptr;
    InfoSection* sections_[3] = {};
    QLabel* factLabels_[4] = {};
    QLabel* factValues_[4] = {};
    QWidget* actions_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* forceQuit_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QWidget* protected_ = nullptr;
};

} // namespace tarnwick::views
