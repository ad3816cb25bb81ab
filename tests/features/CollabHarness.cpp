/*
 * Puts the chat, breakout, waiting-room and share managers into their shared slots before a test
 * and takes them out afterwards. A test enters the meeting first, then sends its OSC commands
 * through command(), which leaves stdout_, the log and wire holding only what that command caused.
 * takeUser() reads participant messages from the same wire and empties it.
 */
#include "CollabHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/RepeatedLines.h"

namespace mivo::test {

void CollabFixture::SetUp()
{
    FeatureFixture::SetUp();
    chat_ = std::make_shared<MOSCChatControlManager>();
    MOSCChatControlManager::setShared(chat_);
    breakouts_ = std::make_shared<MOSCBreakoutRoomManager>();
    MOSCBreakoutRoomManager::setShared(breakouts_);
    waiting_ = std::make_shared<MOSCWaitingRoomManager>();
    MOSCWaitingRoomManager::setShared(waiting_);
    share_ = std::make_shared<MOSCShareManager>();
    MOSCShareManager::setShared(share_);
    // No real desktop: one screen and no windows unless a test says otherwise.
    share_->setScreenSource([] { return std::vector<std::optional<std::uint32_t>>{1}; });
    share_->setWindowSource([] { return DesktopWindowListing{}; });
    chat_->registerMessages();
    breakouts_->registerMessages();
    waiting_->registerMessages();
    share_->registerMessages();
    takeOscLog();
}

void CollabFixture::TearDown()
{
    // The delegates are plain pointers into these managers, so they are detached while the
    // managers still exist. Only then are the shared slots and the fixture's own references
    // released.
    collab().dropDelegates();
    if (auto* ms = sim().getMeetingService())
        ms->getWaitingRoomController()->setDelegate(nullptr);
    MOSCShareManager::resetShared();
    MOSCWaitingRoomManager::resetShared();
    MOSCBreakoutRoomManager::resetShared();
    MOSCChatControlManager::resetShared();
    share_.reset();
    waiting_.reset();
    breakouts_.reset();
    chat_.reset();
    FeatureFixture::TearDown();
}

void CollabFixture::enterMeeting()
{
    startMeeting();
    sim().getMeetingService()->getASController()->setDelegate(share_.get());
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    NotificationCenter::shared().post(QString::fromLatin1(MOSCHostsChangedNotification));
    run();
    takeStdout();
    takeLog();
    wire.clear();
}

void CollabFixture::command(const QString& address, OscValues args)
{
    // The wait and the run come before the clearing, so whatever they produce themselves is thrown
    // away too.
    advance(RepeatedLines::kInterval);
    run();
    takeLog();
    takeStdout();
    wire.clear();
    receive(address, std::move(args));
    run();
}

std::vector<OscValues> CollabFixture::takeUser(const QString& word)
{
    std::vector<OscValues> out;
    for (const auto& m : wire) {
        if (m.address != QStringLiteral("/mivoosc/user/") + word && m.address != QStringLiteral("/mivoosc/me/") + word)
            continue;
        if (m.values.empty())
            continue;
        OscValues v{m.values[0]};
        // Values 1 to 3 are skipped: six values come back as values 0, 4 and 5, and four or fewer
        // as the id alone.
        for (std::size_t i = 4; i < m.values.size(); ++i)
            v.push_back(m.values[i]);
        out.push_back(v);
    }
    wire.clear();
    return out;
}

} // namespace mivo::test
