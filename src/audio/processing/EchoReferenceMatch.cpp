/*
 * Finds the output device behind a speaker's id and name in passes over one list, strictest test
 * first. Each exact pass covers the whole list before the next begins, so a weaker match early in
 * the list cannot beat a stronger one further down.
 */
#include "audio/processing/EchoReferenceMatch.h"

namespace mivo::audioproc {

namespace {
// Expects both strings in the same case already, since contains() is case-sensitive here.
bool partial(const QString& deviceName, const QString& wanted)
{
    if (deviceName.size() < kMinPartialLength || wanted.size() < kMinPartialLength)
        return false;
    return deviceName.contains(wanted) || wanted.contains(deviceName);
}
} // namespace

SpeakerMatch resolveSpeaker(const QString& sdkId, const QString& sdkName, const std::vector<OutputDeviceRecord>& outputs,
                            std::optional<std::uint32_t> defaultOutput)
{
    using How = SpeakerMatch::How;
    auto exact = [&](auto field, How how) -> SpeakerMatch {
        for (const auto& d : outputs)
            if (field(d))
                return {d.audioDeviceID, how, d.name};
        return {};
    };
    if (!sdkId.isEmpty()) {
        // Tests whether the optional holds a value, not the number in it, so device 0 counts as
        // found.
        if (auto m = exact([&](const auto& d) { return d.uid == sdkId; }, How::Uid); m.audioDeviceID)
            return m;
        if (auto m = exact([&](const auto& d) { return d.name == sdkId; }, How::NameIsId); m.audioDeviceID)
            return m;
    }
    if (!sdkName.isEmpty())
        if (auto m = exact([&](const auto& d) { return d.name == sdkName; }, How::Name); m.audioDeviceID)
            return m;
    const QString id = sdkId.toLower(), name = sdkName.toLower();
    for (const auto& d : outputs) {
        const QString n = d.name.toLower();
        // Id and name are tried together on each device, so list order decides between partial
        // matches.
        if (partial(n, id) || partial(n, name))
            return {d.audioDeviceID, How::Partial, d.name};
    }
    if (defaultOutput)
        return {*defaultOutput, How::Default, {}};
    return {};
}

} // namespace mivo::audioproc
