// The launch files that start programs without the user: the Mac's launch
// agents and daemons, the desktop's autostart entries and systemd's services.
#include "Tarnwick/monitor/ProcessKnowledge.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Plist.h"

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace tarnwick::monitor::ProcessKnowledge {

namespace {

// Autostart entries and units are a few hundred bytes; anything near this
// is no launch file.
constexpr size_t maxTextFileBytes = 256 * 1024;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The keys of one group of a key file ("[Desktop Entry]", "[Service]"), each
// key's first value; comments and other groups are passed over. Locale
// variants ("Name[de]") are keys of their own, so they never replace the
// plain one.
std::unordered_map<std::string, std::string> groupKeys(std::string_view content, std::string_view group)
{
    std::unordered_map<std::string, std::string> keys;
    bool inGroup = false;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        const std::string_view line = trimmed(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group && line.back() == ']';
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        keys.try_emplace(std::string(trimmed(line.substr(0, equals))), std::string(trimmed(line.substr(equals + 1))));
    }
    return keys;
}

// The first word of a command line: a double-quoted word may hold spaces,
// and within quotes a backslash makes the next character plain (`\"`, `\\`).
// An autostart entry's value is unescaped first (`\\` stands for one
// backslash, `\s` for a space), and "%%" stands for a literal "%".
std::string firstWord(std::string_view command, bool desktopEntry)
{
    std::string value;
    if (desktopEntry) {
        for (size_t i = 0; i < command.size(); ++i) {
            if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == 's') {
                value += ' ';
                ++i;
            } else if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '\\') {
                value += '\\';
                ++i;
            } else {
                value += command[i];
            }
        }
    } else {
        value = command;
    }
    std::string word;
    size_t i = 0;
    if (i < value.size() && value[i] == '"') {
        for (++i; i < value.size() && value[i] != '"'; ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            word += value[i];
        }
    } else {
        for (; i < value.size() && value[i] != ' ' && value[i] != '\t'; ++i)
            word += value[i];
    }
    if (desktopEntry)
        for (size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1))
            word.erase(at, 1);
    return word;
}

// A bare program name as the system would run it: the first folder of
// `searchPath` that holds an executable regular file of that name. A name
// with a "/" is taken as it is; absent when none is found.
std::optional<std::string> onSearchPath(const std::string& program, std::string_view searchPath)
{
    if (program.empty())
        return std::nullopt;
    if (program.find('/') != std::string::npos)
        return program.front() == '/' ? std::optional(program) : std::nullopt;
    while (!searchPath.empty()) {
        const size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        searchPath.remove_prefix(colon == std::string_view::npos ? searchPath.size() : colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = std::string(folder) + "/" + program;
        const auto info = platform::statFollow(candidate);
        if (info && info->type == platform::FileType::regular && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

struct Found {
    std::string program;
    std::string label;
};

// What an autostart entry starts; absent without a program. `hidden` tells
// an entry that switches itself off.
std::optional<Found> desktopEntry(const std::string& content, const std::string& fileName, std::string_view searchPath,
                                  bool& hidden)
{
    const auto keys = groupKeys(content, "Desktop Entry");
    const auto hiddenKey = keys.find("Hidden");
    hidden = hiddenKey != keys.end() && hiddenKey->second == "true";
    const auto exec = keys.find("Exec");
    if (hidden || exec == keys.end())
        return std::nullopt;
    const auto program = onSearchPath(firstWord(exec->second, true), searchPath);
    if (!program)
        return std::nullopt;
    const auto name = keys.find("Name");
    return Found{*program, name != keys.end() && !name->second.empty() ? name->second : fileName};
}

// What a service unit starts; absent without a program. The prefixes of
// ExecStart ("-" ignore failure, "@" own argv[0], ":", "+", "!" and "!!"
// privileges) aren't part of the program.
std::optional<Found> serviceUnit(const std::string& content, const std::string& fileName, std::string_view searchPath)
{
    const auto keys = groupKeys(content, "Service");
    const auto exec = keys.find("ExecStart");
    if (exec == keys.end())
        return std::nullopt;
    std::string_view command = exec->second;
    while (!command.empty() && std::string_view("-@:+!").find(command.front()) != std::string_view::npos)
        command.remove_prefix(1);
    const auto program = onSearchPath(firstWord(command, false), searchPath);
    if (!program)
        return std::nullopt;
    return Found{*program, fileName};
}

std::optional<Found> propertyList(const std::string& file, const std::string& fileName)
{
    // Plist::fromFile reads as every home file is read: a regular file, no
    // final link, size-capped, its nesting and size checked first.
    const auto plist = platform::Plist::fromFile(file);
    if (!plist || !plist->root().isDict())
        return std::nullopt;
    const auto root = plist->root();
    std::optional<std::string> program = root["Program"].string();
    if (!program) {
        const auto arguments = root["ProgramArguments"].stringList();
        if (arguments && !arguments->empty())
            program = arguments->front();
    }
    if (!program)
        return std::nullopt;
    return Found{*program, root["Label"].string().value_or(fileName)};
}

const char* extension(LaunchFormat format)
{
    switch (format) {
    case LaunchFormat::desktopEntry:
        return ".desktop";
    case LaunchFormat::serviceUnit:
        return ".service";
    case LaunchFormat::propertyList:
        break;
    }
    return ".plist";
}

} // namespace

std::vector<LaunchFolder> launchFolders(const std::string& home)
{
    return {
        {home + "/Library/LaunchAgents", "user Launch Agent", LaunchFormat::propertyList},
        {"/Library/LaunchAgents", "Launch Agent", LaunchFormat::propertyList},
        {"/Library/LaunchDaemons", "Launch Daemon", LaunchFormat::propertyList},
        {"/etc/xdg/autostart", "autostart entry", LaunchFormat::desktopEntry},
        {home + "/.config/autostart", "user autostart entry", LaunchFormat::desktopEntry},
        {home + "/.config/systemd/user", "user service", LaunchFormat::serviceUnit},
        {"/usr/lib/systemd/system", "system service", LaunchFormat::serviceUnit},
        {"/etc/systemd/system", "system service", LaunchFormat::serviceUnit},
    };
}

bool startsAtBoot(const LaunchItem& item)
{
    return item.scope.find("Daemon") != std::string::npos || item.scope == "system service";
}

LaunchItems loadLaunchItems()
{
    return loadLaunchItems(launchFolders(platform::homeDirectory()));
}

LaunchItems loadLaunchItems(const std::vector<LaunchFolder>& folders)
{
    const char* path = std::getenv("PATH");
    return loadLaunchItems(folders, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

LaunchItems loadLaunchItems(const std::vector<LaunchFolder>& folders, const std::string& searchPath)
{
    LaunchItems items;
    // Autostart entries by file name: an entry of the same name in a later
    // folder (the user's) replaces the earlier one, or switches it off.
    std::unordered_map<std::string, std::string> autostartPrograms;
    for (const LaunchFolder& folder : folders) {
        platform::FdGuard dir(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir)
            continue;
        std::vector<platform::DirEntry> entries;
        platform::listDir(dir.get(), entries);
        size_t read = 0;
        for (const platform::DirEntry& entry : entries) {
            if (!entry.name.ends_with(extension(folder.format)))
                continue;
            if (read == maxLaunchFilesPerFolder)
                break;
            ++read;
            const std::string file = folder.path + "/" + entry.name;
            std::optional<Found> found;
            if (folder.format == LaunchFormat::propertyList) {
                found = propertyList(file, entry.name);
            } else {
                const auto content = platform::readRegularFile(file, maxTextFileBytes);
                if (!content)
                    continue;
                if (folder.format == LaunchFormat::serviceUnit) {
                    found = serviceUnit(*content, entry.name, searchPath);
                } else {
                    bool hidden = false;
                    found = desktopEntry(*content, entry.name, searchPath, hidden);
                    const auto earlier = autostartPrograms.find(entry.name);
                    if (earlier != autostartPrograms.end()) {
                        if (const auto item = items.find(earlier->second);
                            item != items.end() && item->second.file.ends_with("/" + entry.name))
                            items.erase(item);
                        autostartPrograms.erase(earlier);
                    }
                    if (found)
                        autostartPrograms.emplace(entry.name, found->program);
                }
            }
            if (found)
                items.insert_or_assign(found->program, LaunchItem{found->label, file, folder.scope});
        }
    }
    return items;
}

} // namespace tarnwick::monitor::ProcessKnowledge
