#pragma once
// Starts the real program (headless) as a child process with its own XDG
// folders, and reads what it writes.

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

namespace mivo::test {

// The store `key` of the settings document at `documentPath`, parsed; empty when missing.
QJsonObject storeOf(const QString& documentPath, const QString& key);

class Program {
public:
    // `home` holds the program's XDG folders; empty makes a fresh one.
    explicit Program(QString home = {});
    ~Program();

    bool start(const QStringList& args = {QStringLiteral("--headless")});
    // Sends the program's output nowhere (before `start`), for runs that log
    // too much to keep; `waitForOutput` then sees nothing.
    void setOutputDiscarded(bool discarded) { outputDiscarded_ = discarded; }
    // A command that runs the program (before `start`): the program and its
    // arguments follow `launcher`, which must exec it in the same process
    // (so that `terminate` reaches it), as `unshare` and `prlimit` do.
    void setLauncher(const QStringList& launcher) { launcher_ = launcher; }
    // An environment value of the program's own (before `start`), over the defaults.
    void setEnvironmentValue(const QString& name, const QString& value) { environment_.insert(name, value); }
    // Starts the program with SIGHUP ignored, as `nohup` does (before `start`).
    void setHangupIgnored() { hangupIgnored_ = true; }
    // Shows the program's windows on X display `display` (before `start`).
    void setDisplay(const QString& display)
    {
        setEnvironmentValue(QStringLiteral("DISPLAY"), display);
        setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // The OSC ports on 127.0.0.1 (before `start`): receive on `rx`, send to `tx`.
    void setOscPorts(std::uint16_t rx, std::uint16_t tx)
    {
        setEnvironmentValue(QStringLiteral("MIVO_OSC_RX_PORT"), QString::number(rx));
        setEnvironmentValue(QStringLiteral("MIVO_OSC_TX_PORT"), QString::number(tx));
        setEnvironmentValue(QStringLiteral("MIVO_OSC_HOST"), QStringLiteral("127.0.0.1"));
    }
    // Whether what the program wrote so far contains `text` (no wait).
    bool hasOutput(const QString& text)
    {
        readAll();
        return output_.contains(text);
    }
    // Waits until the program's stderr (its headless log) contains `text`.
    bool waitForOutput(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends SIGTERM and waits for the exit; returns the exit code, or -1.
    int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void kill();

    QString output() const { return output_; }
    const QString& home() const { return home_; }
    QProcess& process() { return *process_; }

private:
    void readAll();
    QString home_;
    QString output_;
    bool outputDiscarded_ = false;
    bool hangupIgnored_ = false;
    QStringList launcher_;
    QProcessEnvironment environment_;
    std::unique_ptr<QProcess> process_;
};

// Writes `bytes` to `path` (making its folder); the path, or empty on failure.
QString writeFile(const QString& path, const QByteArray& bytes);
// One store of a stored settings document: the object as compact JSON text.
QString compact(const QJsonObject& object);

// Sends one message with liblo's oscsend to `port` on this machine; true when it went out.
bool oscsend(std::uint16_t port, const QStringList& args);

} // namespace mivo::test
