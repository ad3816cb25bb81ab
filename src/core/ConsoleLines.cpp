#include "ConsoleLines.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mivo {

namespace {

// The installed writer. Held on the heap and never freed, so that a line
// written while static objects are being destroyed still finds it (empty).
struct Installed {
    std::mutex mutex;
    std::shared_ptr<ConsoleLineWriter> writer;
};
Installed& installed()
{
    static Installed* const i = new Installed;
    return *i;
}

std::shared_ptr<ConsoleLineWriter> currentWriter()
{
    auto& i = installed();
    std::lock_guard lock(i.mutex);
    return i.writer;
}

void writeDirectly(ConsoleStream stream, std::string_view text)
{
    FILE* f = stream == ConsoleStream::output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
    writeConsoleLine(ConsoleStream::error, std::string_view(line.constData(), std::size_t(line.size())));
    if (type == QtFatalMsg) {
        // Qt ends the process right after this: the line must be out first.
        if (auto writer = currentWriter())
            writer->flush(ConsoleLineWriter::kQuitFlushLimit);
    }
}

} // namespace

void writeConsoleLine(ConsoleStream stream, std::string_view text)
{
    if (auto writer = currentWriter())
        writer->post(stream, text);
    else
        writeDirectly(stream, text);
}

// ---------- the writer ----------

struct ConsoleLineWriter::State {
    struct Entry {
        ConsoleStream stream;
        std::string text; // newline included
        std::uint64_t droppedBefore;
    };

    Options options;
    std::mutex mutex;
    std::condition_variable wake; // the writer waits for work
    std::condition_variable idle; // flushes wait for the writer
    std::deque<Entry> queue;
    std::size_t queuedBytes = 0;
    std::uint64_t droppedSinceLastQueued = 0; // not attached to a queued line yet
    std::uint64_t droppedTotal = 0;
    std::uint64_t untold = 0; // reached by the writer, not told yet
    std::optional<std::chrono::steady_clock::time_point> lastTally;
    int flushesWaiting = 0;
    bool busy = false; // the writer is writing outside the lock
    bool sleeping = false; // the writer waits without a time limit: a new line must wake it
    bool stopping = false;
    bool exited = false;
    std::atomic<bool> abandon{false};
    int wakeFd = -1; // readable once the output is given up

    std::chrono::steady_clock::time_point now() const
    {
        return options.now ? options.now() : std::chrono::steady_clock::now();
    }
    bool drained() const { return queue.empty() && !busy && untold == 0 && droppedSinceLastQueued == 0; }
};

namespace {

// The most bytes of queued lines put together into one write.
constexpr std::size_t kWriteRunBytes = 64 * 1024;

// Writes all of `text` unless the output fails or is given up. Waits for the
// descriptor to take data rather than blocking inside write(), so that giving
// up wakes it; pieces of at most PIPE_BUF never block a writable pipe.
bool writeAll(int fd, std::string_view text, int wakeFd, const std::atomic<bool>& abandon)
{
    while (!text.empty()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (abandon.load())
            return false;
        if (fds[0].revents & POLLNVAL)
            return false;
        if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        const ssize_t written = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false; // closed reader, bad descriptor: the line is lost, the program goes on
        }
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

bool writeOut(ConsoleLineWriter::Options& options, ConsoleStream stream, std::string_view line, int wakeFd,
              const std::atomic<bool>& abandon)
{
    if (options.sink)
        return options.sink(stream, line);
    return writeAll(stream == ConsoleStream::output ? options.outputFd : options.errorFd, line, wakeFd, abandon);
}

} // namespace

std::string ConsoleLineWriter::dropTally(std::uint64_t count)
{
    return "mivoiso: " + std::to_string(count) +
           " lines of standard output and standard error were dropped: they were not read in time\n";
}

ConsoleLineWriter::ConsoleLineWriter() : ConsoleLineWriter(Options{}) {}

ConsoleLineWriter::ConsoleLineWriter(Options options) : state_(std::make_shared<State>())
{
    state_->options = std::move(options);
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([s = state_]() { run(s); }).detach();
}

ConsoleLineWriter::~ConsoleLineWriter()
{
    const bool flushed = flush(kQuitFlushLimit);
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    if (!flushed) {
        // The output does not take lines: give it up rather than hold the quit.
        state_->abandon.store(true);
        if (state_->wakeFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(state_->wakeFd, &one, sizeof one);
        }
    }
    state_->wake.notify_all();
    // The thread owns its share of the state; one stuck in a sink that never
    // returns is left behind rather than waited for.
    state_->idle.wait_for(lock, std::chrono::milliseconds(500), [this] { return state_->exited; });
}

void ConsoleLineWriter::post(ConsoleStream stream, std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->queuedBytes + line.size() > state_->options.capacityBytes) {
            ++state_->droppedSinceLastQueued;
            ++state_->droppedTotal;
            return;
        }
        state_->queuedBytes += line.size();
        state_->queue.push_back({stream, std::move(line), std::exchange(state_->droppedSinceLastQueued, 0)});
        // A writer that lingers after its last line takes this one when it looks again.
        if (!state_->sleeping)
            return;
    }
    state_->wake.notify_one();
}

bool ConsoleLineWriter::flush(std::chrono::milliseconds limit)
{
    std::unique_lock lock(state_->mutex);
    ++state_->flushesWaiting;
    state_->wake.notify_all();
    const bool done = state_->idle.wait_for(lock, limit, [this] { return state_->exited || state_->drained(); });
    --state_->flushesWaiting;
    return done && state_->drained();
}

std::uint64_t ConsoleLineWriter::droppedLines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->droppedTotal;
}

void ConsoleLineWriter::run(const std::shared_ptr<State>& s)
{
    std::unique_lock lock(s->mutex);
    bool wroteSinceLinger = false;
    for (;;) {
        std::optional<State::Entry> next;
        if (!s->queue.empty()) {
            next = std::move(s->queue.front());
            s->queue.pop_front();
            s->queuedBytes -= next->text.size();
            s->untold += next->droppedBefore;
            // The lines queued behind it for the same stream, with none dropped
            // in between, go out in the same write: one system call for a run
            // of lines. (A sink takes its lines one at a time.)
            while (!s->options.sink && !s->queue.empty() && s->queue.front().stream == next->stream &&
                   s->queue.front().droppedBefore == 0 && next->text.size() + s->queue.front().text.size() <= kWriteRunBytes) {
                next->text += s->queue.front().text;
                s->queuedBytes -= s->queue.front().text.size();
                s->queue.pop_front();
            }
        } else {
            s->untold += std::exchange(s->droppedSinceLastQueued, 0);
        }
        // Dropped lines are told before the first line kept after them, at
        // most once a second; a flush or the quit tells them at once.
        std::uint64_t tell = 0;
        if (s->untold > 0) {
            const auto now = s->now();
            if (s->flushesWaiting > 0 || s->stopping || !s->lastTally || now - *s->lastTally >= kDropTallyGap) {
                tell = std::exchange(s->untold, 0);
                s->lastTally = now;
            }
        }
        if (!next && tell == 0) {
            s->idle.notify_all();
            if (s->stopping || s->abandon.load())
                break;
            if (s->untold > 0) {
                s->wake.wait_for(lock, std::chrono::milliseconds(100)); // look again when the second may be over
            } else if (!s->sleeping && !wroteSinceLinger) {
                s->sleeping = true;
                s->wake.wait(lock);
                s->sleeping = false;
            } else {
                // Lines tend to come in runs (a log line, its echo, the next
                // message's): those posted in the next moment are written
                // without a wake-up per line, which would cost the thread
                // that prints a system call each.
                wroteSinceLinger = false;
                s->wake.wait_for(lock, kLinger);
            }
            continue;
        }
        wroteSinceLinger = true;
        s->busy = true;
        lock.unlock();
        if (!s->abandon.load()) {
            if (tell > 0)
                writeOut(s->options, ConsoleStream::error, dropTally(tell), s->wakeFd, s->abandon);
            if (next)
                writeOut(s->options, next->stream, next->text, s->wakeFd, s->abandon);
        }
        lock.lock();
        s->busy = false;
    }
    s->exited = true;
    if (s->wakeFd >= 0)
        ::close(s->wakeFd);
    s->wakeFd = -1;
    s->idle.notify_all();
}

// ---------- the program's console ----------

ConsoleOutput::ConsoleOutput(ConsoleLineWriter::Options options)
    : writer_(std::make_shared<ConsoleLineWriter>(std::move(options)))
{
    std::fflush(stdout);
    std::fflush(stderr);
    {
        auto& i = installed();
        std::lock_guard lock(i.mutex);
        previousWriter_ = std::exchange(i.writer, writer_);
    }
    previousMessageHandler_ = qInstallMessageHandler(routeQtMessage);
}

ConsoleOutput::~ConsoleOutput()
{
    // Everything written so far goes out first, then lines are written at once again.
    writer_->flush(ConsoleLineWriter::kQuitFlushLimit);
    qInstallMessageHandler(previousMessageHandler_);
    {
        auto& i = installed();
        std::lock_guard lock(i.mutex);
        i.writer = std::move(previousWriter_);
    }
    writer_.reset();
}

} // namespace mivo
