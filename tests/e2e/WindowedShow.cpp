#include "WindowedShow.h"

#include "StandInPicture.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace std::chrono_literals;

namespace mivo::test {

QString WindowedShow::start(const QByteArray& scenario, QSize screenSize,
                            const std::vector<std::pair<QString, QByteArray>>& homeFiles)
{
    display_ = xvfb_.start(screenSize);
    const QString& display = display_;
    if (display.isEmpty())
        return QStringLiteral("Xvfb did not start: ") + xvfb_.errors();
    screen_ = std::make_unique<XScreen>(display);
    if (!screen_->connected())
        return QStringLiteral("no connection to ") + display;
    rx_ = freeUdpPort();
    program_.setOscPorts(rx_, peer_.port());
    program_.setEnvironmentValue(QStringLiteral("DISPLAY"), display);
    program_.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& [path, bytes] : homeFiles)
        if (writeFile(program_.home() + QLatin1Char('/') + path, bytes).isEmpty())
            return QStringLiteral("cannot write ") + path;
    QStringList args;
    if (!scenario.isEmpty())
        args = {QStringLiteral("--scenario"), writeFile(program_.home() + QStringLiteral("/show.json"), scenario)};
    if (!program_.start(args))
        return QStringLiteral("the program did not start");
    if (!waitUntil([&] { return send(QStringLiteral("/mivo/ping"), {1}) && peer_.waitFor(QStringLiteral("/mivoosc/pong"), 1s); },
                   45s))
        return QStringLiteral("no pong: ") + program_.output();
    return {};
}

std::vector<std::vector<QVariant>> WindowedShow::outputRouting(int count)
{
    peer_.clear();
    send(QStringLiteral("/mivo/getOutputRouting"));
    waitUntil([&] { return peer_.count(QStringLiteral("/mivoosc/outputRouting")) >= std::size_t(std::max(count, 0)); }, 2s);
    std::vector<std::vector<QVariant>> rows;
    for (const auto& m : peer_.received())
        if (m.path == QLatin1String("/mivoosc/outputRouting") && m.args.size() >= 9)
            rows.push_back(std::vector<QVariant>(m.args.begin(), m.args.end()));
    return rows;
}

bool WindowedShow::repeatUntil(const std::function<bool()>& step, const QString& meetingNumber,
                               std::chrono::seconds timeout)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    bool startedOverOsc = false;
    QString told;
    const bool done = waitUntil(
        [&] {
            if (!startedOverOsc && sinceStart.elapsed() > 30000) {
                // Only when no meeting is under way: a second start is
                // refused with a dialog that would cover the window, and
                // one that is still connecting would be started again. The
                // program's own status line is read (the line of the OSC
                // message that tells it is not written at every log level).
                program_.waitForOutput(QStringLiteral("\u0001"), std::chrono::milliseconds(100));
                const QString log = program_.output();
                const QString key = QStringLiteral("got meeting status ");
                const qsizetype at = log.lastIndexOf(key);
                const QString status = at < 0 ? QString() : log.mid(at + key.size(), log.indexOf(u'\n', at) - at - key.size());
                const bool underWay = !status.isEmpty()
                                      && !(status.startsWith(QLatin1String("Idle")) || status.startsWith(QLatin1String("Join/Start meeting failed"))
                                           || status.startsWith(QLatin1String("Meeting ends")) || status.startsWith(QLatin1String("Disconnecting")));
                if (!underWay) {
                    startedOverOsc = true;
                    send(QStringLiteral("/mivo/startMeeting"), {meetingNumber});
                }
                const QString now = underWay ? QStringLiteral("the meeting is under way (\"%1\"), no start sent").arg(status)
                                             : QStringLiteral("no meeting under way (\"%1\"), started over OSC after %2 s")
                                                   .arg(status, QString::number(sinceStart.elapsed() / 1000));
                if (now != told)
                    std::printf("[ show ] %s\n", qPrintable(told = now));
            }
            return step();
        },
        timeout);
    if (!done)
        std::printf("[ show ] gave up after %lld s\n", qlonglong(sinceStart.elapsed() / 1000));
    return done;
}

bool WindowedShow::pressUntilLogged(QPoint at, const QString& line, std::chrono::seconds timeout)
{
    program_.waitForOutput(QStringLiteral("\u0001"), std::chrono::milliseconds(1)); // reads what it wrote so far
    const qsizetype before = program_.output().count(line);
    const auto logged = [&] {
        program_.waitForOutput(QStringLiteral("\u0001"), std::chrono::milliseconds(1));
        if (program_.output().count(line) > before)
            return true;
        QThread::msleep(50);
        return false;
    };
    if (!screen_->movePointer(at))
        return false;
    return waitUntil(
        [&] {
            if (!screen_->pressButton())
                return false;
            if (waitUntil(logged, std::chrono::seconds(3)))
                return true;
            screen_->releaseButton();
            QThread::msleep(500);
            return false;
        },
        timeout);
}

QImage grabUntil(XScreen& screen, const std::function<bool(const QImage&)>& shown, std::chrono::milliseconds within)
{
    QElapsedTimer since;
    since.start();
    QImage shot;
    while (!shown(shot = screen.grab()) && since.elapsed() < within.count())
        QThread::msleep(100);
    return shot;
}

QRect WindowedShow::controlWindow()
{
    waitUntil([&] { return !(window_ = screen_->windowRect(QStringLiteral("MivoISO Beta"))).isEmpty(); }, 30s);
    return window_;
}

namespace {
// Whether the toolbar shows tab `index` open: its tile alone is lit. A hovered
// tile is lit as the open one is, but the pointer rests on the clicked tile, so
// until the click is taken the tab that was open is lit as well.
bool onlyTabLit(const QImage& shot, const QRect& window, int stripLeft, int index)
{
    for (int b = 0; b < 4; ++b) {
        const int left = stripLeft + b * 94 + 8;
        double sum = 0;
        int n = 0;
        for (const int y : {window.top() + 27, window.top() + 66})
            for (int x = left + 20; x < left + 70; ++x, ++n)
                sum += luma(shot.pixel(x, y));
        if ((sum / n > 45) != (b == index))
            return false;
    }
    return true;
}
} // namespace

QImage WindowedShow::openTab(int index, const std::function<bool(const QImage&)>& shown)
{
    const QRect window = controlWindow();
    QImage shot;
    if (window.isEmpty())
        return shot;
    // Four 90-point buttons 4 apart with 8 around them, centred in the toolbar.
    const int stripLeft = window.center().x() - (4 * 90 + 3 * 4 + 16) / 2;
    for (int attempt = 0; attempt < 12; ++attempt) {
        screen_->click(QPoint(stripLeft + index * 94 + 8 + 45, window.top() + 44 + (attempt % 3) * 8));
        // Looked at as it shows (a frame or two, a second under load), the
        // next click only after the same 1.2 s as before.
        // A page looked at before the click is taken may be the old tab's.
        bool done = false;
        shot = grabUntil(
            *screen_, [&](const QImage& s) { return done = onlyTabLit(s, window, stripLeft, index) && shown(s); }, 1200ms);
        if (done)
            break;
    }
    return shot;
}

} // namespace mivo::test
