// The participant model's outgoing messages: per-participant feedback,
// the "list" stream, "listCleared", and the gallery and spotlight orders.

#include "participants/ParticipantFeedback.h"

#include "participants/ParticipantManager.h"
#include "participants/ParticipantMessages.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "osc/MOSCManager.h"

#include <unordered_set>

namespace mivo {

void scheduleFeedbackTask(std::function<void()> fn) { singleShot(Duration::zero(), std::move(fn)); }

// ---- list watches ----

struct ParticipantFeedback::ListWatch {
    ParticipantList armed;
    bool pending = false;
    Subscription watch;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

struct ParticipantFeedback::OrderWatch {
    bool pending = false;
    Subscription watch;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

ParticipantFeedback::ParticipantFeedback(MOSCParticipantManagerModel& model) : model_(model) {}

ParticipantFeedback::~ParticipantFeedback() = default;

void ParticipantFeedback::sendChosen(const MOSCParticipantPtr& record, const QStringList& words,
                                     std::optional<int> index, const OscValues& extras) const
{
    int i = *index;
    if (i < 0 || i >= words.size()) {
        MOSCLogging::sharedManager().logMessageWithLevel(
            2, QStringLiteral("message index %1 is greater than the number of messages for message %2 - forcing to zero")
                   .arg(i)
                   .arg(words.value(0)));
        i = 0;
    }
    MOSCParticipantManager::shared().sendUserMessage(record, words.at(i), extras);
}

// ---- per-participant watches ----

void ParticipantFeedback::track(const MOSCParticipantPtr& record)
{
    const std::int64_t id = record->mivoID.get();
    if (id < 1 || id > std::int64_t(0xffffffffLL) || tracked_.count(record.get()))
        return;
    auto& chains = tracked_[record.get()];
    chains.reserve(registrations_.size());
    for (const auto& r : registrations_)
        chains.push_back(r.arm(record));
}

void ParticipantFeedback::untrack(const MOSCParticipant* record) { tracked_.erase(record); }

void ParticipantFeedback::followSubscribed()
{
    for (const auto& p : model_.subscribed.get())
        track(p);
    subscribedFollow_ = model_.subscribed.observe([this](const ParticipantList& now, const ParticipantList&) {
        std::unordered_set<const MOSCParticipant*> present;
        present.reserve(now.size());
        for (const auto& p : now)
            present.insert(p.get());
        for (auto it = tracked_.begin(); it != tracked_.end();) {
            if (!present.count(it->first))
                it = tracked_.erase(it);
            else
                ++it;
        }
        for (const auto& p : now)
            track(p);
    });
}

// ---- "list" and "listCleared" ----

OscValues ParticipantFeedback::listArguments(const MOSCParticipant& record) const
{
    return OscValues{
        OscValue::int32(0),
        OscValue::int32(std::int32_t(model_.subscribed.get().size())),
        OscValue::integer(record.role.get()),
        OscValue::int32(record.isOnline.get() ? 1 : 0),
        OscValue::int32(record.videoIsOn.get() ? 1 : 0),
        OscValue::int32(record.audioIsOn.get() ? 1 : 0),
        OscValue::int32(record.handIsRaised.get() ? 1 : 0),
    };
}

void ParticipantFeedback::sendList(const MOSCParticipantPtr& record) const
{
    if (record)
        MOSCParticipantManager::shared().sendUserMessage(record, QStringLiteral("list"), listArguments(*record));
}

void ParticipantFeedback::watchList()
{
    list_ = std::make_unique<ListWatch>();
    list_->armed = model_.subscribed.get();
    std::weak_ptr<bool> alive = list_->alive;
    list_->watch = model_.subscribed.observe([this, alive](const ParticipantList&, const ParticipantList&) {
        if (list_->pending)
            return;
        list_->pending = true;
        scheduleFeedbackTask([this, alive] {
            if (!alive.lock())
                return;
            const ParticipantList now = model_.subscribed.get();
            const ParticipantList before = std::exchange(list_->armed, now);
            list_->pending = false;
            if (now == before) {
                for (const auto& p : now)
                    sendList(p);
            } else {
                const std::unordered_set<const MOSCParticipant*> oldSet = [&] {
                    std::unordered_set<const MOSCParticipant*> s;
                    for (const auto& p : before)
                        s.insert(p.get());
                    return s;
                }();
                std::unordered_set<const MOSCParticipant*> newSet;
                for (const auto& p : now)
                    newSet.insert(p.get());
                for (const auto& p : now)
                    if (!oldSet.count(p.get()))
                        sendList(p);
                for (const auto& p : before)
                    if (!newSet.count(p.get()))
                        sendList(p);
            }
            if (now.empty() && !before.empty())
                MOSCManager::shared().sendNewMessage(QStringLiteral("listCleared"), {});
        });
    });
    model_.listAction = [this](const MOSCParticipantPtr& record, std::int64_t, std::optional<ParticipantElementState>,
                               const ParticipantList&, const ParticipantList&) { sendList(record); };
}

// ---- "galleryOrder" and "spotOrder" ----

void ParticipantFeedback::sendGalleryOrder() const
{
    MOSCManager::shared().sendNewMessage(
        QStringLiteral("galleryOrder"), participantMessageValues(model_.getGalleryTrackingInfo(model_.galleryOrder.get())));
}

void ParticipantFeedback::sendSpotOrder() const
{
    MOSCManager::shared().sendNewMessage(
        QStringLiteral("spotOrder"), participantMessageValues(model_.getGalleryTrackingInfo(model_.spotlitUsers.get())));
}

void ParticipantFeedback::watchOrders()
{
    auto makeWatch = [this](Observable<UserIDList>& list, void (ParticipantFeedback::*send)() const) {
        auto w = std::make_unique<OrderWatch>();
        OrderWatch* raw = w.get();
        std::weak_ptr<bool> alive = w->alive;
        w->watch = list.observe([this, raw, alive, send](const UserIDList&, const UserIDList&) {
            if (raw->pending)
                return;
            raw->pending = true;
            scheduleFeedbackTask([this, raw, alive, send] {
                if (!alive.lock())
                    return;
                raw->pending = false;
                (this->*send)();
            });
        });
        return w;
    };
    gallery_ = makeWatch(model_.galleryOrder, &ParticipantFeedback::sendGalleryOrder);
    spotlight_ = makeWatch(model_.spotlitUsers, &ParticipantFeedback::sendSpotOrder);
}

// ---- the registrations ----

namespace {

ParticipantFeedback::WordChooser<bool> onOff()
{
    return [](const bool& now, const bool&) { return std::optional<int>(now ? 0 : 1); };
}

QString textOrEmpty(const std::optional<QString>& s) { return s.value_or(QString()); }

} // namespace

void registerParticipantOutgoingMessages(MOSCParticipantManagerModel& model)
{
    auto& f = model.feedback();
    using P = MOSCParticipant;
    f.addUserMessage<bool>({QStringLiteral("videoOn"), QStringLiteral("videoOff")}, &P::videoIsOn, onOff(), nullptr);
    f.addUserMessage<bool>({QStringLiteral("isSpeaking"), QStringLiteral("stoppedSpeaking")}, &P::isTalking, onOff(),
                           nullptr);
    f.addUserMessage<bool>({QStringLiteral("handRaised"), QStringLiteral("handLowered")}, &P::handIsRaised, onOff(),
                           nullptr);
    f.addUserMessage<bool>({QStringLiteral("unMute"), QStringLiteral("mute")}, &P::audioIsOn, onOff(), nullptr);
    f.addUserMessage<int>({QStringLiteral("audioStatus")}, &P::audioStatus, nullptr,
                          [](const int& now, const int&) { return OscValues{OscValue::integer(std::uint32_t(now))}; });
    f.addUserMessage<bool>({QStringLiteral("videoShareStarted"), QStringLiteral("videoShareStopped")}, &P::amSharing,
                           onOff(), nullptr);
    f.addUserMessage<bool>({QStringLiteral("audioShareStarted"), QStringLiteral("audioShareStopped")},
                           &P::amAudioSharing, onOff(), nullptr);
    f.addUserMessage<int>({QStringLiteral("emojiChanged")}, &P::lastReactionType, nullptr,
                          [](const int& now, const int&) { return OscValues{OscValue::integer(std::uint32_t(now))}; });
    f.addUserMessage<std::optional<QString>>(
        {QStringLiteral("userNameChanged")}, &P::userName, nullptr,
        [](const std::optional<QString>&, const std::optional<QString>& previous) {
            return OscValues{OscValue::string(previous.value_or(QStringLiteral("-no old username-")))};
        });
    f.addUserMessage<bool>({QStringLiteral("online"), QStringLiteral("offline")}, &P::isOnline, onOff(), nullptr);
    f.addUserMessage<participants::ChatInfoPtr>(
        {QStringLiteral("chat")}, &P::lastChatMessage, nullptr,
        [](const participants::ChatInfoPtr& now, const participants::ChatInfoPtr&) {
            if (!now)
                return OscValues{OscValue::string({}), OscValue::string({}), OscValue::int32(0)};
            return OscValues{OscValue::string(textOrEmpty(now->getMsgContent())),
                             OscValue::string(textOrEmpty(now->getMessageID())),
                             OscValue::integer(now->getChatMessageType())};
        });
    f.addUserMessage<bool>({QStringLiteral("joinedWaitingRoom"), QStringLiteral("leftWaitingRoom")},
                           &P::isInWaitingRoom, onOff(), nullptr);
    f.addUserMessage<bool>({QStringLiteral("spotlightOn"), QStringLiteral("spotlightOff")}, &P::isSpotlit, onOff(),
                           nullptr);
    f.addUserMessage<int>({QStringLiteral("roleChanged")}, &P::role, nullptr,
                          [](const int& now, const int&) { return OscValues{OscValue::integer(std::uint32_t(now))}; });
    f.addUserMessage<participants::TranscriptionInfoPtr>(
        {QStringLiteral("transcriptMessage")}, &P::lastTranscriptionInfo, nullptr,
        [](const participants::TranscriptionInfoPtr& now, const participants::TranscriptionInfoPtr&) {
            if (!now)
                return OscValues{};
            // The speaker id travels as int32; one beyond that range is sent as -1.
            const std::uint32_t speaker = now->speakerID();
            return OscValues{OscValue::string(textOrEmpty(now->messageContent())),
                             OscValue::int32(speaker > 0x7fffffffu ? -1 : std::int32_t(speaker)),
                             OscValue::string(textOrEmpty(now->messageID())),
                             OscValue::integer(now->messageType())};
        });
    f.followSubscribed();
}

void registerParticipantListMessages(MOSCParticipantManagerModel& model)
{
    auto& f = model.feedback();
    f.watchList();
    MOSCManager::shared().addOSCMessageActionForFullMessage(
        QStringLiteral("list"), MOSCRequireHostMode::none, 0,
        [&model](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            const ParticipantList subscribed = model.subscribed.get();
            for (const auto& p : subscribed)
                model.feedback().sendList(p);
            return std::nullopt;
        });
}

void registerParticipantOrderMessages(MOSCParticipantManagerModel& model)
{
    auto& f = model.feedback();
    f.watchOrders();
    MOSCManager::shared().addOSCMessageActionForFullMessage(
        QStringLiteral("getGalleryOrder"), MOSCRequireHostMode::none, 0,
        [&model](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            model.feedback().sendGalleryOrder();
            return std::nullopt;
        });
    MOSCManager::shared().addOSCMessageActionForFullMessage(
        QStringLiteral("getSpotOrder"), MOSCRequireHostMode::none, 0,
        [&model](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            model.feedback().sendSpotOrder();
            return std::nullopt;
        });
}

} // namespace mivo
