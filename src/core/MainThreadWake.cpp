#include "MainThreadWake.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace mivo {

namespace {

// One event descriptor for the whole process, watched by the main thread's
// event loop: a poke writes to it (a system call, no allocation).
class Hub {
public:
    Hub()
    {
        fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd_ < 0)
            return;
        auto* app = QCoreApplication::instance();
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, app); // dies with the application
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { serve(); });
    }
    ~Hub()
    {
        delete notifier_.data();
        if (fd_ >= 0)
            ::close(fd_);
    }
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    void signal() noexcept
    {
        if (fd_ < 0)
            return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }

    std::vector<std::weak_ptr<MainThreadWake::Slot>> wakes;

private:
    void serve();

    int fd_ = -1;
    QPointer<QSocketNotifier> notifier_;
};

std::shared_ptr<Hub>& hubRef()
{
    static std::shared_ptr<Hub> hub;
    return hub;
}

std::shared_ptr<Hub> hub()
{
    auto& h = hubRef();
    if (!h && QCoreApplication::instance())
        h = std::make_shared<Hub>();
    return h;
}

} // namespace

struct MainThreadWake::Slot {
    std::function<void()> fn;
    std::shared_ptr<Hub> hub; // kept while any poker may still hold the slot
    std::atomic<bool> pending{false};
    bool alive = true; // main thread
};

void Hub::serve()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    const auto current = wakes; // a function may create or destroy wakes
    for (const auto& weak : current) {
        const auto slot = weak.lock();
        if (slot && slot->alive && slot->pending.exchange(false, std::memory_order_acq_rel))
            slot->fn();
    }
    std::erase_if(wakes, [](const auto& w) { return w.expired(); });
}

MainThreadWake::MainThreadWake(std::function<void()> fn) : slot_(std::make_shared<Slot>())
{
    slot_->fn = std::move(fn);
    slot_->hub = hub();
    if (slot_->hub)
        slot_->hub->wakes.push_back(slot_);
}

MainThreadWake::~MainThreadWake()
{
    slot_->alive = false;
    slot_->fn = nullptr;
}

void MainThreadWake::poke() noexcept
{
    if (!slot_->hub || slot_->pending.exchange(true, std::memory_order_acq_rel))
        return;
    slot_->hub->signal();
}

} // namespace mivo
