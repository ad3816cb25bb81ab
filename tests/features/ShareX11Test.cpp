// The window list against a real X server: Xvfb on a display of its own
// choosing, a window of another process that must be listed, and one of
// this process that must not.

#include "X11TestWindow.h"

#include "features/share/ShareSources.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

using namespace mivo;

namespace {

// Restores DISPLAY when the test ends.
class DisplayGuard {
public:
    DisplayGuard() : had_(std::getenv("DISPLAY") != nullptr), old_(had_ ? std::getenv("DISPLAY") : "") {}
    ~DisplayGuard()
    {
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
    void TearDown() override
    {
        for (QProcess* p : {&window_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->closeWriteChannel();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // Starts Xvfb on a free display; returns ":N", or empty when it did not come up.
    QString startXvfb()
    {
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("800x600x24")});
        if (!xvfb_.waitForStarted(10000))
            return {};
        QByteArray out;
        while (!out.contains('\n') && xvfb_.waitForReadyRead(20000))
            out += xvfb_.readAllStandardOutput();
        const QString number = QString::fromLatin1(out).trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + number;
    }

    QProcess xvfb_;
    QProcess window_;
    DisplayGuard display_;
};

TEST_F(ShareX11Test, ListsAnotherProgramsWindowAndNeverOurOwn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    const QString display = startXvfb();
    ASSERT_FALSE(display.isEmpty()) << xvfb_.readAllStandardError().toStdString();
    setenv("DISPLAY", display.toLocal8Bit().constData(), 1);

    window_.start(QStringLiteral(MIVO_X11_TEST_WINDOW), {QStringLiteral("Rundown notes")});
    ASSERT_TRUE(window_.waitForReadyRead(20000)) << "the test window did not come up";
    ASSERT_TRUE(window_.readAllStandardOutput().startsWith("ready"));

    xcb_connection_t* own = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(own));
    test::openX11TestWindow(own, "Our control window");

    const DesktopWindowListing listing = x11DesktopWindows();
    EXPECT_TRUE(listing.unavailable.isEmpty()) << listing.unavailable.toStdString();
    bool sawOwnRaw = false;
    for (const auto& w : listing.windows)
        sawOwnRaw = sawOwnRaw || w.title == QStringLiteral("Our control window");
    EXPECT_TRUE(sawOwnRaw) << "the desktop reports our window; the filter must drop it";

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
