#include "Tarnwick/monitor/ProcessSnapshot.h"

#include "Tarnwick/engine/Shell.h"
#include "Tarnwick/engine/ShellKeeper.h"
#include "Tarnwick/platform/ProcFile.h"
#include "Tarnwick/platform/Processes.h"
#include "Tarnwick/platform/RunningApplications.h"

#include <array>
#include <chrono>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace tarnwick::monitor::ProcessSnapshot {

namespace {

constexpr size_t pieceCount = 7;
constexpr int32_t kernelThreadParent = 2; // kthreadd

// Splits like a split at ' ' with at most six splits that drops empty pieces:
// after the sixth piece the rest of the line (from the character after the
// space that ended it) is the seventh, unless that rest is empty.
size_t splitPieces(std::string_view line, std::array<std::string_view, pieceCount>& pieces)
{
    size_t count = 0;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ' ')
            continue;
        if (i > start)
            pieces[count++] = line.substr(start, i - start);
        start = i + 1;
        if (count == pieceCount - 1)
            break;
    }
    if (start < line.size())
        pieces[count++] = line.substr(start);
    return count;
}

// A whole decimal number of type T, with an optional sign ("-" only where T
// has one); nothing else in the text.
template <typename T>
std::optional<T> decimal(std::string_view text)
{
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    T value{};
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || text.empty() || next != text.data() + text.size())
        return std::nullopt;
    return value;
}

// procps prints a uid of 2^31 or more as a negative number (it formats the
// uid as signed): "-2" is 4294967294. Read it back as the unsigned uid.
std::optional<uint32_t> userID(std::string_view text)
{
    if (const auto plain = decimal<uint32_t>(text))
        return plain;
    if (const auto negative = decimal<int32_t>(text); negative && *negative < 0)
        return static_cast<uint32_t>(*negative);
    return std::nullopt;
}

double cpuShare(std::string_view text)
{
    std::string dotted(text);
    for (char& c : dotted)
        if (c == ',')
            c = '.';
    std::string_view number = dotted;
    if (number.size() > 1 && number.front() == '+' && number[1] != '-')
        number.remove_prefix(1);
    double value = 0;
    const auto [next, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || number.empty() || next != number.data() + number.size() || !std::isfinite(value))
        return 0;
    return value;
}

int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return sum;
}

int64_t saturatingMul(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return product;
}

std::optional<std::string> bundlePathOf(const std::string& path)
{
    const size_t at = path.find(".app/");
    if (at == std::string::npos)
        return std::nullopt;
    return path.substr(0, at) + ".app";
}

// The keepers that run the program's ps: a command runs under the keeper
// program, or where there is none a forked copy of the program (either
// collects whatever the command leaves behind): a child of the program with
// the keeper's or the program's own command name, and a ps child.
struct OwnHelpers {
    std::unordered_set<int32_t> copies;
};

OwnHelpers ownHelpers(std::string_view output, int32_t ownPid)
{
    OwnHelpers helpers;
    if (ownPid <= 0)
        return helpers;
    std::vector<PsLine> children;
    std::unordered_set<int32_t> psParents;
    std::optional<std::string> ownCommand;
    std::string_view text;
    while (platform::nextLine(output, text)) {
        auto line = parseLine(text);
        if (!line)
            continue;
        if (line->command == "ps")
            psParents.insert(line->ppid);
        if (line->pid == ownPid)
            ownCommand = line->command;
        else if (line->ppid == ownPid)
            children.push_back(std::move(*line));
    }
    for (const PsLine& child : children)
        if ((child.command == ownCommand || child.command == engine::Shell::keeperProgramName)
            && psParents.contains(child.pid))
            helpers.copies.insert(child.pid);
    return helpers;
}

} // namespace

int64_t parseElapsed(std::string_view text)
{
    int64_t days = 0;
    std::string_view rest = text;
    if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
        days = decimal<int64_t>(text.substr(0, dash)).value_or(0);
        rest = text.substr(dash + 1);
    }
    int64_t folded = 0;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            colon = rest.size();
        const std::string_view piece = rest.substr(0, colon);
        rest.remove_prefix(std::min(colon + 1, rest.size()));
        if (piece.empty())
            continue;
        if (const auto number = decimal<int64_t>(piece))
            folded = saturatingAdd(saturatingMul(folded, 60), *number);
    }
    return saturatingAdd(folded, saturatingMul(days, 86'400));
}

std::optional<PsLine> parseLine(std::string_view line)
{
    std::array<std::string_view, pieceCount> pieces;
    if (splitPieces(line, pieces) != pieceCount)
        return std::nullopt;
    const auto pid = decimal<int32_t>(pieces[0]);
    const auto ppid = decimal<int32_t>(pieces[1]);
    const auto uid = userID(pieces[2]);
    const auto resident = decimal<uint64_t>(pieces[3]);
    if (!pid || !ppid || !uid || !resident)
        return std::nullopt;
    return PsLine{*pid, *ppid, *uid, *resident, cpuShare(pieces[4]), parseElapsed(pieces[5]), std::string(pieces[6])};
}

CpuHistory::CpuHistory(std::function<double()> now) : now_(std::move(now))
{
    if (!now_)
        now_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

void CpuHistory::begin()
{
    current_.clear();
    time_ = now_();
}

double CpuHistory::share(const ProcessKey& key, uint64_t cpuTicks, double fallback)
{
    current_.insert_or_assign(key, cpuTicks);
    const auto before = previous_.find(key);
    if (before == previous_.end() || !previousTime_ || before->second > cpuTicks)
        return fallback;
    const double seconds = time_ - *previousTime_;
    if (!(seconds > 0))
        return fallback;
    const double used = double(cpuTicks - before->second) / double(platform::Processes::ticksPerSecond());
    return used / seconds * 100.0;
}

void CpuHistory::end()
{
    previous_.swap(current_);
    current_.clear();
    previousTime_ = time_;
}

std::vector<ProcInfo> fromPsOutput(std::string_view output, const platform::Processes& processes,
                                   uint32_t currentUid, std::optional<uint64_t> startedBefore)
{
    return fromPsOutput(output, processes, Context{currentUid, startedBefore});
}

std::vector<ProcInfo> fromPsOutput(std::string_view output, const platform::Processes& processes,
                                   const Context& context)
{
    if (context.cpu)
        context.cpu->begin();
    const OwnHelpers own = ownHelpers(output, context.ownPid);
    std::vector<ProcInfo> result;
    std::string_view text;
    while (platform::nextLine(output, text)) {
        if (text.empty())
            continue;
        auto line = parseLine(text);
        if (!line)
            continue;

        ProcInfo p;
        p.pid = line->pid;
        p.ppid = line->ppid;
        p.uid = line->uid;
        p.cpu = line->cpu;
        p.elapsed = line->elapsed;
        p.responsiblePID = p.pid; // no responsible-process service here: each process is its own
        constexpr uint64_t kiB = 1024;
        p.memory = line->residentKiB > UINT64_MAX / kiB ? UINT64_MAX : line->residentKiB * kiB;

        // A pid that now names a process started after ps ran belongs to a
        // newcomer: none of its details describe the line.
        auto stat = processes.stat(p.pid);
        if (stat && context.startedBefore && stat->startTime > *context.startedBefore)
            stat.reset();
        // A zombie has ended: it holds no memory, and only its parent can
        // collect it, so nothing here could quit it.
        if (stat && stat->state == 'Z')
            continue;
        if (stat) {
            p.startTime = stat->startTime;
            p.kernelThread = stat->kernelThread;
        }
        auto path = stat ? processes.executablePath(p.pid) : std::nullopt;
        // Kernel threads are no programs of anyone's: left out, as on systems
        // whose ps shows none. The kernel flags them; one that ended before
        // its flags were read is still told by its parent, kthreadd (pid 2),
        // and by having no executable.
        if (p.kernelThread || (!stat && !path && p.ppid == kernelThreadParent))
            continue;
        // The program's own ps runs (the one that printed this list among
        // them) and the keepers that start them are its own doing,
        // not the machine's.
        if (own.copies.contains(p.pid))
            continue;
        if ((p.ppid == context.ownPid || own.copies.contains(p.ppid)) && context.ownPid > 0
            && (line->command == "ps" || (path && platform::lastPathComponent(*path) == "ps")))
            continue;
        // Another user's exe link can't be read; the command line can, and
        // unlike ps's command name it isn't cut to 15 characters.
        if (!path && stat)
            path = processes.commandPath(p.pid);
        p.path = path ? *path : line->command;
        if (stat && p.uid == context.currentUid)
            if (const auto footprint = processes.footprint(p.pid))
                p.memory = *footprint;
        if (stat && context.cpu)
            p.cpu = context.cpu->share(p.key(), stat->cpuTicks, p.cpu);

        // A kernel thread's command is its name, not a path ("kworker/0:1").
        if (p.pid == 0)
            p.name = "kernel_task";
        else if (p.kernelThread)
            p.name = line->command;
        else
            p.name = platform::lastPathComponent(p.path);
        p.bundlePath = bundlePathOf(p.path);
        result.push_back(std::move(p));
    }
    if (context.cpu)
        context.cpu->end();
    return result;
}

std::vector<ProcInfo> take(uint32_t currentUid, const std::string& program, int32_t ownPid, CpuHistory* cpu)
{
    const auto ps = engine::Shell::run(program, {"-axo", psColumns}, psTimeoutSeconds);
    if (ps.status != 0)
        return {};
    const platform::Processes processes;
    // One tick of slack: uptime is read in hundredths of a second.
    auto finished = processes.uptimeTicks();
    if (finished)
        *finished += 1;
    return fromPsOutput(ps.output, processes, Context{currentUid, finished, ownPid, cpu});
}

} // namespace tarnwick::monitor::ProcessSnapshot
