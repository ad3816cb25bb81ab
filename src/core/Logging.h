#pragma once
// The logging facade and the bounded in-memory log.
//
// Every part of the program logs through `MOSCLogging::sharedManager()`,
// from any thread. A line is built on the caller's thread (dated at the call)
// and handed to the main thread in batches: one drain task serves every line
// queued since the last one, so a burst from frame or audio threads never
// floods the event loop. The main thread appends in the order it takes the
// lines, trimming the list to its newest 100,000 before each append.
//
// The log is bounded in bytes as well as lines: a line longer than
// kLogLineCharacterLimit is cut (its full length named), and the oldest lines
// go first whenever the texts kept would exceed kLogTextByteBudget. A peer
// whose data reaches log lines thus cannot grow the program without bound.
//
// The lines waiting for the main thread are bounded too: no more wait than
// the log keeps, since a larger batch would lose its oldest lines to the trim
// anyway. Beyond that the oldest waiting line is dropped; the drops are
// counted and told in one log line at most once a second.

#include "Observable.h" // Subscription
#include "SharedInstance.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mivo {

// Levels shared with the output library; any integer may be logged.
enum MISOLibLogLevel : int {
    MISOLibLogLevelError = 1,
    MISOLibLogLevelWarning = 2,
    MISOLibLogLevelInfo = 3,
    MISOLibLogLevelVerbose = 4,
    MISOLibLogLevelAlways = 5,
};
// The levels the viewer offers, most detailed first. Always is not selectable.
inline constexpr int MISOLibLogLevelAllCases[] = {4, 3, 2, 1};

enum class MOSCLogGroup : int { General = 0, OSC = 1 };
QString description(MOSCLogGroup group);
std::optional<MOSCLogGroup> logGroupFromInt(int value);
inline constexpr MOSCLogGroup MOSCLogGroupAllCases[] = {MOSCLogGroup::General, MOSCLogGroup::OSC};

// A line's date: the moment of the call, kept as milliseconds since the
// epoch and made a QDateTime (UTC) only when read, as most lines never are.
// A date assigned from a QDateTime is kept as given.
class LogDate {
public:
    LogDate() : given_(QDateTime()) {} // null, as a QDateTime never set
    LogDate(const QDateTime& date) : given_(date) {}
    static LogDate now();

    QDateTime toDateTime() const;
    operator QDateTime() const { return toDateTime(); }

    friend bool operator==(const LogDate& a, const QDateTime& b) { return a.toDateTime() == b; }
    friend bool operator!=(const LogDate& a, const QDateTime& b) { return a.toDateTime() != b; }
    friend bool operator<(const LogDate& a, const QDateTime& b) { return a.toDateTime() < b; }
    friend bool operator<=(const LogDate& a, const QDateTime& b) { return a.toDateTime() <= b; }
    friend bool operator>(const LogDate& a, const QDateTime& b) { return a.toDateTime() > b; }
    friend bool operator>=(const LogDate& a, const QDateTime& b) { return a.toDateTime() >= b; }
    friend bool operator==(const LogDate& a, const LogDate& b) { return a.toDateTime() == b.toDateTime(); }
    friend bool operator<(const LogDate& a, const LogDate& b) { return a.toDateTime() < b.toDateTime(); }

private:
    explicit LogDate(qint64 msecs) : msecs_(msecs) {}
    qint64 msecs_ = 0;
    std::optional<QDateTime> given_; // a date assigned whole (rare: its destructor is not inline)
};

// One log line. Reference object: identified by `id`.
struct MOSCLoggingMessage {
    MOSCLoggingMessage(QString message, int level, MOSCLogGroup group);
    QUuid id;
    QString message;
    LogDate date; // the moment of the call (UTC)
    int level;
    MOSCLogGroup group;
};
using MOSCLoggingMessagePtr = std::shared_ptr<MOSCLoggingMessage>;

inline constexpr int kLogLinesKeptBeforeAppend = 100000;
// The most characters one line keeps, and the most bytes of text the log (and,
// apart, the lines waiting for the main thread) hold.
inline constexpr qsizetype kLogLineCharacterLimit = 16 * 1024;
inline constexpr std::size_t kLogTextByteBudget = std::size_t(64) * 1024 * 1024;
// The bytes a line's text counts against the budget.
inline std::size_t logTextBytes(const QString& text) { return std::size_t(text.size()) * sizeof(QChar); }

// `text` as a log line carries it: at most `limit` characters, and when cut,
// its full length named ("… (65536 characters)"). A pair of surrogates is never split.
void appendCutForLog(QString& out, QStringView text, qsizetype limit);
QString cutForLog(QStringView text, qsizetype limit);
// The parts of that: how much of a text longer than `limit` is kept, and the note that follows it.
qsizetype logCutPoint(QStringView text, qsizetype limit);
void appendLogCutNote(QString& out, qsizetype fullLength);
// Lines that may wait for the main thread (a clear does not count).
inline constexpr std::size_t kPendingLogLinesCapacity = std::size_t(kLogLinesKeptBeforeAppend) + 1;

class MOSCLoggingModel : public QObject {
    Q_OBJECT
public:
    explicit MOSCLoggingModel(QString preferenceKey, QObject* parent = nullptr);
    ~MOSCLoggingModel() override;

    // Main thread only.
    const std::deque<MOSCLoggingMessagePtr>& messages() const { return messages_; }
    void setMessages(std::deque<MOSCLoggingMessagePtr> lines);
    int level() const { return level_; }
    void setLevel(int level);
    const QString& preferenceKey() const { return preferenceKey_; }

    // Any thread.
    void addMessage(const QString& text, int level);
    void addMessageOSC(const QString& text, int level);
    void addMessageFinal(const QString& text, int level, MOSCLogGroup group);
    void removeAll();

    // Main thread: runs every queued append and clear now (tests, shut-down).
    void drainPending();
    // Lines waiting for the main thread now (any thread).
    std::size_t pendingLineCount();

    // Called on the main thread for each line as it is appended, in order.
    // The hook of anything that reacts to new lines (OSC error reports):
    // it sees each line once, without rescanning the list.
    [[nodiscard]] Subscription onAppend(std::function<void(const MOSCLoggingMessage&)> hook);

signals:
    // Emitted once per drained batch, in this order, on the main thread.
    void linesRemovedFromFront(int count);
    void linesAppended(int count);
    // The whole list was replaced (cleared, or set).
    void linesReset();
    void messagesChanged();
    void levelChanged(int level);

private:
    friend class MOSCLogBatch;
    struct Pending {
        MOSCLoggingMessagePtr line; // null: a clear
    };
    void enqueue(Pending p);
    void scheduleDrain();
    // The line telling of dropped lines, when one is due (main thread).
    MOSCLoggingMessagePtr takeDropReport(std::uint64_t droppedNow);

    QString preferenceKey_;
    int level_ = 1;
    std::deque<MOSCLoggingMessagePtr> messages_;
    std::size_t textBytes_ = 0; // of the lines in messages_

    std::mutex pendingMutex_;
    // At most one clear, and only at the front: a clear makes the lines before it moot.
    std::deque<Pending> pending_;
    std::size_t pendingLines_ = 0;
    std::size_t pendingBytes_ = 0;
    std::uint64_t droppedLines_ = 0; // dropped since the last drain
    std::deque<Pending> draining_;
    std::atomic<bool> drainScheduled_{false};

    // Main thread: drops not told yet, when they were last told, the timer that tells them later.
    std::uint64_t untoldDrops_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastDropReport_;
    std::uint64_t dropReportTimer_ = 0;

    std::shared_ptr<std::vector<std::shared_ptr<std::function<void(const MOSCLoggingMessage&)>>>> hooks_;
};

// The facade; `sharedManager()` is made on first use with the key "APP-LOGGING-LEVEL".
// `sharedManager()` is for the main thread; other threads log through the
// short forms below or hold the facade with `sharedPtr()` for the call.
class MOSCLogging : public SharedInstance<MOSCLogging> {
public:
    explicit MOSCLogging(const QString& preferenceKey = QStringLiteral("APP-LOGGING-LEVEL"));
    ~MOSCLogging();

    static MOSCLogging& sharedManager();
    static void setSharedManager(std::shared_ptr<MOSCLogging> logging);

    MOSCLoggingModel& model() { return *model_; }
    void setModel(std::shared_ptr<MOSCLoggingModel> model);

    // Stores the text unchanged ("%" is not interpreted).
    void logMessageWithLevel(int level, const QString& message);
    void logOSCMessageWithLevel(int level, const QString& message);
    // printf-style formats ("%s" takes UTF-8, "%ld", "%.1f" ...).
    void logMessageWithLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logOSCMessageWithLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void clearLog();

private:
    std::shared_ptr<MOSCLoggingModel> model_;
};

// Holds the log lines written on this thread while it lives, and hands them
// to their log, in order, when it ends. The OSC dispatcher opens one per
// received message, so that the answer leaves first and the lines (its own
// and those of the command's handler) follow, still in the order they were
// written. `defer` adds a line whose text is only built when the batch ends,
// in its place among the others. Batches nest (an inner one joins the
// outer); a drain of the log on this thread hands the lines over first.
// Without a batch, `defer` writes at once.
class MOSCLogBatch {
public:
    MOSCLogBatch();
    ~MOSCLogBatch();
    MOSCLogBatch(const MOSCLogBatch&) = delete;
    MOSCLogBatch& operator=(const MOSCLogBatch&) = delete;

    // Runs `write` (which logs) when this thread's batch ends; at once without one.
    static void defer(std::function<void()> write);
    // Hands this thread's held lines to their log now (the batch stays open).
    static void flushCurrent();
    // Hands this thread's held lines over one by one, in order, asking
    // `interrupt` before each after the first: when it answers true, the rest
    // stay held (new lines join after them). True when none is left held.
    // Lets a reader answer what came in meanwhile before writing more lines.
    static bool flushCurrentUntil(const std::function<bool()>& interrupt);
    // Whether this thread's batch holds lines.
    static bool currentHoldsLines();

private:
    friend class MOSCLoggingModel;
    struct Held {
        QPointer<MOSCLoggingModel> model;
        MOSCLoggingMessagePtr line; // or, without one:
        std::function<void()> write;
    };
    // The batch lines go to on this thread, if any.
    static MOSCLogBatch*& current();
    void flush();
    bool flushUntil(const std::function<bool()>& interrupt);

    MOSCLogBatch* outer_ = nullptr;
    std::vector<Held> held_;
};

// Short forms for the common calls. Any thread: the facade is held for the
// call, so a facade replaced meanwhile is destroyed only after it returns.
// On the application's thread the facade cannot be replaced during the
// call, so no count is taken on it there.
void logMessage(int level, const QString& message);
inline void logOSCMessage(int level, const QString& message) { MOSCLogging::sharedPtr()->logOSCMessageWithLevel(level, message); }

// ---- raw-video trace ----
// Off unless the user default "MISO_diagRawVideoTrace" was on when first asked.
bool MISODiagOn();
void MISODiagMsg(const QString& tag, const QString& message);
// Formats only when the trace is on: off costs one test.
#define MISODiag(tag, ...)                                                                                             \
    do {                                                                                                               \
        if (::mivo::MISODiagOn())                                                                                      \
            ::mivo::MISODiagMsg((tag), QString::asprintf(__VA_ARGS__));                                                \
    } while (0)
// Tests: forget the switch, counter and time origin so the next call reads them anew.
void MISODiagResetForTesting();
// Formats performed by MISODiag so far (tests check that off formats nothing).
extern std::atomic<std::uint64_t> MISODiagFormatCount;

} // namespace mivo
