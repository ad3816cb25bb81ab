/*
 * Sorts a loosely typed OSC value into number, text or other, so that handlers test for a missing
 * value instead of converting by themselves. Both `at` overloads end in `read`, which alone
 * decides the kind, and `int32` narrows its result afterwards.
 */
#include "streams/osc/OscArgument.h"

#include "participants/NameMatching.h"

#include <cmath>
#include <limits>

namespace mivo {

std::optional<std::int32_t> OscArgument::int32() const
{
    if (kind != Kind::number || !integer)
        return std::nullopt;
    if (*integer < std::numeric_limits<std::int32_t>::min() || *integer > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*integer);
}

OscArgument OscArgument::read(const QVariant& value)
{
    OscArgument a;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        a.kind = Kind::number;
        a.integer = value.toLongLong();
        break;
    case QMetaType::Float:
    case QMetaType::Double: {
        a.kind = Kind::number;
        // The kind is already number here, so a NaN has isNumber() true but no `integer`; callers
        // must test both. 2.9 gives 2 and -2.9 gives -2.
        const double d = value.toDouble();
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0)
            a.integer = std::int64_t(std::trunc(d));
        break;
    }
    case QMetaType::QString:
        a.kind = Kind::text;
        a.text = value.toString();
        break;
    default:
        break; // booleans, blobs, nil, time tags: neither a number nor a text
    }
    return a;
}

OscArgument OscArgument::at(const std::optional<QVariantList>& arguments, qsizetype index)
{
    if (!arguments)
        return {};
    return at(*arguments, index);
}

OscArgument OscArgument::at(const QVariantList& arguments, qsizetype index)
{
    if (index < 0 || index >= arguments.size())
        return {};
    return read(arguments[index]);
}

bool oscNameMatches(const QString& pattern, const QString& name)
{
    // The matcher takes the name first, the reverse of this function's parameters; swapped, a "*"
    // inside a name would act as a wildcard.
    return asciiWildcardMatch(name.toCaseFolded(), pattern.toCaseFolded());
}

} // namespace mivo
