/*
 * Reads target values strictly by their stored type and answers target lookups for a program that
 * is in no meeting. getUserFromPart matches the target kind, checks the value with targetInteger
 * or isTargetString, logs the outcome and returns an id or a negative code. Nothing is stored
 * between calls.
 */
#include "osc/MOSCParticipantServices.h"

#include "core/Logging.h"

#include <cmath>

namespace mivo {

// Switches on the stored type instead of letting QVariant convert, so the string "12", a bool or
// an invalid variant gives none.
std::optional<std::int64_t> targetInteger(const QVariant& value, std::int64_t min, std::int64_t max)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: {
        const qlonglong v = value.toLongLong();
        if (v < min || v > max)
            return std::nullopt;
        return v;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        // A negative max is ruled out before the cast, since -1 would become the largest unsigned
        // value and let every number through. A min of zero or less needs no test, as v cannot be
        // below it.
        if (max < 0 || v > static_cast<qulonglong>(max) || (min > 0 && v < static_cast<qulonglong>(min)))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        // NaN, infinities and fractions are refused rather than rounded: 12.0 gives 12, 12.5 gives
        // none.
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) || d > static_cast<double>(max))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

bool isTargetString(const QVariant& value) { return value.metaType().id() == QMetaType::QString; }

std::int64_t MOSCNoMeetingParticipants::getUserFromPart(const QString& kind, const QVariant& value)
{
    // The kind is lower-cased once, so the literals compared below must stay in lower case.
    const QString k = kind.toLower();
    if (k == QLatin1String("mivoid")) {
        // The upper bound keeps the id within the 32 bits that user-command handlers take. The
        // number is returned without checking that such a user exists.
        const auto id = targetInteger(value, 0, 0xffffffffLL);
        if (!id) {
            logOSCMessage(1, QStringLiteral("no valid arguments sent with mivoID message"));
            return -1;
        }
        logOSCMessage(4, QStringLiteral("Got userID from mivoID"));
        return *id;
    }
    if (k == QLatin1String("pid")) {
        if (!isTargetString(value)) {
            logOSCMessage(1, QStringLiteral("no valid arguments sent with persistent ID message"));
            return -1;
        }
        logOSCMessage(1, QStringLiteral("no user for sent persistent ID"));
        return -1;
    }
    if (k == QLatin1String("galindex")) {
        // The full 64-bit range makes this a check of the type only; a well-formed index still
        // finds nobody.
        if (!targetInteger(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())) {
            logOSCMessage(1, QStringLiteral("no valid arguments sent with galIndex message"));
            return -1;
        }
        logOSCMessage(1, QStringLiteral("index out of bounds with galIndex request"));
        return -1;
    }
    if (k == QLatin1String("username")) {
        if (!isTargetString(value)) {
            logOSCMessage(1, QStringLiteral("no valid arguments sent with username message"));
            return -1;
        }
        const QString name = value.toString();
        // Only an empty string gives -2; a value that is not a string has already returned -1
        // above.
        if (name.isEmpty()) {
            logOSCMessage(2, QStringLiteral("empty username sent so returning -2"));
            return -2;
        }
        logOSCMessage(2, QStringLiteral("no user with sent userName {E}") + cutForLog(name, kLoggedArgumentCharacters) +
                             QStringLiteral("{/E}"));
        return -1;
    }
    // An unknown kind ends here without a log line.
    return -1;
}

} // namespace mivo
