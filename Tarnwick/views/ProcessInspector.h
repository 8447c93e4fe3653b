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

class ElidedLabel;
class FileIcon;
class SafetyBadge;
class WrappingText;

// The inspector of one process, or of one application group shown through its
// representative process: header, memory and processor figures with the
// safety badge, the three explanation sections, four facts and the quit
// actions when the explanation allows them. It decides nothing about
// quitting: its buttons call `quit` (true for a force quit) and `reveal`.
// The processes view refills it from the monitor's current values at every
// redraw, in place: only what changed is set again, so text the user selected
// stays selected and nothing is rebuilt. Everything fits the column it is
// given: texts wrap (a long path anywhere, the executable's included), and
// the figures, the badge and the buttons move to a next line rather than out
// of view. Main thread only.
class ProcessInspector : public QScrollArea {
    Q_OBJECT
public:
    // One titled paragraph: the symbol and the upper-cased title in a tint,
    // then the text, selectable and wrapping.
    class Section : public QWidget {
    public:
        Section(const QString& title, std::string symbol, QWidget* parent);
        void set(const QString& text, const QColor& tint);
        QString titleText() const;
        QString bodyText() const;
        WrappingText* body() const { return text_; }

    private:
        std::string symbol_;
        QColor tint_;
        QLabel* symbolLabel_ = nullptr;
        QLabel* title_ = nullptr;
        WrappingText* text_ = nullptr;
    };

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
    // What the reveal button shows: the application bundle when there is one, else the executable.
    static std::string revealPath(const monitor::ProcInfo& process);

    // Widgets, for tests.
    ElidedLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* memoryLabel() const { return memory_; }
    QLabel* cpuLabel() const { return cpu_; }
    FileIcon* icon() const { return icon_; }
    SafetyBadge* badge() const { return badge_; }
    // The three explanation sections in order: what, who, loss.
    Section* section(int index) const { return sections_[index]; }
    QLabel* factLabel(int index) const { return factLabels_[index]; }
    WrappingText* factValue(int index) const { return factValues_[index]; }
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
    ElidedLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* memory_ = nullptr;
    QLabel* cpu_ = nullptr;
    SafetyBadge* badge_ = nullptr;
    Section* sections_[3] = {};
    QLabel* factLabels_[4] = {};
    WrappingText* factValues_[4] = {};
    std::optional<std::optional<std::string>> shownIcon_; // the icon path last set
    QWidget* actions_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* forceQuit_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QWidget* protected_ = nullptr;
};

} // namespace tarnwick::views
