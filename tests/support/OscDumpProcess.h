#pragma once
// liblo's `oscdump` on a free loopback port, as a real OSC peer that prints
// every message it receives on one line ("<time tag> /path types arg arg ...").

#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>

namespace mivo::test {

class OscDumpProcess {
public:
    OscDumpProcess();
    ~OscDumpProcess();
    OscDumpProcess(const OscDumpProcess&) = delete;
    OscDumpProcess& operator=(const OscDumpProcess&) = delete;

    bool started() const { return started_; }
    std::uint16_t port() const { return port_; }
    // Everything printed so far.
    QString text();
    // Waits (serving the main thread) until the output contains `needle`.
    bool waitFor(const QString& needle, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::uint16_t port_ = 0;
    bool started_ = false;
    QProcess process_;
    QString text_;
};

} // namespace mivo::test
