#pragma once
// Small helpers the feature managers share: reading handler arguments by
// position with their exact types (a number is never taken for a text),
// refusing texts longer than the meeting takes, and reaching the SDK's
// meeting service.

#include "core/Logging.h"
#include "core/TextLimits.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace mivo::features {

inline const QVariant* argumentAt(const std::optional<QVariantList>& args, qsizetype index)
{
    if (!args || index < 0 || index >= args->size())
        return nullptr;
    return &(*args)[index];
}

// The argument as a text when it is one (OSC strings and symbols).
inline std::optional<QString> stringArgument(const std::optional<QVariantList>& args, qsizetype index)
{
    const QVariant* v = argumentAt(args, index);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}
inline std::optional<QString> stringArgument(const QVariantList& args, qsizetype index)
{
    return stringArgument(std::optional<QVariantList>(args), index);
}

// The argument as a whole number when it is a number (integers, finite
// floats truncated toward zero within int64); none otherwise. A flag (T or
// F) is no number: it takes the command's missing-argument path.
inline std::optional<std::int64_t> integerArgument(const std::optional<QVariantList>& args, qsizetype index)
{
    const QVariant* v = argumentAt(args, index);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v->toLongLong();
    case QMetaType::ULongLong: {
        const auto u = v->toULongLong();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                             : std::int64_t(u);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v->toDouble();
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return std::nullopt;
        return std::int64_t(d);
    }
    default:
        return std::nullopt;
    }
}

// The bytes a text holds, as a queued call that carries it counts them.
inline std::size_t textBytes(const QString& text) { return std::size_t(text.size()) * sizeof(QChar); }

// A controller's text for the meeting that is longer than any real one
// (core/TextLimits.h) is refused: the refusal's text names `what` ("chat
// message") and the text's length, never the text. None when it fits.
inline std::optional<QString> meetingLimitRefusal(const QString& text, qsizetype longest, const char* what)
{
    if (text.size() <= longest)
        return std::nullopt;
    return QStringLiteral("%1 of %2 characters refused: at most %3 characters")
        .arg(QLatin1String(what), QString::number(text.size()), QString::number(longest));
}
// Whether the text fits; a refusal is logged (level 2).
inline bool withinMeetingLimit(const QString& text, qsizetype longest, const char* what)
{
    const auto refusal = meetingLimitRefusal(text, longest, what);
    if (refusal)
        logMessage(2, *refusal);
    return !refusal;
}

inline MivoSDKMeetingService* meetingService() { return MivoSDK::sharedSDK().getMeetingService(); }

} // namespace mivo::features
