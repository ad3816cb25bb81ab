// The window list against a real X server: Xvfb on a display of its own
// choosing, a window of another process that must be listed, and one of
// this process that must not.

#include "X11TestWindow.h"

#include "features/share/ShareSources.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>

using namespace mivo;

namespace {

// Restores DISPLAY when the test ends.
class DisplayGuard {
public:
    // Copies the text because a pointer from getenv may stop being valid once setenv changes the
    // variable. had_ tells an unset DISPLAY apart from one set to an empty string.
    DisplayGuard() : had_(std::getenv("DISPLAY") != nullptr), old_(had_ ? std::getenv("DISPLAY") : "") {}
    ~DisplayGuard()
    {
        // A variable that was not set before must be removed again; setting it to "" would leave
        // it defined.
        if (had_)
            setenv("DISPLAY", old_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    bool had_;
    std::string old_;
};

class ShareX11Test : public ::testing::Test {
protected:
    // Closes the helper's input and gives it 3 seconds to end by itself, then kills it. This runs
    // before the members are destroyed, so the helper is dealt with while its X server object
    // still exists.
    void TearDown() override
    {
        if (window_.state() == QProcess::NotRunning)
            return;
        window_.closeWriteChannel();
        if (!window_.waitForFinished(3000)) {
            window_.kill();
            window_.waitForFinished(3000);
        }
    }

    // Members are destroyed in reverse order, so DISPLAY is restored first and the server goes
    // last, after the process that uses it.
    test::XvfbServer xvfb_;
    QProcess window_;
    DisplayGuard display_;
};

TEST_F(ShareX11Test, ListsAnotherProgramsWindowAndNeverOurOwn)
{
    if (!test::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    const QString display = xvfb_.start();
    ASSERT_FALSE(display.isEmpty()) << xvfb_.errors().toStdString();
    // Must come before the helper starts, because the child process inherits the environment;
    // x11DesktopWindows reads DISPLAY too.
    setenv("DISPLAY", display.toLocal8Bit().constData(), 1);

    window_.start(QStringLiteral(MIVO_X11_TEST_WINDOW), {QStringLiteral("Rundown notes")});
    ASSERT_TRUE(window_.waitForReadyRead(20000)) << "the test window did not come up";
    ASSERT_TRUE(window_.readAllStandardOutput().startsWith("ready"));

    xcb_connection_t* own = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    ASSERT_FALSE(xcb_connection_has_error(own));
    test::openX11TestWindow(own, "Our control window");

    const DesktopWindowListing listing = x11DesktopWindows();
    EXPECT_TRUE(listing.unavailable.isEmpty()) << listing.unavailable.toStdString();
    bool sawOwnRaw = false;
    for (const auto& w : listing.windows)
        sawOwnRaw = sawOwnRaw || w.title == QStringLiteral("Our control window");
    EXPECT_TRUE(sawOwnRaw) << "the desktop reports our window; the filter must drop it";

    // Filtering with our own process id must remove the window just seen in the raw list and leave
    // the helper's alone.
    const auto shareable = shareableWindows(listing, getpid());
    ASSERT_EQ(shareable.size(), 1u);
    // The owner is the helper program (its process name).
    EXPECT_EQ(shareable[0].name, QStringLiteral("Rundown notes (x11_test_window)"));
    EXPECT_NE(shareable[0].id, 0u);
    xcb_disconnect(own);
}

TEST_F(ShareX11Test, WithoutAnXServerTheListIsEmptyAndSaysWhy)
{
    unsetenv("DISPLAY");
    const DesktopWindowListing listing = x11DesktopWindows();
    EXPECT_TRUE(listing.windows.empty());
    EXPECT_TRUE(listing.unavailable.contains(QStringLiteral("DISPLAY is not set"))) << listing.unavailable.toStdString();
}

} // namespace
