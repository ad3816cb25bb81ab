/*
 * Runs oscdump as a child process and gathers its output in text_, which waitFor searches again
 * each time waitUntil checks its condition.
 */
#include "support/OscDumpProcess.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

namespace mivo::test {

OscDumpProcess::OscDumpProcess() : port_(freeUdpPort())
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(port_)});
    started_ = process_.waitForStarted(5000);
}

OscDumpProcess::~OscDumpProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString OscDumpProcess::text()
{
    // readAll hands over each byte once, so output is kept here and stays visible to later calls.
    text_ += QString::fromUtf8(process_.readAll());
    return text_;
}

bool OscDumpProcess::waitFor(const QString& needle, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return text().contains(needle); }, timeout);
}

} // namespace mivo::test
