#include "Logging.h"

#include "LogDrainScope.h"

#include "Clock.h"
#include "ConsoleLines.h"
#include "MainThread.h"
#include "MainThreadContext.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <time.h>

namespace mivo {

QString description(MOSCLogGroup group)
{
    return group == MOSCLogGroup::OSC ? QStringLiteral("OSC") : QStringLiteral("General");
}

std::optional<MOSCLogGroup> logGroupFromInt(int value)
{
    if (value == 0)
        return MOSCLogGroup::General;
    if (value == 1)
        return MOSCLogGroup::OSC;
    return std::nullopt;
}

namespace {
// A version 4 UUID unique within the process, cheap enough for every log
// line: each thread draws a random base once and counts up from it, so two
// threads' ids differ in their random upper half.
QUuid lineId()
{
    struct Base {
        quint64 high, low;
    };
    thread_local const Base base = [] {
        std::mt19937_64 gen{(quint64(std::random_device{}()) << 32) ^ std::random_device{}()};
        return Base{(gen() & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL, gen()};
    }();
    thread_local quint64 count = 0;
    const quint64 a = base.high;
    const quint64 b = ((base.low + ++count) & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL; // variant 1
    return QUuid(uint(a >> 32), ushort(a >> 16), ushort(a), uchar(b >> 56), uchar(b >> 48), uchar(b >> 40),
                 uchar(b >> 32), uchar(b >> 24), uchar(b >> 16), uchar(b >> 8), uchar(b));
}
} // namespace

namespace {
// Line records the log has let go of, kept for the next lines written on the
// same thread instead of freed and made anew. Only the main thread fills it
// (its drain trims the log), and only records nobody else holds.
constexpr std::size_t kSpareLinesKept = 512;
std::vector<MOSCLoggingMessagePtr>& spareLines()
{
    thread_local std::vector<MOSCLoggingMessagePtr> spares;
    return spares;
}

// Takes a line trimmed from the log: kept as a spare (its text let go now) when
// the log held it alone; otherwise left to its other holders.
void retireLine(MOSCLoggingMessagePtr& line)
{
    auto& spares = spareLines();
    if (line.use_count() != 1 || spares.size() >= kSpareLinesKept)
        return;
    // A holder that let go on another thread did so before this reuse.
    std::atomic_thread_fence(std::memory_order_acquire);
    line->message = QString();
    spares.push_back(std::move(line));
}

MOSCLoggingMessagePtr makeLine(const QString& text, int level, MOSCLogGroup group)
{
    auto& spares = spareLines();
    if (spares.empty())
        return std::make_shared<MOSCLoggingMessage>(text, level, group);
    MOSCLoggingMessagePtr line = std::move(spares.back());
    spares.pop_back();
    *line = MOSCLoggingMessage(text, level, group);
    return line;
}
} // namespace

LogDate LogDate::now()
{
    // The system clock read alone: the QDateTime is made when the date is read.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return LogDate(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

QDateTime LogDate::toDateTime() const
{
    return given_ ? *given_ : QDateTime::fromMSecsSinceEpoch(msecs_, Qt::UTC);
}

void appendCutForLog(QString& out, QStringView text, qsizetype limit)
{
    if (text.size() <= limit) {
        out += text;
        return;
    }
    out += text.first(logCutPoint(text, limit));
    appendLogCutNote(out, text.size());
}

qsizetype logCutPoint(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    return limit > 0 && text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

void appendLogCutNote(QString& out, qsizetype fullLength)
{
    out += QStringLiteral("\u2026 (");
    out += QString::number(fullLength);
    out += QStringLiteral(" characters)");
}

QString cutForLog(QStringView text, qsizetype limit)
{
    QString out;
    appendCutForLog(out, text, limit);
    return out;
}

MOSCLoggingMessage::MOSCLoggingMessage(QString m, int l, MOSCLogGroup g)
    : id(lineId()),
      message(m.size() > kLogLineCharacterLimit ? cutForLog(m, kLogLineCharacterLimit) : std::move(m)),
      date(LogDate::now()), level(l), group(g)
{
}

// ---------- model ----------

MOSCLoggingModel::MOSCLoggingModel(QString preferenceKey, QObject* parent)
    : QObject(parent), preferenceKey_(std::move(preferenceKey)),
      hooks_(std::make_shared<std::vector<std::shared_ptr<std::function<void(const MOSCLoggingMessage&)>>>>())
{
    // Missing reads as 0; 0, 1 and Always (5) start the viewer at Error.
    const qint64 stored = UserDefaults::shared().integerForKey(preferenceKey_);
    level_ = (stored == 0 || stored == 1 || stored == 5) ? 1 : int(stored);
    // The model may be made on first use from any thread; it lives on the main thread.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread() && !parent)
        moveToThread(app->thread());
}

MOSCLoggingModel::~MOSCLoggingModel() = default;

void MOSCLoggingModel::setMessages(std::deque<MOSCLoggingMessagePtr> lines)
{
    if (lines == messages_)
        return;
    messages_ = std::move(lines);
    textBytes_ = 0;
    for (const auto& line : messages_)
        textBytes_ += logTextBytes(line->message);
    emit linesReset();
    emit messagesChanged();
}

void MOSCLoggingModel::setLevel(int level)
{
    UserDefaults::shared().setInteger(preferenceKey_, level);
    if (level_ == level)
        return;
    level_ = level;
    emit levelChanged(level);
}

void MOSCLoggingModel::addMessage(const QString& text, int level) { addMessageFinal(text, level, MOSCLogGroup::General); }

void MOSCLoggingModel::addMessageOSC(const QString& text, int level) { addMessageFinal(text, level, MOSCLogGroup::OSC); }

void MOSCLoggingModel::addMessageFinal(const QString& text, int level, MOSCLogGroup group)
{
    MOSCLoggingMessagePtr line = makeLine(text, level, group);
    if (MOSCLogBatch* batch = MOSCLogBatch::current()) {
        batch->held_.push_back({QPointer<MOSCLoggingModel>(this), std::move(line), {}});
        return;
    }
    enqueue(Pending{std::move(line)});
}

void MOSCLoggingModel::removeAll()
{
    MOSCLogBatch::flushCurrent(); // what was written before the clear goes with it
    enqueue(Pending{nullptr});
}

void MOSCLoggingModel::enqueue(Pending p)
{
    // Whatever leaves the queue is destroyed after the lock is released. Made
    // only for a clear: an empty deque allocates, and a line is enqueued at
    // every message the OSC engine answers.
    std::optional<std::deque<Pending>> superseded;
    std::optional<std::vector<Pending>> dropped;
    {
        std::lock_guard lock(pendingMutex_);
        if (!p.line) {
            superseded.emplace().swap(pending_);
            pendingLines_ = 0;
            pendingBytes_ = 0;
        } else {
            const std::size_t bytes = logTextBytes(p.line->message);
            while (pendingLines_ > 0 &&
                   (pendingLines_ >= kPendingLogLinesCapacity || pendingBytes_ + bytes > kLogTextByteBudget)) {
                const auto oldest = pending_.begin() + (pending_.front().line ? 0 : 1);
                pendingBytes_ -= logTextBytes(oldest->line->message);
                (dropped ? *dropped : dropped.emplace()).push_back(std::move(*oldest));
                pending_.erase(oldest);
                --pendingLines_;
                ++droppedLines_;
            }
            ++pendingLines_;
            pendingBytes_ += bytes;
        }
        pending_.push_back(std::move(p));
    }
    scheduleDrain();
}

std::size_t MOSCLoggingModel::pendingLineCount()
{
    std::lock_guard lock(pendingMutex_);
    return pendingLines_;
}

MOSCLoggingMessagePtr MOSCLoggingModel::takeDropReport(std::uint64_t droppedNow)
{
    untoldDrops_ += droppedNow;
    if (untoldDrops_ == 0)
        return nullptr;
    constexpr auto kReportGap = std::chrono::seconds(1);
    const TimePoint now = Clock::shared().now();
    if (lastDropReport_ && now - *lastDropReport_ < kReportGap) {
        // Told within the last second: tell the rest once the second is over.
        if (!dropReportTimer_) {
            QPointer<MOSCLoggingModel> self(this);
            dropReportTimer_ = Clock::shared().schedule(*lastDropReport_ + kReportGap - now, Duration::zero(), [self]() {
                if (!self)
                    return;
                self->dropReportTimer_ = 0;
                self->drainPending();
            });
        }
        return nullptr;
    }
    lastDropReport_ = now;
    const std::uint64_t count = std::exchange(untoldDrops_, 0);
    return std::make_shared<MOSCLoggingMessage>(
        QStringLiteral("%1 log lines were dropped: more lines waited for the main thread than the log keeps").arg(count),
        MISOLibLogLevelWarning, MOSCLogGroup::General);
}

void MOSCLoggingModel::scheduleDrain()
{
    // One drain task serves every line queued until it runs. A drain seen
    // scheduled has not yet taken the queue (it clears the flag before it
    // locks), so it takes this line too: no write needed then.
    if (drainScheduled_.load(std::memory_order_acquire) || drainScheduled_.exchange(true, std::memory_order_acq_rel))
        return;
    if (MOSCLogDrainScope* scope = MOSCLogDrainScope::current(); scope && thread() == QThread::currentThread()) {
        // The scope drains when it ends: nothing to post. The next line queued
        // from another thread meanwhile posts a drain as always.
        drainScheduled_.store(false, std::memory_order_release);
        scope->note(this);
        return;
    }
    if (!QCoreApplication::instance()) {
        drainScheduled_.store(false);
        return; // lines wait for the event loop; drainPending serves them
    }
    // Through the program's one hand-off: the drain may run, and its task be
    // released, while this thread is still inside the post.
    runOnMainThread(this, [this]() { drainPending(); });
}

void MOSCLoggingModel::drainPending()
{
    MOSCLogBatch::flushCurrent();
    drainScheduled_.store(false, std::memory_order_release);
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(pendingMutex_);
        draining_.swap(pending_);
        pendingLines_ = 0;
        pendingBytes_ = 0;
        dropped = std::exchange(droppedLines_, 0);
    }
    // The dropped lines were the oldest waiting: the line that tells of them
    // stands before the lines that were kept (after a clear, which is never dropped).
    if (auto report = takeDropReport(dropped))
        draining_.insert(draining_.begin() + (!draining_.empty() && !draining_.front().line ? 1 : 0), Pending{std::move(report)});
    if (draining_.empty())
        return;

    // A full log trims a line per line appended, and the oldest lines are long
    // out of the cache: ask for them all at once rather than one miss at a time.
    if (const std::size_t after = messages_.size() + draining_.size(); after > std::size_t(kLogLinesKeptBeforeAppend)) {
        const std::size_t trimmed = std::min(after - kLogLinesKeptBeforeAppend, messages_.size());
        for (std::size_t k = 0; k < trimmed; ++k) {
            // Its counts (just before it) and its text's length.
            const char* line = reinterpret_cast<const char*>(messages_[k].get());
            __builtin_prefetch(line - 16, 1);
            __builtin_prefetch(&messages_[k]->message, 1);
        }
    }

    bool reset = false;
    std::size_t removed = 0;
    std::size_t appended = 0;
    std::size_t sizeBefore = messages_.size();
    // Held, not pointed to: a batch larger than the log trims some of its own lines before the hooks run.
    std::vector<MOSCLoggingMessagePtr> added;
    added.reserve(draining_.size());
    for (auto& p : draining_) {
        if (!p.line) {
            messages_.clear();
            textBytes_ = 0;
            added.clear();
            reset = true;
            continue;
        }
        if (messages_.size() > std::size_t(kLogLinesKeptBeforeAppend)) {
            const std::size_t excess = messages_.size() - kLogLinesKeptBeforeAppend;
            for (std::size_t k = 0; k < excess; ++k) {
                textBytes_ -= logTextBytes(messages_[k]->message);
                retireLine(messages_[k]);
            }
            messages_.erase(messages_.begin(), messages_.begin() + std::ptrdiff_t(excess));
            removed += excess;
        }
        // The byte budget: the oldest lines make room for this one.
        const std::size_t bytes = logTextBytes(p.line->message);
        while (!messages_.empty() && textBytes_ + bytes > kLogTextByteBudget) {
            textBytes_ -= logTextBytes(messages_.front()->message);
            retireLine(messages_.front());
            messages_.pop_front();
            ++removed;
        }
        textBytes_ += bytes;
        added.push_back(p.line);
        messages_.push_back(std::move(p.line));
        ++appended;
    }
    draining_.clear();

    // Lines trimmed out of this very batch cannot be told as "removed from front".
    if (reset || removed > sizeBefore) {
        emit linesReset();
    } else {
        if (removed > 0)
            emit linesRemovedFromFront(int(removed));
        if (appended > 0)
            emit linesAppended(int(appended));
    }
    emit messagesChanged();

    if (!hooks_->empty()) {
        const auto hooks = *hooks_;
        for (const MOSCLoggingMessagePtr& line : added)
            for (const auto& h : hooks)
                (*h)(*line);
    }
}

Subscription MOSCLoggingModel::onAppend(std::function<void(const MOSCLoggingMessage&)> hook)
{
    auto h = std::make_shared<std::function<void(const MOSCLoggingMessage&)>>(std::move(hook));
    hooks_->push_back(h);
    std::weak_ptr<std::vector<std::shared_ptr<std::function<void(const MOSCLoggingMessage&)>>>> weak = hooks_;
    return Subscription([weak, h]() {
        if (auto list = weak.lock())
            std::erase(*list, h);
    });
}

// ---------- batches ----------

MOSCLogBatch*& MOSCLogBatch::current()
{
    thread_local MOSCLogBatch* batch = nullptr;
    return batch;
}

MOSCLogBatch::MOSCLogBatch() : outer_(current())
{
    if (!outer_)
        current() = this;
}

MOSCLogBatch::~MOSCLogBatch()
{
    if (outer_)
        return; // joined the outer batch, which hands the lines over
    flush();
    current() = nullptr;
}

void MOSCLogBatch::defer(std::function<void()> write)
{
    if (MOSCLogBatch* batch = current())
        batch->held_.push_back({{}, nullptr, std::move(write)});
    else if (write)
        write();
}

void MOSCLogBatch::flushCurrent()
{
    if (MOSCLogBatch* batch = current())
        batch->flush();
}

bool MOSCLogBatch::flushCurrentUntil(const std::function<bool()>& interrupt)
{
    MOSCLogBatch* batch = current();
    return !batch || batch->flushUntil(interrupt);
}

bool MOSCLogBatch::currentHoldsLines()
{
    const MOSCLogBatch* batch = current();
    return batch && !batch->held_.empty();
}

void MOSCLogBatch::flush() { flushUntil({}); }

bool MOSCLogBatch::flushUntil(const std::function<bool()>& interrupt)
{
    // Taken out first: a deferred write runs with the batch out of the way,
    // and logs straight to the log (in its place, as the lines before it are already there).
    std::vector<Held> held = std::exchange(held_, {});
    MOSCLogBatch* const self = current();
    current() = nullptr;
    std::size_t done = 0;
    for (; done < held.size(); ++done) {
        if (done > 0 && interrupt && interrupt())
            break;
        Held& h = held[done];
        if (h.line) {
            if (h.model)
                h.model->enqueue(MOSCLoggingModel::Pending{std::move(h.line)});
        } else if (h.write) {
            h.write();
        }
    }
    current() = self;
    if (done == held.size())
        return true;
    // The rest stays held, before anything added meanwhile.
    held_.insert(held_.begin(), std::make_move_iterator(held.begin() + std::ptrdiff_t(done)),
                 std::make_move_iterator(held.end()));
    return false;
}

// ---------- drain scopes ----------

MOSCLogDrainScope*& MOSCLogDrainScope::current()
{
    thread_local MOSCLogDrainScope* scope = nullptr;
    return scope;
}

MOSCLogDrainScope::MOSCLogDrainScope() : outer_(current())
{
    if (!outer_)
        current() = this;
}

MOSCLogDrainScope::~MOSCLogDrainScope()
{
    if (outer_)
        return; // the outer scope drains
    // From here lines post their drain as always (a drain's hooks may log).
    current() = nullptr;
    for (std::size_t k = 0; k < logs_.size(); ++k)
        if (MOSCLoggingModel* log = logs_[k])
            log->drainPending();
}

void MOSCLogDrainScope::note(MOSCLoggingModel* model)
{
    for (const auto& log : logs_)
        if (log == model)
            return;
    logs_.emplace_back(model);
}

// ---------- facade ----------

MOSCLogging::MOSCLogging(const QString& preferenceKey) : model_(std::make_shared<MOSCLoggingModel>(preferenceKey)) {}

MOSCLogging::~MOSCLogging() = default;

MOSCLogging& MOSCLogging::sharedManager() { return shared(); }

void MOSCLogging::setSharedManager(std::shared_ptr<MOSCLogging> logging) { setShared(std::move(logging)); }

void MOSCLogging::setModel(std::shared_ptr<MOSCLoggingModel> model)
{
    if (model)
        model_ = std::move(model);
}

void MOSCLogging::logMessageWithLevel(int level, const QString& message) { model_->addMessage(message, level); }

void logMessage(int level, const QString& message)
{
    if (const auto* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread()) {
        MOSCLogging::shared().logMessageWithLevel(level, message);
        return;
    }
    MOSCLogging::sharedPtr()->logMessageWithLevel(level, message);
}

void MOSCLogging::logOSCMessageWithLevel(int level, const QString& message) { model_->addMessageOSC(message, level); }

void MOSCLogging::logMessageWithLevelFormat(int level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const QString text = QString::vasprintf(format, ap);
    va_end(ap);
    model_->addMessage(text, level);
}

void MOSCLogging::logOSCMessageWithLevelFormat(int level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const QString text = QString::vasprintf(format, ap);
    va_end(ap);
    model_->addMessageOSC(text, level);
}

void MOSCLogging::clearLog() { model_->removeAll(); }

// ---------- raw-video trace ----------

std::atomic<std::uint64_t> MISODiagFormatCount{0};

namespace {
struct DiagState {
    std::mutex mutex;
    std::atomic<int> on{-1}; // -1 not read yet
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<bool> originSet{false};
    std::chrono::steady_clock::time_point origin;
};
DiagState& diag()
{
    static DiagState s;
    static const bool registered = ServiceRegistry::registerStateReset("raw-video trace", [] { MISODiagResetForTesting(); });
    (void)registered;
    return s;
}
} // namespace

bool MISODiagOn()
{
    auto& d = diag();
    int v = d.on.load(std::memory_order_acquire);
    if (v >= 0)
        return v == 1;
    std::lock_guard lock(d.mutex);
    v = d.on.load(std::memory_order_acquire);
    if (v < 0) {
        const QString key = QStringLiteral("MISO_diagRawVideoTrace");
        const bool enabled = UserDefaults::shared().boolForKey(key);
        if (enabled)
            writeConsoleLine(ConsoleStream::error, ("[RVI] trace ARMED via " + key).toStdString());
        v = enabled ? 1 : 0;
        d.on.store(v, std::memory_order_release);
    }
    return v == 1;
}

void MISODiagMsg(const QString& tag, const QString& message)
{
    if (!MISODiagOn())
        return;
    auto& d = diag();
    const std::uint64_t seq = d.sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto now = std::chrono::steady_clock::now();
    if (!d.originSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(d.mutex);
        if (!d.originSet.load(std::memory_order_relaxed)) {
            d.origin = now;
            d.originSet.store(true, std::memory_order_release);
        }
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - d.origin).count();
    MISODiagFormatCount.fetch_add(1, std::memory_order_relaxed);
    const QString text = QString::asprintf("[RVI] #%06llu +%.1fms %s | %s", (unsigned long long)seq, std::max(0.0, elapsedMs),
                                           qUtf8Printable(tag), qUtf8Printable(message));
    writeConsoleLine(ConsoleStream::error, text.toStdString());
    logMessage(MISOLibLogLevelVerbose, text);
}

void MISODiagResetForTesting()
{
    auto& d = diag();
    std::lock_guard lock(d.mutex);
    d.on.store(-1);
    d.sequence.store(0);
    d.originSet.store(false);
    MISODiagFormatCount.store(0);
}

} // namespace mivo
