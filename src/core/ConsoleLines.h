#pragma once
// Standard output and standard error lines, written by a thread of their own.
//
// While a `ConsoleOutput` lives (the program's main makes one), every console
// line is handed to a bounded queue and written by the line-writer thread, so
// a pipe that nobody reads, or a slow terminal, never stalls the thread that
// wrote the line (the event loop, most of all). When the queue is full the
// new line is dropped and counted; the writer tells the count in a line of its
// own, at the place where lines went missing, at most once a second. A line
// posted while the writer is busy or has just written waits at most kLinger
// for it, without a wake-up of its own. Without
// a `ConsoleOutput` (tests, the first lines of main) lines are written at once.

#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace mivo {

enum class ConsoleStream { output, error };

// Any thread: one line (a newline is added) to standard output or standard error.
void writeConsoleLine(ConsoleStream stream, std::string_view text);

class ConsoleLineWriter {
public:
    using TimeSource = std::function<std::chrono::steady_clock::time_point()>;
    // Takes one line, newline included; returns whether it was written.
    using Sink = std::function<bool(ConsoleStream, std::string_view line)>;

    static constexpr std::size_t kDefaultCapacityBytes = std::size_t(4) << 20;
    static constexpr std::chrono::seconds kDropTallyGap{1};
    // How long the quit waits for queued lines to be written.
    static constexpr std::chrono::milliseconds kQuitFlushLimit{2000};
    // After writing, the writer looks for new lines again this much later
    // rather than being woken for each (lines come in runs); only a writer
    // that found nothing then sleeps until the next line wakes it.
    static constexpr std::chrono::milliseconds kLinger{5};

    struct Options {
        int outputFd = 1;
        int errorFd = 2;
        std::size_t capacityBytes = kDefaultCapacityBytes;
        Sink sink;             // empty: the two file descriptors
        TimeSource now;        // empty: the steady clock (spaces the drop tallies)
    };

    ConsoleLineWriter();
    explicit ConsoleLineWriter(Options options);
    // Writes what is queued (within kQuitFlushLimit) and ends the thread;
    // a stalled output is given up, not waited for.
    ~ConsoleLineWriter();
    ConsoleLineWriter(const ConsoleLineWriter&) = delete;
    ConsoleLineWriter& operator=(const ConsoleLineWriter&) = delete;

    // Any thread; never waits for the output: the line is queued or dropped.
    void post(ConsoleStream stream, std::string_view text);
    // Waits until every line posted so far, and the tally of any dropped, is
    // written, or `limit` has passed. True when all was written.
    bool flush(std::chrono::milliseconds limit);
    // Lines dropped since the start.
    std::uint64_t droppedLines() const;

    // The line that tells of `count` dropped lines.
    static std::string dropTally(std::uint64_t count);

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

// The program's console for as long as it lives: installs a line writer for
// writeConsoleLine and routes Qt's own messages through it; on destruction it
// writes what is left (bounded) and lines are written at once again.
class ConsoleOutput {
public:
    explicit ConsoleOutput(ConsoleLineWriter::Options options = {});
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    ConsoleLineWriter& writer() { return *writer_; }

private:
    std::shared_ptr<ConsoleLineWriter> writer_;
    std::shared_ptr<ConsoleLineWriter> previousWriter_;
    QtMessageHandler previousMessageHandler_ = nullptr;
};

} // namespace mivo
