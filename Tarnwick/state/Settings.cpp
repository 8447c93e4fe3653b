/*
 * Reads the two user settings from QSettings and falls back to a default on any stored value it
 * cannot accept. It also converts the large-file threshold from megabytes to bytes with
 * saturation.
 */
#include "Tarnwick/state/Settings.h"

#include <QSettings>
#include <QVariant>

#include <limits>

namespace tarnwick::state::Settings {

int64_t largeFileMinMB(const QSettings& settings)
{
    const QVariant value = settings.value(QString::fromLatin1(largeFileMinMBKey));
    bool ok = false;
    qlonglong megabytes = 0;
    // Only integer and text types are parsed. Any other type, such as a double or a bool, leaves
    // `ok` false, so the result is 200.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        megabytes = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Text-based formats store numbers as text; only a whole integer counts.
        megabytes = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    // 0 and negative values also fall back: a stored −5 gives 200.
    if (!ok || megabytes < 1)
        return defaultLargeFileMinMB;
    return megabytes;
}

bool alertsEnabled(const QSettings& settings)
{
    const QVariant value = settings.value(QString::fromLatin1(alertsEnabledKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString();
        // Only the exact lowercase texts count, so "False" or "0" fall through to true.
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return true;
}

int64_t megabytesToBytes(int64_t megabytes)
{
    int64_t bytes = 0;
    // 200 MB gives 200,000,000 bytes. On overflow, negative input saturates at the minimum and
    // other input at the maximum.
    if (__builtin_mul_overflow(megabytes, int64_t(1'000'000), &bytes))
        return megabytes < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return bytes;
}

} // namespace tarnwick::state::Settings
