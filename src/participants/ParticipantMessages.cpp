// The participant model's OSC registrations: the per-participant outgoing
// messages, the list messages and the participant commands, in the order
// they are registered at start-up.

#include "participants/ParticipantMessages.h"

#include "participants/ParticipantManager.h"
#include "participants/ParticipantManagerModel.h"

#include "osc/MOSCManager.h"

#include <cmath>

namespace mivo {

namespace {

// Gives the handlers below a typed empty response. Two of them declare no return type and take
// MOSCResponse from this call; a bare std::nullopt would deduce the wrong type.
MOSCResponse none() { return std::nullopt; }

// The pointer refers into the message's own argument list, so it must not be kept beyond the
// message. A missing list and an empty one both give null.
const QVariant* firstArgument(const MOSCMessage& m)
{
    if (!m.arguments || m.arguments->isEmpty())
        return nullptr;
    return &m.arguments->front();
}

} // namespace

std::optional<QString> applySubscribeCommand(MOSCParticipantManagerModel& model, const QVariant* argument)
{
    // The stored type is tested first because QVariant would also convert a text such as "2" to a
    // number.
    const int type = argument ? argument->metaType().id() : QMetaType::UnknownType;
    if (type != QMetaType::Int && type != QMetaType::Float && type != QMetaType::Double)
        return QStringLiteral("first argument must be int or float");
    const double value = argument->toDouble();
    // Truncated toward zero; non-finite and huge values name no mode.
    const double truncated = std::trunc(value);
    // Casting a double outside the 64-bit range is undefined, so this test must precede the cast
    // below; the limit is 2^63. A value of 2.9 passes as 2 and -0.5 as 0.
    if (!std::isfinite(truncated) || std::fabs(truncated) >= 9223372036854775808.0)
        return QStringLiteral("incorrect value sent for subscribe mode");
    const auto mode = subscribeModeFromRaw(static_cast<std::int64_t>(truncated));
    if (!mode)
        return QStringLiteral("incorrect value sent for subscribe mode");
    model.setSubscribeMode(*mode);
    return std::nullopt;
}

std::optional<QString> applyGalTrackModeCommand(MOSCParticipantManagerModel& model, const QVariant* argument)
{
    // Stricter than the subscribe command: a float is refused even when it is exactly 1.0.
    if (!argument || argument->metaType().id() != QMetaType::Int)
        return QStringLiteral("first argument must be int");
    const int value = argument->toInt();
    if (value != 0 && value != 1)
        return QStringLiteral("galTrackMode must be 0 (participant ID) or 1 (mivo ID)");
    model.galTrackMode = value;
    return std::nullopt;
}

void MOSCParticipantManagerModel::registerMessages()
{
    auto& osc = MOSCManager::shared();

    registerParticipantOutgoingMessages(*this);
    registerParticipantListMessages(*this);

    // The handlers hold a plain pointer to this model, so it must outlive their registration. A
    // refused argument is reported through error, with the response left empty.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("galTrackMode"), MOSCRequireHostMode::none, 1,
        [this](const MOSCMessage& m, std::optional<MOSCError>& error) {
            if (auto failure = applyGalTrackModeCommand(*this, firstArgument(m)))
                error = MOSCError::invalidArgument(*failure);
            return none();
        });
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("galleryCount"), MOSCRequireHostMode::none, 0,
        [this](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            MOSCResponseMessageSegments segment;
            // Counts the stored order, so ids that userIDListFromSDK left out are not included.
            segment.arguments = OscValues{OscValue::int32(std::int32_t(galleryOrder.get().size()))};
            return std::vector<MOSCResponseMessageSegments>{std::move(segment)};
        },
        QStringLiteral("galleryCount"));

    registerParticipantOrderMessages(*this);

    osc.addOSCMessageActionForFullMessage(QStringLiteral("subscribe"), MOSCRequireHostMode::none, 1,
                                          [this](const MOSCMessage& m, std::optional<MOSCError>& error) {
                                              if (auto failure = applySubscribeCommand(*this, firstArgument(m)))
                                                  error = MOSCError::invalidArgument(*failure);
                                              return none();
                                          });
}

} // namespace mivo
