/*
 * Supplies the text helpers and the application listing that the knowledge tables are matched
 * against. Names arrive as UTF-8 bytes, become QStrings, are walked one code point at a time and
 * go back to UTF-8. installerStem builds on pathExtension and normalize, so its result has the
 * same form as the `key` that installedAppKeys stores for each bundle. installedAppKeys takes its
 * folders from applicationsFolders and reads them again on every call.
 */
#include "Tarnwick/engine/DiskKnowledge.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"

#include <QChar>
#include <QString>

#include <fcntl.h>

namespace tarnwick::engine::DiskKnowledge {

namespace {

QString fromUtf8(std::string_view text)
{
    // The size is passed explicitly because a string_view need not end in a NUL; embedded NULs are
    // kept as well.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Calls `visit` with each code point of `text` (surrogate pairs joined) and
// the index just past it; stops when `visit` returns false.
template <typename Visit>
void forEachCodePoint(const QString& text, Visit visit)
{
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = text.at(i).unicode();
        qsizetype next = i + 1;
        // An unpaired high surrogate, or one in the last position, is passed to `visit` as its own
        // code unit and is never combined.
        if (QChar::isHighSurrogate(cp) && next < text.size() && text.at(next).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(next));
            ++next;
        }
        if (!visit(cp, next))
            return;
        i = next;
    }
}

} // namespace

std::string pathExtension(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    // Worked cases: ".bashrc" has its dot at 0 and gives ""; "a." ends with the dot and gives "";
    // "pkg.d/readme" reads only "readme" and gives ""; "x.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size())
        return {};
    return std::string(last.substr(dot + 1));
}

std::string normalize(std::string_view text)
{
    // NFC is applied before lower-casing, so a precomposed "é" and "e" followed by a combining
    // accent produce the same key.
    const QString lower = fromUtf8(text).normalized(QString::NormalizationForm_C).toLower();
    QString kept;
    kept.reserve(lower.size());
    // Working per code point, not per UTF-16 unit, keeps letters outside the BMP: their surrogate
    // halves alone are not letters and would be dropped.
    forEachCodePoint(lower, [&](char32_t cp, qsizetype) {
        if (QChar::isLetterOrNumber(cp))
            kept.append(QString::fromUcs4(&cp, 1));
        return true;
    });
    return kept.toStdString();
}

std::string installerStem(std::string_view fileName)
{
    const std::string ext = pathExtension(fileName);
    // The `- 1` also drops the dot: "Some App 2.1.dmg" has the extension "dmg", so the stem is
    // "Some App 2.1". With no extension, the whole name is used.
    const std::string_view stem = ext.empty() ? fileName : fileName.substr(0, fileName.size() - ext.size() - 1);
    const QString name = fromUtf8(stem).normalized(QString::NormalizationForm_C);
    qsizetype end = 0;
    // `end` is the index just past the last accepted code point. The walk stops at the first code
    // point that is neither a letter nor U+0020, so other whitespace stops it too. For "Some App
    // 2.1", `end` falls after "Some App ".
    forEachCodePoint(name, [&](char32_t cp, qsizetype next) {
        if (cp != U' ' && !QChar::isLetter(cp))
            return false;
        end = next;
        return true;
    });
    // The prefix holds only letters and spaces, so trimming spaces is enough.
    return normalize(name.left(end).trimmed().toStdString());
}

std::vector<std::string> applicationsFolders(const std::string& home)
{
    const std::string base = platform::withoutTrailingSlash(home);
    // When the stripped home is "/", the second entry becomes "/Applications" rather than
    // "//Applications", so both entries name the same folder.
    return {"/Applications", (base == "/" ? std::string() : base) + "/Applications"};
}

std::vector<InstalledApp> installedAppKeys(const std::vector<std::string>& folders)
{
    static constexpr std::string_view suffix = ".app";
    std::vector<InstalledApp> apps;
    for (const std::string& folder : folders) {
        // Only names are read here, so a linked applications folder is listed too.
        platform::FdGuard dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir)
            continue;
        std::vector<platform::DirEntry> entries;
        platform::listDir(dir.get(), entries);
        for (const platform::DirEntry& entry : entries) {
            const std::string_view name = entry.name;
            // Names shorter than ".app" are rejected before substr, which would otherwise start at
            // a negative offset. An entry named exactly ".app" passes and gives an empty name and
            // key.
            if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
                continue;
            std::string bare(name.substr(0, name.size() - suffix.size()));
            // Braced initialisers run left to right, so normalize(bare) reads `bare` before the
            // move empties it.
            apps.push_back({normalize(bare), std::move(bare)});
        }
    }
    return apps;
}

std::vector<InstalledApp> installedAppKeys()
{
    // The home folder is looked up again on each call, like the folder contents.
    return installedAppKeys(applicationsFolders(platform::homeDirectory()));
}

} // namespace tarnwick::engine::DiskKnowledge
