#include "QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mivo {

namespace {
int g_pipe[2] = {-1, -1};
// A hang-up that was ignored when the program started (run under `nohup`)
// stays ignored: whoever started it asked to outlive the terminal.
bool g_hangupIgnored = false;
// The part of its life the program is in, read by the handler (lock-free).
std::atomic<int> g_stage{QuitSignals::kBeforeMain};
static_assert(std::atomic<int>::is_always_lock_free);

// The signals that ask the program to quit: interrupt, terminate, and the
// hang-up of a closed terminal or an ended session.
sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (!g_hangupIgnored)
        sigaddset(&set, SIGHUP);
    return set;
}

void setDisposition(const sigset_t& which, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&which, sig) == 1)
            ::sigaction(sig, &sa, nullptr);
}

void onSignal(int sig)
{
    // Only async-signal-safe work here: hand the number, and the stage the
    // program was in, to the event loop (two bytes: one write, never split).
    const int stage = g_stage.load(std::memory_order_relaxed) - QuitSignals::kBeforeMain;
    const unsigned char b[2] = {static_cast<unsigned char>(sig), static_cast<unsigned char>(stage < 255 ? stage : 255)};
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], b, 2);
}

void onSigpipe(int) {}
void onSigxfsz(int) {}

// A handler that does nothing, rather than ignoring the signal (see absorbSigpipe).
void absorb(int signal, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(signal, &sa, nullptr);
}
} // namespace

void QuitSignals::catchEarly()
{
    if (g_pipe[0] < 0) {
        struct sigaction hangup {};
        ::sigaction(SIGHUP, nullptr, &hangup);
        g_hangupIgnored = hangup.sa_handler == SIG_IGN;
    }
    const sigset_t quitSignals = quitSignalSet();
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) == 0)
        setDisposition(quitSignals, onSignal);
    // The `mivoiso` command blocks all three before it executes the program,
    // so none is lost while the libraries load; one that came meanwhile is
    // delivered to the handler here (or, without a socket pair, ends the
    // program as it would have: a signal is never held for good). An ignored
    // hang-up is unblocked too, so the programs this one starts inherit no block.
    sigset_t held = quitSignals;
    sigaddset(&held, SIGHUP);
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    int expected = kBeforeMain;
    g_stage.compare_exchange_strong(expected, kStarting);
}

void QuitSignals::setStage(int stage) { g_stage.store(stage, std::memory_order_relaxed); }

const char* QuitSignals::name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

QuitSignals::QuitSignals(std::function<void(Received)> onQuitRequested, QObject* parent)
    : QObject(parent), onQuitRequested_(std::move(onQuitRequested))
{
    catchEarly();
    if (g_pipe[0] < 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this]() {
        unsigned char b[2] = {0, 0};
        while (::read(g_pipe[0], b, 2) == 2) {
            if (onQuitRequested_)
                onQuitRequested_({int(b[0]), int(b[1]) + kBeforeMain});
        }
    });
}

QuitSignals::~QuitSignals() { setDisposition(quitSignalSet(), SIG_DFL); }

void QuitSignals::absorbSigpipe() { absorb(SIGPIPE, onSigpipe); }

void QuitSignals::absorbFileSizeSignal() { absorb(SIGXFSZ, onSigxfsz); }

} // namespace mivo
