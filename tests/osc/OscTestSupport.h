#pragma once
// Shared pieces of the OSC engine tests: a transport that records what is
// sent, participant services whose answers a test sets, and a fixture with
// a fresh engine on virtual time.

#include "osc/MOSCManager.h"

#include "core/Logging.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <map>

namespace mivo {

// The engine only handles participant records by reference; the tests use
// this small record with the same shape of observable fields.
class MOSCParticipant {
public:
    explicit MOSCParticipant(std::int64_t id) : mivoID(id) {}
    Observable<std::int64_t> mivoID;
    Observable<bool> videoIsOn{false, NotifyPolicy::OnEveryAssignment};
    Observable<QString> userName;
};

} // namespace mivo

namespace mivo::test {

struct SentMessage {
    QString host;
    std::uint16_t port;
    OscMessage message;
    TimePoint at;
};

class RecordingTransport : public OscTransport {
public:
    explicit RecordingTransport(std::shared_ptr<std::vector<SentMessage>> sink) : sink_(std::move(sink)) {}
    std::optional<QString> start() override
    {
        started = true;
        return std::nullopt;
    }
    void stop() override { started = false; }
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) override
    {
        if (failWith)
            return failWith;
        sink_->push_back({host, port, message, Clock::shared().now()});
        return std::nullopt;
    }
    bool started = false;
    std::optional<QString> failWith;

private:
    std::shared_ptr<std::vector<SentMessage>> sink_;
};

// Participant services with settable answers. Targets: "mivoID" gives the
// number; "userName" looks the name up in `names` (empty name: -2).
class FakeParticipants : public MOSCParticipantServices {
public:
    std::int64_t getUserFromPart(const QString& kind, const QVariant& value) override
    {
        const QString k = kind.toLower();
        if (k == QLatin1String("mivoid"))
            return targetInteger(value, 0, 0xffffffffLL).value_or(-1);
        if (k == QLatin1String("username")) {
            const QString name = value.toString();
            if (name.isEmpty())
                return -2;
            auto it = names.find(name);
            return it == names.end() ? -1 : it->second;
        }
        return -1;
    }
    void sendUserMessage(const MOSCParticipantPtr& p, const QString& lastPart, const OscValues& args) override
    {
        userMessages.push_back({p, lastPart, args});
    }
    bool myselfHasHostPriv() override { return role == 1 || role == 2; }
    bool myselfIsHost() override { return role == 1; }
    std::int64_t getMyUserID() override { return myId; }
    std::vector<MOSCMeetingMember> meetingMembers() override { return members; }
    int subscribeMode() override { return 2; }
    int galTrackMode() override { return 1; }
    bool isInMeeting() override { return inMeeting; }
    int subscribedCount() override { return static_cast<int>(members.size()); }
    Observable<std::vector<MOSCParticipantPtr>>* participantsProperty() override { return &list; }

    struct UserMessage {
        MOSCParticipantPtr participant;
        QString lastPart;
        OscValues args;
    };
    int role = 3; // attendee: no privilege
    std::int64_t myId = -1;
    bool inMeeting = false;
    std::vector<MOSCMeetingMember> members;
    std::map<QString, std::int64_t> names;
    std::vector<UserMessage> userMessages;
    Observable<std::vector<MOSCParticipantPtr>> list;
};

class OscFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        qunsetenv("MIVO_OSC_RX_PORT");
        qunsetenv("MIVO_OSC_TX_PORT");
        qunsetenv("MIVO_OSC_HOST");
        engine_ = std::make_shared<MOSCManager>();
        MOSCManager::setShared(engine_);
        sent_ = std::make_shared<std::vector<SentMessage>>();
        auto transport = std::make_unique<RecordingTransport>(sent_);
        transport_ = transport.get();
        engine_->setTransport(std::move(transport));
        participants_ = std::make_shared<FakeParticipants>();
        engine_->setParticipantServices(participants_);
        engine_->setStandardOutputSink([this](const QString& line) { stdout_.push_back(line); });
        engine_->catalogue().setExportDirectory(testRoot() + QStringLiteral("/desktop"));
        // Never the default port: other programs and tests may run beside.
        engine_->settings().setRxPort(0);
        oscLog();
    }
    void TearDown() override
    {
        engine_.reset();
        CoreFixture::TearDown();
    }

    MOSCManager& engine() { return *engine_; }

    // Log lines of a group as "level text", in order; clears the log when asked.
    QStringList oscLog(bool clear = true, MOSCLogGroup group = MOSCLogGroup::OSC)
    {
        auto& model = MOSCLogging::sharedManager().model();
        model.drainPending();
        QStringList out;
        for (const auto& line : model.messages())
            if (line->group == group)
                out << QStringLiteral("%1 %2").arg(line->level).arg(line->message);
        if (clear) {
            model.removeAll();
            model.drainPending();
        }
        return out;
    }
    // The same without the "received:" lines.
    QStringList oscLogWithoutReceived()
    {
        QStringList out;
        for (const auto& l : oscLog())
            if (!l.startsWith(QStringLiteral("4 received: ")))
                out << l;
        return out;
    }

    void receive(const QString& address, OscValues values = {}, const QString& host = QStringLiteral("127.0.0.1"))
    {
        engine_->handle(OscMessage{address, std::move(values)}, host, 50000);
    }

    std::shared_ptr<MOSCManager> engine_;
    std::shared_ptr<std::vector<SentMessage>> sent_;
    RecordingTransport* transport_ = nullptr;
    std::shared_ptr<FakeParticipants> participants_;
    QStringList stdout_;
};

inline OscValue I(std::int64_t v) { return OscValue::integer(v); }
inline OscValue S(const char* s) { return OscValue::string(QString::fromUtf8(s)); }

} // namespace mivo::test
