#pragma once
// The real program with its windows on a private Xvfb display, in the
// simulated meeting of a scenario, driven over OSC by a test peer: what the
// tab tests under Xvfb share.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

#include <QRect>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo::test {

// Grabs the screen every 0.1 s until `shown` holds for a grab or `within`
// has passed since the call; the last grab. A view that shows at once is
// looked at at once instead of after a margin for the slowest machine.
QImage grabUntil(XScreen& screen, const std::function<bool(const QImage&)>& shown, std::chrono::milliseconds within);

class WindowedShow {
public:
    WindowedShow() = default;
    WindowedShow(const WindowedShow&) = delete;
    WindowedShow& operator=(const WindowedShow&) = delete;

    // Starts Xvfb with a `screen`-sized screen, then the program on it with
    // `scenario` (written into its home; empty runs the built-in meeting), and waits (up to 45 s) until it
    // answers a ping. Files to place in the program's home first go in
    // `homeFiles` (path under the home, contents). Empty on success, else
    // what failed.
    QString start(const QByteArray& scenario, QSize screen = QSize(1600, 900),
                  const std::vector<std::pair<QString, QByteArray>>& homeFiles = {});

    bool send(const QString& path, const QVariantList& args = {}) { return peer_.send(rx_, path, args); }
    // The rows of "/mivoosc/outputRouting" (waits up to 2 s for `count` of them).
    std::vector<std::vector<QVariant>> outputRouting(int count);
    // Repeats `step` until it returns true or `timeout` passes. The
    // scenario's operator start now and then does not reach a windowed
    // program under load: from 30 s on the meeting `number` is started over
    // OSC (once), as a show controller would, as soon as the program's log
    // (on standard error with MIVO_LOG_STDERR) shows no meeting under way
    // (no status yet, or idle, failed, ended). What it decided is printed.
    bool repeatUntil(const std::function<bool()>& step, const QString& meetingNumber, std::chrono::seconds timeout);
    // The control window on screen (waits up to 30 s); empty when it never came.
    QRect controlWindow();
    // Clicks the tab strip's button `index` (0 Meeting, 1 Video, 2 Audio,
    // 3 Participants) until `shown` holds for a fresh grab of the screen,
    // at most 12 times; the last grab.
    QImage openTab(int index, const std::function<bool(const QImage&)>& shown);

    // Presses the left button at `at` until the program's log (on standard
    // error with MIVO_LOG_STDERR) holds one more `line` than before, each
    // press that did not bring it released again; false (the button up)
    // when that took longer than `timeout`. A control may take presses only
    // once the program has caught up with its state.
    bool pressUntilLogged(QPoint at, const QString& line, std::chrono::seconds timeout);

    XScreen& screen() { return *screen_; }
    // The X display's name, for a second client (key events).
    const QString& display() const { return display_; }
    Program& program() { return program_; }
    OscTestPeer& peer() { return peer_; }

private:
    XvfbServer xvfb_;
    QString display_;
    std::unique_ptr<XScreen> screen_;
    Program program_;
    OscTestPeer peer_;
    std::uint16_t rx_ = 0;
    QRect window_;
};

} // namespace mivo::test
