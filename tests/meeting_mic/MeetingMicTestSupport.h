#pragma once
// A simulated meeting, the media core and the meeting microphone, with one
// input routed to it and every log line (application and system log) kept.

#include "mivosdk/SimTestSupport.h"
#include "support/ClockScript.h"

#include "audio/meetingmic/MISOAudioInputManager.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/media/MediaCore.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimMicSource.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mivo::test {

class MeetingMicFixture : public SimMeetingFixture {
protected:
    using Mic = meetingmic::MISOAudioInputManager;

    void SetUp() override
    {
        SimMeetingFixture::SetUp();
        // System-log lines take their place among the application log's
        // (those written on the client's own thread join at the next look).
        Mic::setSystemLogWriter([this](const QString& line) { lines.console(line); });
    }
    void TearDown() override
    {
        if (port)
            media::MediaCore::shared().remove(port->id());
        port.reset();
        mic.reset();
        Mic::setSystemLogWriter(nullptr);
        SimMeetingFixture::TearDown();
    }

    // The meeting (entered unless `inMeeting` is false), the manager and an
    // input source port, not yet routed.
    void makeMic(bool inMeeting = true)
    {
        makeSim();
        if (inMeeting)
            enter(true);
        mic = std::make_unique<Mic>();
        mic->setActiveAudioSource(meetingmic::MISOAudioInputSourceHardwareMic);
        port = media::MediaCore::shared().addAudioSource(
            {"audio-input", media::Medium::Audio, media::Role::Source, "Desk", media::PersistentDevice});
        if (inMeeting)
            meetingStarted();
    }
    void meetingStarted() { NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification)); }
    void meetingEnded() { NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification)); }
    // Routes channel 3 of the input (a microphone) to the meeting microphone
    // through its route's owner: the routed hook enables it.
    void route(bool on = true)
    {
        mic->route().setFeed(on ? port->id() : media::EndpointId{}, 3, meetingmic::MISOAudioInputSourceHardwareMic);
        settle();
    }
    // One block of `frames` mono samples through the route.
    void feed(const std::int16_t* samples, std::uint32_t frames, std::uint32_t rate = 48000, std::uint16_t channels = 1)
    {
        media::AudioBlock b{samples, frames, channels, rate, 0, {}, 3};
        port->deliver(b);
    }
    mivosdk::sim::SimMicSource& simMic() { return sim().media().micSource(); }
    void setMyAudio(bool unmuted) { ASSERT_TRUE(sim().setAudioUnmuted(sim().myUserID(), unmuted)); }

    QStringList takeLines() { return lines.take(); }
    static int countOf(const QStringList& l, const QString& part) { return LineCollector::countOf(l, part); }

    std::unique_ptr<Mic> mic;
    std::shared_ptr<media::AudioSourcePort> port;
    LineCollector lines;
};

// Keeps the last part of the name of each of these notifications posted, in order.
inline std::vector<Subscription> collectNotes(std::initializer_list<const char*> names, QStringList& notes)
{
    std::vector<Subscription> watches;
    for (const char* name : names)
        watches.push_back(NotificationCenter::shared().addObserver(
            QString::fromLatin1(name), [&notes](const Notification& note) { notes << note.name.section(QLatin1Char('.'), 1); }));
    return watches;
}

} // namespace mivo::test
