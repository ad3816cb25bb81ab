#pragma once
// How the stream commands read one OSC argument: a number, a text, or
// anything else. Only integers and floating-point numbers count as numbers
// (a boolean, a blob, nil or a time tag never does), and every conversion is
// range-checked: a NaN, an infinity or a value beyond the target type gives
// no value, so a handler takes its refusal path instead of guessing.

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <optional>

namespace mivo {

struct OscArgument {
    enum class Kind { number, text, other };
    Kind kind = Kind::other;
    QString text;                        // with Kind::text
    std::optional<std::int64_t> integer; // with Kind::number: truncated toward zero; none when not finite or beyond 64 bits

    bool isNumber() const { return kind == Kind::number; }
    bool isText() const { return kind == Kind::text; }
    // The number as a signed 32-bit integer; none when it is not a number or does not fit.
    std::optional<std::int32_t> int32() const;

    static OscArgument read(const QVariant& value);
    // The argument at `index`; Kind::other past the end.
    static OscArgument at(const std::optional<QVariantList>& arguments, qsizetype index);
    static OscArgument at(const QVariantList& arguments, qsizetype index);
};

// Whole-name match, ignoring case: "*" any run of characters (also none),
// "?" exactly one. Plain characters only; no pattern language beyond these two.
bool oscNameMatches(const QString& pattern, const QString& name);

} // namespace mivo
