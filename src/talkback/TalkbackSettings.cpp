/*
 * Turns the talkback preferences into a JSON object and back. encode() gathers values held here,
 * in the view model and in the ducking levels; loadSettings() writes them to the same three
 * places. Each stored key is judged on its own, so one bad value is logged and replaced or skipped
 * while the others still load. Levels and pending latches may be keyed by stream id or by list
 * position, and positions are resolved against the current stream list. That list must therefore
 * be filled before loading, and the load ends by pruning what belongs to no existing stream.
 */
#include "talkback/TalkbackSettings.h"

#include "talkback/TalkbackCaptureSettings.h"
#include "talkback/TalkbackDuckingLevels.h"
#include "talkback/TalkbackViewModel.h"

#include "talkback/TalkbackInternal.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/settings/StoredValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <cmath>
#include <limits>

namespace mivo {

using namespace talkback;

namespace {

// One spelling for ids in the store: upper case, no braces. outputID() reads it back, since QUuid
// parsing ignores case.
QString canonical(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// A 32-bit level as the shortest decimal that reads back as the same float
// (0.4, not 0.4000000059604645).
double jsonNumber(float value)
{
    // Shortest form of a float fits well within 32 characters, so the error code is not looked at.
    // to_chars writes no terminator, hence the std::string before strtod.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

// Text that does not parse yields a null QUuid, so it comes back as nullopt, as the null id itself
// does.
std::optional<QUuid> outputID(const QString& text)
{
    const QUuid id(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// Keeps "not a number" apart from "a number too large": "12" is valid, "abc" is none, and
// "99999999999999999999" is outOfRange, which callers log while they pass over none silently.
enum class Position { none, valid, outOfRange };

// An optional sign and decimal digits, within the signed 64-bit range.
Position parsePosition(const QString& text, std::int64_t& out)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return Position::none;
    bool ok = false;
    // The pattern has already vouched for the digits, so a failure here means overflow; out is
    // then 0 and must not be used.
    out = text.toLongLong(&ok);
    return ok ? Position::valid : Position::outOfRange;
}

// An object whose every value is a number, or none (the key counts as missing).
std::optional<QJsonObject> numberObject(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    // A single non-number refuses the whole object. An empty object passes, and as
    // channelDuckingVolumes it clears the channel levels.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!it.value().isDouble())
            return std::nullopt;
    return o;
}

// A stored level: clamped to 0...1; one that is no number at all (too large
// for a 32-bit float) takes the default, with a line.
float storedLevel(const QString& key, double value)
{
    // The finiteness test has to precede the clamp, which would turn infinity into a full 1.0
    // instead of the default. Finite values are only limited: 1.7 becomes 1.0 and -0.2 becomes 0.
    const float level = float(value);
    if (!std::isfinite(level)) {
        log(2, QStringLiteral("Talkback: stored ducking level of '%1' is not a number; 40 % used").arg(key));
        return TalkbackDuckingLevels::kDefaultDuckingLevel;
    }
    return std::clamp(level, 0.0f, 1.0f);
}

void skipOutOfRange(const QString& what, const QString& text)
{
    log(2, QStringLiteral("Talkback: stored %1 '%2' is beyond any position; skipped").arg(what, text));
}

// A stored value of the wrong kind: named with what is used instead.
void refusedValue(const char* key, const QJsonValue& value, const QString& used)
{
    refuseStoredValue(QStringLiteral("talkbackStore"), QLatin1String(key), value, used);
}

QString onOff(bool on) { return on ? QStringLiteral("on is used") : QStringLiteral("off is used"); }

} // namespace

TalkbackSettings::TalkbackSettings(TalkbackViewModel& view, TalkbackDuckingLevels& levels) : view_(view), levels_(levels) {}

// Defined here, where the included header makes TalkbackCaptureSettings a complete type, as
// deleting it through a unique_ptr requires.
TalkbackSettings::~TalkbackSettings() = default;

void TalkbackSettings::adoptCaptureSettings(std::unique_ptr<TalkbackCaptureSettings> settings)
{
    // Ownership moves in. Settings adopted earlier are destroyed by this assignment, so no pointer
    // to them may be used afterwards.
    ownedCaptureSettings_ = std::move(settings);
}

QJsonObject TalkbackSettings::encode() const
{
    QJsonObject o;
    o[QStringLiteral("isTalkbackEnabled")] = view_.isTalkbackEnabled.get();
    o[QStringLiteral("suppressMeetingMic")] = suppressMeetingMic.get();
    o[QStringLiteral("noiseSuppressionEnabled")] = noiseSuppressionEnabled.get();
    o[QStringLiteral("noiseSuppressionLevel")] = jsonNumber(noiseSuppressionLevel.get());
    o[QStringLiteral("echoCancellationEnabled")] = echoCancellationEnabled.get();
    o[QStringLiteral("isDuckingEnabled")] = isDuckingEnabled.get();
    QJsonObject channelLevels;
    for (const auto& [id, level] : levels_.channelDuckingVolumes.get())
        channelLevels[canonical(id)] = jsonNumber(level);
    o[QStringLiteral("channelDuckingVolumes")] = channelLevels;
    QJsonObject slotLevels;
    // Positions are written as plain decimal text, 7 as "7", which parsePosition() accepts on the
    // way back.
    for (const auto& [position, level] : levels_.slotDuckingVolumes.get())
        slotLevels[QString::number(position)] = jsonNumber(level);
    o[QStringLiteral("slotDuckingVolumes")] = slotLevels;
    o[QStringLiteral("duckingTrigger")] = duckingTrigger.get() == DuckingTrigger::channelOpen
                                              ? QStringLiteral("channelOpen")
                                              : QStringLiteral("audioDetected");
    QStringList pending;
    for (const QUuid& id : view_.pendingLatchedStreamIDs.get())
        pending << canonical(id);
    // QSet iteration order is unspecified; sorting makes equal sets give equal JSON.
    std::sort(pending.begin(), pending.end());
    o[QStringLiteral("pendingLatchedStreamIDs")] = QJsonArray::fromStringList(pending);
    return o;
}

// Missing keys are treated in two ways: the flags and the noise-suppression level go to their
// defaults, while ducking levels, trigger and pending latches keep their current values.
void TalkbackSettings::loadSettings(const QJsonObject& store)
{
    auto flag = [&](const char* key, bool fallback) {
        const QJsonValue v = store.value(QLatin1String(key));
        // A missing key reads as undefined and takes the fallback silently. Anything else that is
        // not a bool, a JSON null included, is logged first.
        if (!v.isBool() && !v.isUndefined())
            refusedValue(key, v, onOff(fallback));
        return v.isBool() ? v.toBool() : fallback;
    };
    view_.isTalkbackEnabled = flag("isTalkbackEnabled", false);
    suppressMeetingMic = flag("suppressMeetingMic", false);
    noiseSuppressionEnabled = flag("noiseSuppressionEnabled", false);
    {
        const QJsonValue v = store.value(QStringLiteral("noiseSuppressionLevel"));
        if (!v.isDouble() && !v.isUndefined())
            refusedValue("noiseSuppressionLevel", v, QStringLiteral("50 is used"));
        float level = v.isDouble() ? float(v.toDouble()) : kDefaultNoiseSuppressionLevel;
        // Only a stored number too large for a float ends up here, as a missing or mistyped value
        // has already become the default. Finite levels are not clamped.
        if (!std::isfinite(level)) {
            log(2, QStringLiteral("Talkback: stored noise-suppression level is not a number; 50 used"));
            level = kDefaultNoiseSuppressionLevel;
        }
        noiseSuppressionLevel = level;
    }
    echoCancellationEnabled = flag("echoCancellationEnabled", true);
    isDuckingEnabled = flag("isDuckingEnabled", true);

    const std::vector<MISOStreamPtr> streams = StreamManagerModel::shared().streams.get();
    // Signed, so that comparing it with a negative position stays a signed comparison.
    const auto count = std::int64_t(streams.size());

    // This pass only reports; the blocks below repeat the check and skip a refused object.
    for (const char* key : {"channelDuckingVolumes", "slotDuckingVolumes"})
        if (const QJsonValue v = store.value(QLatin1String(key)); !v.isUndefined() && !numberObject(v))
            refusedValue(key, v, QStringLiteral("the ducking levels stay as they are"));
    if (const auto levels = numberObject(store.value(QStringLiteral("channelDuckingVolumes")))) {
        std::map<QUuid, float> channelLevels;
        std::map<std::int64_t, float> slotLevels;
        for (auto it = levels->begin(); it != levels->end(); ++it) {
            const float level = storedLevel(it.key(), it.value().toDouble());
            // Keys are tried as an id first, then as a position. With three streams, "1" sets the
            // level of the second stream, while "5" or "-1" is kept as a slot level. If an id and
            // a position name the same stream, the one visited later wins.
            if (const auto id = outputID(it.key())) {
                channelLevels[*id] = level;
                continue;
            }
            std::int64_t p = 0;
            switch (parsePosition(it.key(), p)) {
            case Position::valid:
                if (p >= 0 && p < count)
                    channelLevels[streams[std::size_t(p)]->id] = level;
                else
                    slotLevels[p] = level;
                break;
            case Position::outOfRange:
                skipOutOfRange(QStringLiteral("ducking level key"), it.key());
                break;
            case Position::none:
                break;
            }
        }
        // Channel levels are replaced as a whole, whereas slot levels are merged into those
        // already held.
        levels_.channelDuckingVolumes = std::move(channelLevels);
        auto positionLevels = levels_.slotDuckingVolumes.get();
        for (const auto& [p, level] : slotLevels)
            positionLevels[p] = level;
        levels_.slotDuckingVolumes = std::move(positionLevels);
    }

    // Runs after the channel block so that an explicit slot entry wins: "5" at 0.3 there and 0.6
    // here leaves 0.6. Positions stay slot levels here even when a stream sits at them.
    if (const auto levels = numberObject(store.value(QStringLiteral("slotDuckingVolumes")))) {
        auto positionLevels = levels_.slotDuckingVolumes.get();
        for (auto it = levels->begin(); it != levels->end(); ++it) {
            std::int64_t p = 0;
            const Position kind = parsePosition(it.key(), p);
            if (kind == Position::valid)
                positionLevels[p] = storedLevel(it.key(), it.value().toDouble());
            else if (kind == Position::outOfRange)
                skipOutOfRange(QStringLiteral("ducking slot"), it.key());
        }
        levels_.slotDuckingVolumes = std::move(positionLevels);
    }

    const QJsonValue trigger = store.value(QStringLiteral("duckingTrigger"));
    if (trigger.isString() && trigger.toString() == QLatin1String("channelOpen"))
        duckingTrigger = DuckingTrigger::channelOpen;
    else if (trigger.isString() && trigger.toString() == QLatin1String("audioDetected"))
        duckingTrigger = DuckingTrigger::audioDetected;
    else if (!trigger.isUndefined())
        refusedValue("duckingTrigger", trigger,
                     duckingTrigger.get() == DuckingTrigger::channelOpen ? QStringLiteral("\"channelOpen\" stays")
                                                                         : QStringLiteral("\"audioDetected\" stays"));

    const QJsonValue ids = store.value(QStringLiteral("pendingLatchedStreamIDs"));
    const QJsonArray idList = ids.toArray();
    // toArray() gives an empty list for a non-array, for which all_of is true, hence the isArray()
    // test. A stored empty array counts as valid and clears the pending latches.
    const bool idTexts =
        ids.isArray() && std::all_of(idList.begin(), idList.end(), [](const QJsonValue& e) { return e.isString(); });
    if (!ids.isUndefined() && !idTexts)
        refusedValue("pendingLatchedStreamIDs", ids, QStringLiteral("the stored positions, if any, are used instead"));
    // Ids take precedence: the positions are read only when the id list is missing or refused.
    if (idTexts) {
        QSet<QUuid> pending;
        for (const QJsonValue& e : idList)
            if (const auto id = outputID(e.toString()))
                pending.insert(*id);
        view_.pendingLatchedStreamIDs = std::move(pending);
    } else if (const QJsonValue indices = store.value(QStringLiteral("pendingLatchedStreamIndices"));
               !indices.isArray() && !indices.isUndefined()) {
        refusedValue("pendingLatchedStreamIndices", indices, QStringLiteral("the pending latches stay as they are"));
    } else if (indices.isArray()) {
        const QJsonArray list = indices.toArray();
        const bool integers = std::all_of(list.begin(), list.end(), [](const QJsonValue& e) {
            // JSON numbers arrive as doubles, so 2.0 counts as a position, while a single 2.5
            // refuses the whole list.
            return e.isDouble() && std::isfinite(e.toDouble()) && std::trunc(e.toDouble()) == e.toDouble();
        });
        if (!integers)
            refusedValue("pendingLatchedStreamIndices", indices, QStringLiteral("the pending latches stay as they are"));
        if (integers) {
            QSet<QUuid> pending;
            for (const QJsonValue& e : list) {
                const double p = e.toDouble();
                // Beyond 2^63 a double no longer converts to an integer.
                if (std::fabs(p) >= 9.2e18) {
                    skipOutOfRange(QStringLiteral("pending latch index"), QString::number(p, 'g', 17));
                    continue;
                }
                const auto position = std::int64_t(p);
                // Positions without a stream are dropped silently: with three streams, [0, 2, 7]
                // keeps the first and the third.
                if (position >= 0 && position < count)
                    pending.insert(streams[std::size_t(position)]->id);
            }
            view_.pendingLatchedStreamIDs = std::move(pending);
        }
    }
    // Comes last because the stored ids were taken without checking that their streams exist.
    pruneDeletedStreamState();
}

void TalkbackSettings::pruneDeletedStreamState()
{
    // With no streams at all this set is empty, and every pending latch is dropped.
    QSet<QUuid> existing;
    for (const auto& s : StreamManagerModel::shared().streams.get())
        existing.insert(s->id);
    // Assigned only when an entry goes: this runs at every synchronisation.
    const QSet<QUuid>& pending = view_.pendingLatchedStreamIDs.get();
    // Pending {A, B} with streams {B, C} becomes {B}; pending {B} alone is left unassigned. The
    // intersection is complete before the assignment, so pending is not read after the value
    // changes.
    if (std::any_of(pending.begin(), pending.end(), [&](const QUuid& id) { return !existing.contains(id); }))
        view_.pendingLatchedStreamIDs = pending & existing;
    levels_.keepOnly(existing);
}

} // namespace mivo
