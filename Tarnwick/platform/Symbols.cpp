/*
 * Maps a symbol name to a short list of icon-theme names through a linear search of a constant
 * table, falling back to the names of a generic picture, and derives from the environment the
 * folders where icon themes may be installed. iconNames and known share find, which returns the
 * first row whose symbol matches exactly; all lists the table's symbols in order. The table's
 * strings are literals, so the views it hands out stay valid for the whole run, and nothing here
 * keeps mutable state.
 */
#include "Tarnwick/platform/Symbols.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tarnwick::platform::Symbols {
namespace {

// One table entry: a symbol and up to three icon names. Several rows carry identical name lists,
// such as hammer and hammer.fill, so distinct symbols can draw the same icon.
struct Row {
    std::string_view symbol;
    std::array<std::string_view, 3> names; // best first; empty slots unused
};

// One row per symbol the system shows. The "-symbolic" names come first:
// they are monochrome like the symbols they stand for and can be tinted.
constexpr Row table[] = {
    // Categories, safety and alert levels.
    {"hammer.fill", {"applications-engineering-symbolic", "applications-engineering", "applications-development"}},
    {"hammer", {"applications-engineering-symbolic", "applications-engineering", "applications-development"}},
    {"doc.on.doc.fill", {"edit-copy-symbolic", "edit-copy", ""}},
    {"doc.on.doc", {"edit-copy-symbolic", "edit-copy", ""}},
    {"shippingbox.fill", {"package-x-generic-symbolic", "package-x-generic", "emblem-package"}},
    {"shippingbox", {"package-x-generic-symbolic", "package-x-generic", "emblem-package"}},
    {"shippingbox.circle", {"package-x-generic-symbolic", "package-x-generic", "emblem-package"}},
    {"externaldrive.fill", {"drive-harddisk-usb-symbolic", "drive-harddisk-symbolic", "drive-harddisk"}},
    {"externaldrive", {"drive-harddisk-usb-symbolic", "drive-harddisk-symbolic", "drive-harddisk"}},
    {"internaldrive.fill", {"drive-harddisk-system-symbolic", "drive-harddisk-symbolic", "drive-harddisk"}},
    {"internaldrive", {"drive-harddisk-system-symbolic", "drive-harddisk-symbolic", "drive-harddisk"}},
    {"checkmark.shield.fill", {"security-high-symbolic", "emblem-ok-symbolic", "emblem-default"}},
    {"exclamationmark.triangle.fill", {"dialog-warning-symbolic", "dialog-warning", ""}},
    {"exclamationmark.bubble", {"dialog-warning-symbolic", "dialog-warning", ""}},
    {"xmark.octagon.fill", {"dialog-error-symbolic", "dialog-error", "process-stop"}},
    // Window, toolbar and controls.
    {"gauge.with.dots.needle.67percent", {"power-profile-performance-symbolic", "utilities-system-monitor-symbolic", "utilities-system-monitor"}},
    {"memorychip", {"memory-symbolic", "media-flash-symbolic", "utilities-system-monitor-symbolic"}},
    {"memorychip.fill", {"memory-symbolic", "media-flash-symbolic", "utilities-system-monitor-symbolic"}},
    {"cpu", {"memory-symbolic", "media-flash-symbolic", "utilities-system-monitor-symbolic"}},
    {"magnifyingglass", {"edit-find-symbolic", "system-search-symbolic", "edit-find"}},
    {"doc.text.magnifyingglass", {"edit-find-symbolic", "system-search-symbolic", "edit-find"}},
    {"stop.circle", {"process-stop-symbolic", "media-playback-stop-symbolic", "process-stop"}},
    {"sparkles", {"starred-symbolic", "emblem-favorite-symbolic", "emblem-new"}},
    {"xmark.circle.fill", {"window-close-symbolic", "edit-clear-symbolic", "window-close"}},
    {"xmark.circle", {"window-close-symbolic", "edit-clear-symbolic", "window-close"}},
    {"checkmark.circle", {"emblem-ok-symbolic", "object-select-symbolic", "emblem-default"}},
    {"checkmark.seal", {"emblem-ok-symbolic", "object-select-symbolic", "emblem-default"}},
    {"checkmark.diamond", {"emblem-ok-symbolic", "object-select-symbolic", "emblem-default"}},
    {"checklist", {"view-list-symbolic", "edit-select-all-symbolic", "view-list"}},
    {"chevron.right", {"go-next-symbolic", "go-next", ""}},
    {"sidebar.right", {"view-dual-symbolic", "view-paged-symbolic", "view-dual"}},
    {"gearshape", {"emblem-system-symbolic", "preferences-system-symbolic", "preferences-system"}},
    {"gearshape.2", {"emblem-system-symbolic", "preferences-system-symbolic", "preferences-system"}},
    {"lock.fill", {"changes-prevent-symbolic", "system-lock-screen-symbolic", "changes-prevent"}},
    {"power", {"system-shutdown-symbolic", "application-exit-symbolic", "system-shutdown"}},
    {"questionmark.circle", {"dialog-question-symbolic", "help-about-symbolic", "dialog-question"}},
    {"eye", {"view-reveal-symbolic", "edit-find-symbolic", ""}},
    {"trash", {"user-trash-symbolic", "user-trash", ""}},
    {"trash.fill", {"user-trash-full-symbolic", "user-trash-symbolic", "user-trash-full"}},
    {"folder", {"folder-symbolic", "folder", "inode-directory"}},
    {"terminal", {"utilities-terminal-symbolic", "utilities-terminal", ""}},
    {"person.crop.circle", {"avatar-default-symbolic", "system-users-symbolic", "avatar-default"}},
    // Items of the knowledge bases.
    {"doc", {"text-x-generic-symbolic", "text-x-generic", ""}},
    {"doc.text", {"text-x-generic-symbolic", "text-x-generic", ""}},
    {"doc.richtext", {"x-office-document-symbolic", "x-office-document", "text-x-generic"}},
    {"doc.zipper", {"package-x-generic-symbolic", "application-x-addon-symbolic", "package-x-generic"}},
    {"archivebox", {"package-x-generic-symbolic", "package-x-generic", ""}},
    {"cube", {"application-x-addon-symbolic", "package-x-generic-symbolic", "application-x-addon"}},
    {"cube.box", {"application-x-addon-symbolic", "package-x-generic-symbolic", "application-x-addon"}},
    {"cylinder.split.1x2", {"drive-multidisk-symbolic", "drive-harddisk-symbolic", "drive-multidisk"}},
    {"opticaldisc", {"media-optical-symbolic", "drive-optical-symbolic", "media-optical"}},
    {"opticaldiscdrive", {"drive-optical-symbolic", "media-optical-symbolic", "drive-optical"}},
    {"chevron.left.forwardslash.chevron.right", {"text-x-script-symbolic", "applications-engineering-symbolic", "text-x-script"}},
    {"iphone", {"phone-symbolic", "phone-apple-iphone-symbolic", "phone"}},
    {"iphone.gen3", {"phone-symbolic", "phone-apple-iphone-symbolic", "phone"}},
    {"iphone.and.arrow.forward", {"phone-symbolic", "phone-apple-iphone-symbolic", "phone"}},
    {"candybarphone", {"phone-symbolic", "phone", ""}},
    {"applewatch", {"phone-symbolic", "phone", ""}},
    {"appletv", {"video-display-symbolic", "tv-symbolic", "video-display"}},
    {"visionpro", {"video-display-symbolic", "video-display", ""}},
    {"film", {"video-x-generic-symbolic", "video-x-generic", ""}},
    {"photo", {"image-x-generic-symbolic", "image-x-generic", ""}},
    {"waveform", {"audio-x-generic-symbolic", "audio-x-generic", ""}},
    {"brain", {"applications-science-symbolic", "applications-science", ""}},
    {"cloud", {"weather-overcast-symbolic", "folder-remote-symbolic", "folder-remote"}},
    {"hexagon", {"application-x-addon-symbolic", "application-x-addon", ""}},
    {"bird", {"text-x-script-symbolic", "applications-engineering-symbolic", "text-x-script"}},
    {"swift", {"text-x-script-symbolic", "applications-engineering-symbolic", "text-x-script"}},
    {"pc", {"computer-symbolic", "video-display-symbolic", "computer"}},
};

// Taken for any symbol without a row, symbolic name first like the table's rows; all three slots
// are filled, so an unknown symbol yields three names.
constexpr std::array<std::string_view, 3> generic{"image-missing-symbolic", "image-missing", "unknown"};

// Linear scan in table order with an exact, case-sensitive comparison, so a repeated symbol could
// only ever match its first row. Returns nullptr when nothing matches, which iconNames turns into
// the generic list.
const Row* find(std::string_view symbol)
{
    for (const Row& row : table)
        if (row.symbol == symbol)
            return &row;
    return nullptr;
}

} // namespace

std::vector<std::string> iconNames(std::string_view symbol)
{
    const Row* row = find(symbol);
    // Empty slots are skipped, so "doc.on.doc" gives two names and "hammer" three; every row's
    // first slot is filled, so the result is never empty.
    const auto& names = row ? row->names : generic;
    std::vector<std::string> out;
    for (std::string_view name : names)
        if (!name.empty())
            out.emplace_back(name);
    return out;
}

bool known(std::string_view symbol)
{
    // Lets a caller tell a real row from the generic fallback, which the output of iconNames does
    // not mark.
    return find(symbol) != nullptr;
}

std::vector<std::string> themeFolders()
{
    // Order is kept as the folders are found. An unset or empty HOME drops both ~/.icons and the
    // ~/.local/share fallback, and XDG_DATA_HOME counts only when it starts with '/'.
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (home && *home)
        folders.push_back(std::string(home) + "/.icons");
    if (dataHome && *dataHome == '/')
        folders.push_back(std::string(dataHome) + "/icons");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/icons");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // Walks the ':'-separated entries; find gives npos for the last one, clamped to the end, and
    // start then passes the size, which stops the loop. For "/opt/share/::rel:/usr/share" this
    // adds "/opt/share/icons" with no doubled slash, skips the empty and the relative entry, and
    // adds "/usr/share/icons". A trailing ':' yields one last empty entry, which is skipped, and
    // repeated entries stay repeated.
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') // relative entries are ignored, as the rules say
            folders.push_back((dir.back() == '/' ? dir : dir + "/") + "icons");
        start = end + 1;
    }
    return folders;
}

std::vector<std::string_view> all()
{
    // Each view refers to a literal in the table, so the list stays valid for as long as the
    // program runs.
    std::vector<std::string_view> out;
    for (const Row& row : table)
        out.push_back(row.symbol);
    return out;
}

} // namespace tarnwick::platform::Symbols
