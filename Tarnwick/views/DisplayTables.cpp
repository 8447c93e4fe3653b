/*
 * Maps disk categories, safety ratings, alert levels and memory-pressure numbers to translated
 * words, symbol names and tints through switches. It also computes the used fractions that the
 * disk and memory bars show. When an enum value has no case (an integer cast into the enum), the
 * switch falls out and the function returns an empty text, an empty symbol or a default tint.
 */
#include "Tarnwick/views/DisplayTables.h"

#include <QCoreApplication>

#include <algorithm>

namespace tarnwick::views {

using engine::AlertLevel;
using engine::DiskCategory;
using engine::Safety;

QString title(DiskCategory category)
{
    switch (category) {
    case DiskCategory::rebuildable: return QCoreApplication::translate("DiskCategory", "Rebuildable");
    case DiskCategory::duplicates: return QCoreApplication::translate("DiskCategory", "Duplicates");
    case DiskCategory::installers: return QCoreApplication::translate("DiskCategory", "Installers & Archives");
    case DiskCategory::large: return QCoreApplication::translate("DiskCategory", "Large Files");
    }
    // Reached only for a value no case names, which gives an empty title.
    return {};
}

std::string_view icon(DiskCategory category)
{
    switch (category) {
    case DiskCategory::rebuildable: return "hammer.fill";
    case DiskCategory::duplicates: return "doc.on.doc.fill";
    case DiskCategory::installers: return "shippingbox.fill";
    case DiskCategory::large: return "externaldrive.fill";
    }
    return {};
}

Tint tint(DiskCategory category)
{
    switch (category) {
    case DiskCategory::rebuildable: return Tint::blue;
    case DiskCategory::duplicates: return Tint::purple;
    case DiskCategory::installers: return Tint::teal;
    case DiskCategory::large: return Tint::pink;
    }
    // Blue, the rebuildable tint, stands in for an unnamed category.
    return Tint::blue;
}

QString summary(DiskCategory category)
{
    switch (category) {
    case DiskCategory::rebuildable:
        return QCoreApplication::translate("DiskCategory",
            "Simulators, build folders, caches and dependencies that tools can regenerate");
    case DiskCategory::duplicates:
        return QCoreApplication::translate("DiskCategory",
            "Identical heavy files stored more than once — one copy is always kept");
    case DiskCategory::installers:
        return QCoreApplication::translate("DiskCategory",
            "DEB, RPM, ZIP and other archives you probably already unpacked");
    case DiskCategory::large:
        return QCoreApplication::translate("DiskCategory", "The biggest single files in your home folder");
    }
    return {};
}

Tint tint(AlertLevel level)
{
    switch (level) {
    case AlertLevel::normal: return Tint::green;
    case AlertLevel::warning: return Tint::orange;
    case AlertLevel::critical: return Tint::red;
    }
    return Tint::green;
}

QString pressureLabel(int32_t pressure)
{
    // Only the exact values 4 and 2 are named, so 1, 3 or any other value reads "Normal";
    // pressureTint below runs the same two tests so that the label and the colour always agree.
    if (pressure == 4)
        return QCoreApplication::translate("MemStats", "Critical");
    if (pressure == 2)
        return QCoreApplication::translate("MemStats", "Elevated");
    return QCoreApplication::translate("MemStats", "Normal");
}

Tint pressureTint(int32_t pressure)
{
    if (pressure == 4)
        return Tint::red;
    if (pressure == 2)
        return Tint::orange;
    return Tint::green;
}

QString title(Safety safety)
{
    switch (safety) {
    case Safety::safe: return QCoreApplication::translate("Safety", "Safe");
    // The caution rating is titled "Review", matching its advice line, which begins "Review
    // first".
    case Safety::caution: return QCoreApplication::translate("Safety", "Review");
    case Safety::risky: return QCoreApplication::translate("Safety", "Risky");
    }
    return {};
}

std::string_view icon(Safety safety)
{
    switch (safety) {
    case Safety::safe: return "checkmark.shield.fill";
    case Safety::caution: return "exclamationmark.triangle.fill";
    case Safety::risky: return "xmark.octagon.fill";
    }
    return {};
}

Tint tint(Safety safety)
{
    switch (safety) {
    case Safety::safe: return Tint::green;
    case Safety::caution: return Tint::orange;
    case Safety::risky: return Tint::red;
    }
    // Green, the safe tint, stands in for an unnamed rating.
    return Tint::green;
}

QString advice(Safety safety)
{
    switch (safety) {
    case Safety::safe:
        return QCoreApplication::translate("Safety", "Safe to remove — it will be regenerated or isn't needed");
    case Safety::caution:
        return QCoreApplication::translate("Safety", "Review first — you may lose something you care about");
    case Safety::risky:
        return QCoreApplication::translate("Safety", "Keep unless you're sure — removing loses real data");
    }
    return {};
}

double diskUsedFraction(const engine::DiskStatus& disk)
{
    // A zero or negative total would divide by zero or flip the sign, so the bar shows empty
    // instead.
    if (disk.total <= 0)
        return 0;
    const double total = static_cast<double>(disk.total);
    // The max keeps a larger `available` from going negative. For example, total 500 and available
    // 120 give 380 ÷ 500 = 0.76.
    return std::max(0.0, total - static_cast<double>(disk.available)) / total;
}

double memoryUsedFraction(const monitor::MemStats& stats)
{
    if (stats.total == 0)
        return 0;
    // Summed as doubles: three 64-bit figures can overflow an unsigned sum.
    const double used = static_cast<double>(stats.app) + static_cast<double>(stats.wired)
        + static_cast<double>(stats.compressed);
    // Capped because the three parts can sum past total. For example, app 6, wired 2 and
    // compressed 1 over a total of 8 gives 9 ÷ 8, which is shown as 1.
    return std::min(used / static_cast<double>(stats.total), 1.0);
}

double fraction(uint64_t part, uint64_t total)
{
    if (total == 0)
        return 0;
    // A part larger than total gives more than 1: part 3 with total 2 gives 1.5.
    return static_cast<double>(part) / static_cast<double>(total);
}

} // namespace tarnwick::views
