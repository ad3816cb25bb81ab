// The press gesture of the talk controls as a table of presses, holds,
// clicks, double and triple clicks (at the double-click interval's
// boundaries) against a channel that follows the calls; then the talk
// button of the participant strip: the 17th output's ignores every press,
// and a release that cannot come (window deactivated, button hidden or
// destroyed) ends the talk at once.

#include "ui/controls/HoldToTalkGesture.h"
#include "ui/controls/TalkbackButton.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;
using namespace std::chrono_literals;

namespace {

constexpr auto kInterval = 500ms;

// One step: at time `ms`, a press (P), release (R), lost release (L),
// the control disabled (D), or only time passing (T).
struct Step {
    char op;
    int ms;
};

struct GestureCase {
    const char* name;
    bool startsLatched;
    bool canActivate;
    std::vector<Step> steps;
    // The calls, each with the time it came at, up to 3 s.
    std::vector<std::string> calls;
};

// A channel that does what the calls say.
struct FakeChannel {
    bool active = false;
    bool latched = false;
    bool disabled = false;
    bool canActivate = true;
    std::vector<std::string> calls;
};

void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

class GestureTable : public ::testing::TestWithParam<GestureCase> {};

TEST_P(GestureTable, CallsFollowTheTable)
{
    const GestureCase& c = GetParam();
    FakeChannel ch;
    ch.active = ch.latched = c.startsLatched;
    ch.canActivate = c.canActivate;
    TimePoint origin{};
    int now = 0;
    auto record = [&](const char* what) { ch.calls.push_back(std::string(what) + "@" + std::to_string(now)); };
    HoldToTalkGesture::Actions actions;
    actions.onTalkStart = [&] { record("start"), ch.active = true; };
    actions.onTalkEnd = [&] { record("end"), ch.active = false, ch.latched = false; };
    actions.onLatch = [&] { record("latch"), ch.latched = true; };
    actions.onUnlatch = [&] { record("unlatch"), ch.active = false, ch.latched = false; };
    actions.onPendingLatch = [&] { record("pending"); };
    HoldToTalkGesture g(
        [&] { return HoldToTalkGesture::Inputs{ch.active, ch.active && ch.latched, ch.disabled, ch.canActivate}; },
        actions, [] { return Duration(kInterval); });

    // Time runs to `ms`, running a deferred release that falls due on the way.
    auto runTo = [&](int ms) {
        if (const auto due = g.pendingReleaseDue(); due && *due <= origin + std::chrono::milliseconds(ms)) {
            now = int(std::chrono::duration_cast<std::chrono::milliseconds>(*due - origin).count());
            g.runPendingRelease();
        }
        now = ms;
    };
    for (const Step& s : c.steps) {
        runTo(s.ms);
        const TimePoint t = origin + std::chrono::milliseconds(s.ms);
        switch (s.op) {
        case 'P': g.press(t); break;
        case 'R': g.release(t); break;
        case 'L': g.releaseLost(); break;
        case 'D': ch.disabled = true; break;
        default: break;
        }
    }
    runTo(3000);
    EXPECT_EQ(ch.calls, c.calls);
    EXPECT_FALSE(g.isHeld());
    EXPECT_FALSE(g.pendingReleaseDue().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    HoldToTalk, GestureTable,
    ::testing::Values(
        GestureCase{"hold", false, true, {{'P', 0}, {'R', 2000}}, {"start@0", "end@2000"}},
        GestureCase{"shortClickEndsOneIntervalAfterRelease", false, true, {{'P', 0}, {'R', 100}}, {"start@0", "end@600"}},
        GestureCase{"heldExactlyTheIntervalIsAShortClick", false, true, {{'P', 0}, {'R', 500}}, {"start@0", "end@1000"}},
        GestureCase{"heldJustOverTheIntervalEndsAtRelease", false, true, {{'P', 0}, {'R', 501}}, {"start@0", "end@501"}},
        GestureCase{"doubleClickLatches", false, true, {{'P', 0}, {'R', 100}, {'P', 300}, {'R', 400}}, {"start@0", "latch@300"}},
        GestureCase{"secondPressJustInsideTheIntervalLatches", false, true,
                    {{'P', 0}, {'R', 100}, {'P', 499}, {'R', 550}}, {"start@0", "latch@499"}},
        // Exactly the interval apart: two single clicks; the second takes over the first's end.
        GestureCase{"secondPressAtTheIntervalIsASingleClick", false, true,
                    {{'P', 0}, {'R', 100}, {'P', 500}, {'R', 600}}, {"start@0", "end@1100"}},
        GestureCase{"tripleClickStaysLatched", false, true,
                    {{'P', 0}, {'R', 50}, {'P', 200}, {'R', 250}, {'P', 400}, {'R', 450}}, {"start@0", "latch@200"}},
        GestureCase{"shortClickOnLatchedUnlatchesOneIntervalLater", true, true, {{'P', 0}, {'R', 100}}, {"unlatch@600"}},
        GestureCase{"longPressOnLatchedUnlatchesAtRelease", true, true, {{'P', 0}, {'R', 1000}}, {"unlatch@1000"}},
        GestureCase{"doubleClickOnLatchedUnlatchesAtOnce", true, true,
                    {{'P', 0}, {'R', 100}, {'P', 300}, {'R', 400}}, {"unlatch@300"}},
        // The third click talks again; its release must close what it opened.
        GestureCase{"tripleClickOnLatchedEndsTheThirdClicksTalk", true, true,
                    {{'P', 0}, {'R', 50}, {'P', 200}, {'R', 250}, {'P', 400}, {'R', 450}},
                    {"unlatch@200", "start@400", "end@950"}},
        GestureCase{"cannotActivateDoubleClickTogglesPendingLatch", false, false,
                    {{'P', 0}, {'R', 100}, {'P', 300}, {'R', 400}, {'P', 1500}, {'R', 1600}}, {"pending@300"}},
        // A press after the interval while the first click's end waits: no end under a held button.
        GestureCase{"holdAfterAShortClickKeepsTalking", false, true,
                    {{'P', 0}, {'R', 100}, {'P', 550}, {'R', 2000}}, {"start@0", "end@2000"}},
        GestureCase{"lostReleaseEndsTheTalkAtOnce", false, true, {{'P', 0}, {'L', 1000}, {'R', 1200}}, {"start@0", "end@1000"}},
        GestureCase{"lostReleaseAfterTakingOverAShortClick", false, true,
                    {{'P', 0}, {'R', 100}, {'P', 550}, {'L', 700}}, {"start@0", "end@700"}},
        GestureCase{"lostReleaseKeepsALatch", true, true, {{'P', 0}, {'L', 1000}}, {}},
        GestureCase{"disabledWhileHeldEndsAtRelease", false, true, {{'P', 0}, {'D', 500}, {'R', 1000}}, {"start@0", "end@1000"}},
        GestureCase{"disabledIgnoresEveryPress", false, true,
                    {{'D', 0}, {'P', 0}, {'R', 100}, {'P', 200}, {'R', 300}, {'P', 1000}, {'R', 2500}}, {}}),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the talk button

// Records the channel actions and follows them.
class RecordingTalkback : public TalkbackOff {
public:
    RecordingTalkback() { isTalkbackEnabled.set(true); }
    void selectChannel(const TalkbackChannelID& c) override
    {
        calls.push_back("select");
        auto s = activeChannelIDs.get();
        s.insert(c);
        activeChannelIDs = s;
    }
    void deselectChannel(const TalkbackChannelID& c) override
    {
        calls.push_back("deselect");
        auto s = activeChannelIDs.get();
        s.remove(c);
        activeChannelIDs = s;
    }
    void latchChannel(const TalkbackChannelID&) override { calls.push_back("latch"); }
    void unlatchAndDeselectChannel(const TalkbackChannelID&) override { calls.push_back("unlatch"); }
    void togglePendingLatch(const MISOStream&) override { calls.push_back("pending"); }
    std::vector<std::string> calls;
};

class TalkButtonGesture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(int(kInterval.count()));
        talkback_ = std::make_shared<RecordingTalkback>();
        TalkbackViewModel::setShared(talkback_);
        model_ = StreamManagerModel::create();
    }
    // `count` outputs, each with a channel (outputs are costly: make only what the case needs).
    void makeOutputs(int count)
    {
        std::map<QUuid, TalkbackChannelID> channels;
        for (int i = 0; i < count; ++i) {
            auto s = MISOStream::create(QStringLiteral("Out %1").arg(i + 1));
            model_->append(s);
            streams_.push_back(s);
            channels[s->id] = QUuid::createUuid();
        }
        talkback_->channelByStreamID = channels;
    }
    void TearDown() override
    {
        for (auto& s : streams_)
            s->destroy();
        streams_.clear();
        model_.reset();
        TalkbackViewModel::resetShared();
        talkback_.reset();
        CoreFixture::TearDown();
    }
    std::unique_ptr<TalkbackButton> button(int index)
    {
        auto b = std::make_unique<TalkbackButton>(streams_[std::size_t(index)], *model_, TalkbackButtonType::holdToTalk);
        b->setCanActivate(true);
        b->resize(80, TalkbackButton::kHeight);
        b->show();
        return b;
    }
    static void mouse(QWidget* w, QEvent::Type type)
    {
        QMouseEvent e(type, QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    std::shared_ptr<RecordingTalkback> talkback_;
    std::shared_ptr<StreamManagerModel> model_;
    std::vector<MISOStreamPtr> streams_;
};

} // namespace

TEST_F(TalkButtonGesture, TheSeventeenthOutputsButtonIgnoresEveryGesture)
{
    makeOutputs(17);
    auto b = button(16);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                      QEvent::MouseButtonRelease, QEvent::MouseButtonPress}) {
        mouse(b.get(), type);
        advance(100ms);
    }
    advance(2s);
    b->hide();
    EXPECT_TRUE(talkback_->calls.empty());

    // The 16th talks on a hold and latches on a double-click.
    auto first = button(15);
    mouse(first.get(), QEvent::MouseButtonPress);
    advance(100ms);
    mouse(first.get(), QEvent::MouseButtonRelease);
    advance(100ms);
    mouse(first.get(), QEvent::MouseButtonDblClick);
    mouse(first.get(), QEvent::MouseButtonRelease);
    advance(2s);
    EXPECT_EQ(talkback_->calls, (std::vector<std::string>{"select", "latch"}));
}

TEST_F(TalkButtonGesture, ALostReleaseEndsTheTalkAtOnce)
{
    // The button sits in a window made after it, as in the participant strip.
    struct Loss {
        const char* name;
        std::function<void(TalkbackButton*, QWidget& window)> lose;
    };
    const std::vector<Loss> losses = {
        {"hidden", [](TalkbackButton* b, QWidget&) { b->hide(); }},
        {"window hidden", [](TalkbackButton*, QWidget& w) { w.hide(); }},
        {"disabled", [](TalkbackButton* b, QWidget&) { b->setEnabled(false); }},
        {"window deactivated",
         [](TalkbackButton*, QWidget& w) {
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(&w, &e);
         }},
        {"destroyed", [](TalkbackButton* b, QWidget&) { delete b; }},
    };
    makeOutputs(2);
    for (const Loss& loss : losses) {
        talkback_->calls.clear();
        QWidget window;
        auto* b = button(0).release();
        b->setParent(&window);
        b->show();
        window.show();
        mouse(b, QEvent::MouseButtonPress);
        advance(1s);
        loss.lose(b, window);
        EXPECT_EQ(talkback_->calls, (std::vector<std::string>{"select", "deselect"})) << loss.name;
        EXPECT_TRUE(talkback_->activeChannelIDs.get().isEmpty()) << loss.name;
    }
    // A short click's deferred end still comes when the button goes before it is due.
    talkback_->calls.clear();
    auto b = button(1);
    mouse(b.get(), QEvent::MouseButtonPress);
    advance(100ms);
    mouse(b.get(), QEvent::MouseButtonRelease);
    b.reset();
    EXPECT_EQ(talkback_->calls, (std::vector<std::string>{"select", "deselect"}));
}
