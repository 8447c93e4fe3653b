#pragma once
#include "Tarnwick/engine/Safety.h"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::engine {

// A project folder that the walk of the home folder recognises as a build or
// dependency artifact. Constant data: the views point into static storage.
struct ArtifactRule {
    std::string_view dirName;              // exact last path component (case-sensitive)
    std::vector<std::string_view> markers; // any one must exist; empty: the name alone is enough
    bool markerInside = false;             // markers inside the folder (true) or beside it (false)
    std::string_view kind;
    std::string_view what;
    std::string_view by;
    std::string_view loss;
    Safety safety = Safety::safe;
    std::string_view icon; // system symbol name
};

} // namespace tarnwick::engine

// The scanner's built-in knowledge: known locations under the home folder,
// what well-known cache folders hold, project artifact folders, installer and
// archive extensions, descriptions by file type, and the installed
// applications. Every text here is shown to the user as written.
//
// The tables are immutable and safe to read from any thread: `pathRules` is
// constant-initialised data; the others are built once, on first use, by a
// thread-safe initialisation. Every function is pure except installedAppKeys,
// which lists folders.
namespace tarnwick::engine::DiskKnowledge {

// A known location: a folder relative to the home folder that holds
// regenerable or reclaimable data.
struct PathRule {
    std::string_view relPath; // relative to home, no leading slash
    std::string_view name;    // the item's kind; also its name when !listChildren
    std::string_view what;    // the item's whatItIs
    std::string_view by;      // the item's createdBy
    std::string_view loss;    // the item's lossIfDeleted
    Safety safety = Safety::safe;
    std::string_view icon;     // system symbol name
    bool listChildren = false; // each entry an item (true) or the folder one item (false)
};

// Symbols of the items that no table row describes: the Trash, a simulator
// device and runtime, a copy of a duplicate set, a file of unknown type.
inline constexpr std::string_view trashSymbol = "trash";
inline constexpr std::string_view simulatorDeviceSymbol = "iphone.gen3";
inline constexpr std::string_view simulatorRuntimeSymbol = "cpu";
inline constexpr std::string_view duplicateSymbol = "doc.on.doc";
inline constexpr std::string_view unknownFileSymbol = "doc";

// Every symbol an item of a scan can carry: those of the known locations,
// the artifact rules and the file types, and the five above; each once.
std::vector<std::string_view> symbols();

// The 32 known locations, in the order the scanner visits them; the walk
// skips every home + "/" + relPath.
extern const std::array<PathRule, 32> pathRules;

struct CacheHint {
    std::string_view what;
    Safety safety = Safety::safe;
};

// What a cache folder holds, keyed by the folder's exact name (case-sensitive).
const std::map<std::string_view, CacheHint, std::less<>>& cacheHints();

// The 16 artifact rules, in the order the walk tries them within one dirName.
const std::vector<ArtifactRule>& artifactRules();

// Lower-case extensions (without the dot) of installers and archives.
const std::set<std::string_view, std::less<>>& archiveExts();

// The description of a file by its extension.
struct FileType {
    std::string kind;
    std::string what;
    std::string loss;
    Safety safety = Safety::safe;
    std::string icon;

    friend bool operator==(const FileType&, const FileType&) = default;
};

// Describes a file by its extension (any case, without the dot). An unknown
// extension gets the default description with the kind "<EXT> file" (the
// argument upper-cased), or "File" for the empty string. Never fails.
FileType fileType(std::string_view ext);

// The extension of a path's last component: what follows its last ".", or
// nothing when that component has no ".", starts with its only "." (a hidden
// name) or ends with a ".". Raw bytes, case kept.
std::string pathExtension(std::string_view path);

// The comparison form of an application or product name: NFC, lower-cased,
// keeping only the code points whose general category is a letter or a
// number. "Visual Studio Code" and "visual-studio-code" give "visualstudiocode".
std::string normalize(std::string_view text);

// The normalised product part of an installer's file name: the name without
// its last extension, cut before the first character that is neither a letter
// nor a space, trimmed, normalised. "Some App 2.1.dmg" gives "someapp";
// a name starting with a digit gives "".
std::string installerStem(std::string_view fileName);

// An installed application: `name` is the bundle's file name without ".app",
// `key` is normalize(name).
struct InstalledApp {
    std::string key;
    std::string name;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// The applications folders read by installedAppKeys(): "/Applications", then
// `home` + "/Applications".
std::vector<std::string> applicationsFolders(const std::string& home);

// The entries ending in ".app" (case-sensitive) of each folder, folder by
// folder in the given order, each folder in its listing order. A folder that
// is missing or unreadable contributes nothing; an application present in two
// folders is listed twice. Reads the folders afresh at every call.
std::vector<InstalledApp> installedAppKeys(const std::vector<std::string>& folders);
// The same over applicationsFolders(platform home folder).
std::vector<InstalledApp> installedAppKeys();

} // namespace tarnwick::engine::DiskKnowledge
