// Runs one whole scan of a home folder and prints how long it took, how many
// entries per second the walk took, the peak memory and the items per category.
//
//   scan_home HOME [--threads N] [--walk-only] [--json]
//
// --threads N  threads of the home-folder walk (0: one per processor, 1: serial)
// --walk-only  the phases before the duplicate comparison only
// --json       print every published item (id, category, size, groupID, keeper)
//              as a JSON array on standard output; the figures go to standard error
// The last line of the figures is "RESULT key=value …" for scripts.
#include "Tarnwick/engine/DiskScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/resource.h>

using tarnwick::engine::CleanItem;
using tarnwick::engine::DiskCategory;
using tarnwick::engine::DiskScanner;

namespace {

using Clock = std::chrono::steady_clock;

// Every figure is measured from the one start taken before the scan, so phase times are offsets on
// a single steady clock and later phases are found by subtraction.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Passing the length keeps the conversion from depending on a terminating null and keeps any
// embedded null bytes.
QString text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_home HOME [--threads N] [--walk-only] [--json]\n");
        return 2;
    }
    const std::string home = argv[1];
    unsigned threads = 0;
    bool walkOnly = false;
    bool json = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A "--threads" with no value after it falls through to the unknown-argument error; a
        // value atoi can't read becomes 0, one thread per processor.
        if (arg == "--threads" && i + 1 < argc)
            threads = unsigned(std::atoi(argv[++i]));
        else if (arg == "--walk-only")
            walkOnly = true;
        else if (arg == "--json")
            json = true;
        else {
            std::fprintf(stderr, "scan_home: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    // With --json, standard output must carry nothing but the JSON array, so the figures move to
    // standard error.
    FILE* figures = json ? stderr : stdout;

    const auto start = Clock::now();
    // Counts only progress texts that begin with "Scanning "; they are converted to an entry
    // estimate after the scan.
    long scanningTexts = 0;
    int publications = 0;
    double scanSeconds = 0;
    // Stays 0 if the comparing text never comes, and then the duplicate phase is reported as the
    // whole run.
    double comparingStart = 0;
    std::map<DiskCategory, std::vector<CleanItem>> published;

    DiskScanner scanner(
        home, DiskScanner::Options{},
        [&](const std::string& progress) {
            // rfind with position 0 looks for the text only at the very start, so this is a prefix
            // test.
            if (progress.rfind("Scanning ", 0) == 0)
                ++scanningTexts;
            else if (progress == "Comparing possible duplicates…")
                comparingStart = secondsSince(start);
        },
        [&](DiskCategory category, std::vector<CleanItem> items) {
            // The fourth publication (large files) ends the scan before the duplicate phase.
            if (++publications == 4)
                scanSeconds = secondsSince(start);
            // A second publication of the same category replaces the first list instead of adding
            // to it.
            published[category] = std::move(items);
        });
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    // The environment is set after construction and before any phase runs, so the walk picks up
    // the chosen thread count.
    scanner.environment.walkThreads = threads;

    // This path calls the phases one by one and fills the categories itself, so the duplicates
    // category never gets an entry and prints as 0.
    if (walkOnly) {
        auto rebuildable = scanner.scanKnownLocations();
        const auto simulators = scanner.scanSimulators();
        rebuildable.insert(rebuildable.end(), simulators.begin(), simulators.end());
        // Time of the first phases; the walk's own time is scanSeconds minus this.
        const double firstPhase = secondsSince(start);
        auto walk = scanner.walkHome();
        rebuildable.insert(rebuildable.end(), walk.artifacts.begin(), walk.artifacts.end());
        scanSeconds = secondsSince(start);
        std::fprintf(figures, "known locations, Trash and simulators: %.3f s; walk: %.3f s\n", firstPhase,
                     scanSeconds - firstPhase);
        published[DiskCategory::rebuildable] = std::move(rebuildable);
        published[DiskCategory::installers] = std::move(walk.installerItems);
        published[DiskCategory::large] = std::move(walk.largeItems);
        long candidates = 0;
        // Each size contributes all of its paths: sizes with 3 and 2 paths give 5 candidates in 2
        // sizes.
        for (const auto& [size, paths] : walk.bySize)
            candidates += long(paths.size());
        std::fprintf(figures, "duplicate candidates: %ld in %zu sizes\n", candidates, walk.bySize.size());
    } else {
        scanner.run();
    }
    const double total = secondsSince(start);

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // For example, 37 "Scanning" texts give about 74,000 entries.
    const long entries = scanningTexts * 2000; // one "Scanning" text per 2,000 entries
    const double dupSeconds = walkOnly ? 0 : total - comparingStart;

    std::fprintf(figures, "home: %s\nwalk threads: %u%s\n", home.c_str(), threads, threads == 0 ? " (one per processor)" : "");
    std::fprintf(figures, "entries walked: about %ld\n", entries);
    // scanSeconds stays 0 if fewer than four publications arrived, and the guard keeps the rate
    // from dividing by zero.
    std::fprintf(figures, "scan without duplicate phase: %.3f s (%.0f entries/s)\n", scanSeconds,
                 scanSeconds > 0 ? double(entries) / scanSeconds : 0.0);
    if (!walkOnly)
        std::fprintf(figures, "duplicate phase: %.3f s\n", dupSeconds);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    std::fprintf(figures, "total: %.3f s\npeak memory: %.1f MB\n", total, double(usage.ru_maxrss) / 1024.0);
    std::fprintf(figures, "items:");
    // Walking the full category list prints every category, with 0 for those never published.
    for (const auto category : tarnwick::engine::allDiskCategories) {
        const auto found = published.find(category);
        std::fprintf(figures, " %s %zu", std::string(tarnwick::engine::categoryValue(category)).c_str(),
                     found == published.end() ? size_t(0) : found->second.size());
    }
    // The RESULT line gives rss_kb as the raw ru_maxrss and entries as the same estimate, so
    // scripts can parse one fixed line.
    std::fprintf(figures, "\nRESULT scan=%.4f dup=%.4f total=%.4f rss_kb=%ld entries=%ld\n", scanSeconds, dupSeconds,
                 total, long(usage.ru_maxrss), entries);

    if (json) {
        QJsonArray items;
        // The map is ordered by category, so items come out grouped category by category.
        for (const auto& [category, list] : published) {
            for (const CleanItem& item : list) {
                QJsonObject o;
                o["id"] = text(item.id);
                o["category"] = text(std::string(tarnwick::engine::categoryValue(category)));
                // JSON numbers are doubles, so sizes above 2^53 bytes would lose precision.
                o["size"] = double(item.size);
                // An absent group or keeper is written as JSON null, so every object has the same
                // keys.
                o["groupID"] = item.groupID ? QJsonValue(text(*item.groupID)) : QJsonValue();
                o["keeper"] = item.keeperPath ? QJsonValue(text(*item.keeperPath)) : QJsonValue();
                items.append(o);
            }
        }
        const QByteArray out = QJsonDocument(items).toJson(QJsonDocument::Indented);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    return 0;
}
