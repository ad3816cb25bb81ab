#include "QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mivo {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int sig)
{
    // Only async-signal-safe work here: hand the number to the event loop.
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
}

void onSigpipe(int) {}
} // namespace

void QuitSignals::catchEarly()
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    // The `mivoiso` command blocks both before it executes the program, so
    // none is lost while the libraries load; one that came meanwhile is
    // delivered to the handler here (or, without a socket pair, ends the
    // program as it would have: a signal is never held for good).
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
}

QuitSignals::QuitSignals(std::function<void(int)> onQuitRequested, QObject* parent)
    : QObject(parent), onQuitRequested_(std::move(onQuitRequested))
{
    catchEarly();
    if (g_pipe[0] < 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this]() {
        unsigned char b = 0;
        while (::read(g_pipe[0], &b, 1) == 1) {
            if (onQuitRequested_)
                onQuitRequested_(int(b));
        }
    });
}

QuitSignals::~QuitSignals()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void QuitSignals::absorbSigpipe()
{
    struct sigaction sa {};
    sa.sa_handler = onSigpipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &sa, nullptr);
}

} // namespace mivo
