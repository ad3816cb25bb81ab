// Console lines go through the line-writer thread: a reader that stops
// reading never stalls the thread that prints, lines keep their order, and
// the dropped ones are told where they went missing.

#include "core/ConsoleLines.h"
#include "core/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string tally(std::uint64_t count)
{
    std::string line = ConsoleLineWriter::dropTally(count);
    line.pop_back();
    return line;
}

// A sink whose gate the test opens and closes; it keeps what it wrote.
class GatedSink {
public:
    ConsoleLineWriter::Sink sink()
    {
        return [this](ConsoleStream, std::string_view line) {
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            lines_.emplace_back(line.substr(0, line.size() - 1));
            changed_.notify_all();
            return true;
        };
    }
    void setOpen(bool open)
    {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    // Real waits, bounded: the writer is a real thread.
    bool waitEntered(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return entered_ >= count; });
    }
    bool waitWritten(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int entered_ = 0;
    std::vector<std::string> lines_;
};

} // namespace

TEST(ConsoleLinesTest, PrintingNeverWaitsForAStandardOutputNobodyReads)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::fflush(stdout);
    const int savedStdout = ::dup(1);
    ASSERT_GE(savedStdout, 0);
    // No assertion until standard output is back: the test's own report goes there.
    ::dup2(fds[1], 1);

    // Reads the pipe only if printing has not finished long after it should have.
    std::mutex mutex;
    std::condition_variable cv;
    bool printed = false;
    bool stalled = false;
    std::thread rescuer([&] {
        std::unique_lock lock(mutex);
        if (cv.wait_for(lock, 30s, [&] { return printed; }))
            return;
        stalled = true;
        lock.unlock();
        const int flags = ::fcntl(fds[0], F_GETFL);
        ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            {
                std::lock_guard l(mutex);
                if (printed)
                    return;
            }
            if (::read(fds[0], buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(10ms);
        }
    });

    constexpr int kLines = 20000;
    std::string out;
    bool flushed = false;
    std::uint64_t dropped = 0;
    {
        ConsoleLineWriter::Options options;
        options.errorFd = 1; // the count of dropped lines in the same pipe, in its place
        options.capacityBytes = 16 * 1024;
        ConsoleOutput console(options);
        for (int i = 0; i < kLines; ++i)
            printLine(("line " + std::to_string(i)).c_str());
        {
            std::lock_guard lock(mutex);
            printed = true;
        }
        cv.notify_all();
        rescuer.join();
        // Someone reads again: what was queued comes out, and the count of what was not.
        std::thread reader([&] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                out.append(buffer, std::size_t(n));
        });
        flushed = console.writer().flush(20s);
        dropped = console.writer().droppedLines();
        ::dup2(savedStdout, 1);
        ::close(savedStdout);
        ::close(fds[1]); // the last writing end: the reader sees the end of the pipe
        reader.join();
        ::close(fds[0]);
    }
    ASSERT_FALSE(stalled) << "printing waited for a reader of standard output";
    EXPECT_TRUE(flushed);
    EXPECT_GT(dropped, 0u);

    // The lines kept come out in the order printed, from the first; every dropped one is counted.
    const auto lines = splitLines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "line 0");
    std::uint64_t counted = 0;
    int kept = 0;
    int last = -1;
    for (const std::string& line : lines) {
        int n = -1;
        if (std::sscanf(line.c_str(), "line %d", &n) == 1) {
            ASSERT_GT(n, last) << line;
            last = n;
            ++kept;
            continue;
        }
        unsigned long long c = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "mivoiso: %llu lines", &c), 1) << line;
        ASSERT_EQ(line, tally(c));
        counted += c;
    }
    EXPECT_EQ(std::uint64_t(kept) + counted, std::uint64_t(kLines));
    EXPECT_EQ(counted, dropped);
}

TEST(ConsoleLinesTest, DroppedLinesAreToldWhereTheyWentMissingAtMostOnceASecond)
{
    std::atomic<std::int64_t> nowMs{0};
    GatedSink gate;
    ConsoleLineWriter::Options options;
    options.capacityBytes = 9; // three lines of two letters
    options.sink = gate.sink();
    options.now = [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    ConsoleLineWriter writer(options);

    // The output stalls on the first line; three wait, two more find the queue full.
    gate.setOpen(false);
    writer.post(ConsoleStream::output, "a0");
    ASSERT_TRUE(gate.waitEntered(1));
    for (const char* line : {"a1", "a2", "a3", "a4", "a5"})
        writer.post(ConsoleStream::error, line);
    gate.setOpen(true);
    ASSERT_TRUE(gate.waitWritten(5));

    // Again, within the same second: no count until the second is over.
    gate.setOpen(false);
    writer.post(ConsoleStream::output, "b0");
    ASSERT_TRUE(gate.waitEntered(6));
    for (const char* line : {"b1", "b2", "b3", "b4"})
        writer.post(ConsoleStream::output, line);
    gate.setOpen(true);
    ASSERT_TRUE(gate.waitWritten(9));
    writer.post(ConsoleStream::output, "c0");
    ASSERT_TRUE(gate.waitWritten(10));
    nowMs = 1000;
    writer.post(ConsoleStream::output, "d0");
    ASSERT_TRUE(writer.flush(20s));

    EXPECT_EQ(gate.lines(), (std::vector<std::string>{"a0", "a1", "a2", "a3", tally(2), "b0", "b1", "b2", "b3", "c0",
                                                      tally(1), "d0"}));
    EXPECT_EQ(writer.droppedLines(), 3u);
}
