/*
 * Runs keychain work away from the calling thread, by queueing closures that one worker takes in
 * order. A save or delete goes through enqueue(), which may merge it into a waiting write or drop
 * it, and run() later executes it against the chosen backend. Reads use the same queue and block
 * their caller on a future, which is how they see earlier writes. One mutex guards the queue, its
 * counters and the stop flag, and is released while a job runs. Backends translate their results
 * into shared status codes.
 */
#include "Keychain.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>

#include <future>
#include <qt6keychain/keychain.h>

namespace mivo {

// ---- memory ----

int MemoryKeychainBackend::add(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    auto [it, inserted] = items_.try_emplace({service, account}, data);
    return inserted ? kKeychainSuccess : kKeychainDuplicateItem;
}

int MemoryKeychainBackend::update(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end())
        return kKeychainItemNotFound;
    it->second = data;
    return kKeychainSuccess;
}

int MemoryKeychainBackend::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    return items_.erase({service, account}) ? kKeychainSuccess : kKeychainItemNotFound;
}

int MemoryKeychainBackend::read(const QString& service, const QString& account, QByteArray* data)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end())
        return kKeychainItemNotFound;
    *data = it->second;
    return kKeychainSuccess;
}

// ---- file (tests only) ----

namespace {
// The newline keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would share
// one key.
QString fileKey(const QString& service, const QString& account) { return service + QLatin1Char('\n') + account; }
} // namespace

FileKeychainBackend::FileKeychainBackend(QString path) : path_(std::move(path)) {}

std::map<QString, QByteArray> FileKeychainBackend::load() const
{
    std::map<QString, QByteArray> items;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return items;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // Base64, because a JSON string holds text while the data is raw bytes.
    for (auto it = o.begin(); it != o.end(); ++it)
        items[it.key()] = QByteArray::fromBase64(it.value().toString().toLatin1());
    return items;
}

bool FileKeychainBackend::store(const std::map<QString, QByteArray>& items) const
{
    QJsonObject o;
    for (const auto& [k, v] : items)
        o.insert(k, QString::fromLatin1(v.toBase64()));
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    // QSaveFile replaces the old file only here, and commit() also fails if the write above did.
    return f.commit();
}

int FileKeychainBackend::add(const QString& service, const QString& account, const QByteArray& data)
{
    // Load, change and store are one unlocked sequence; it holds together because the wrapper runs
    // its backend's operations on one thread.
    auto items = load();
    if (items.count(fileKey(service, account)))
        return kKeychainDuplicateItem;
    items[fileKey(service, account)] = data;
    return store(items) ? kKeychainSuccess : kKeychainNotAvailable;
}

int FileKeychainBackend::update(const QString& service, const QString& account, const QByteArray& data)
{
    auto items = load();
    auto it = items.find(fileKey(service, account));
    if (it == items.end())
        return kKeychainItemNotFound;
    it->second = data;
    return store(items) ? kKeychainSuccess : kKeychainNotAvailable;
}

int FileKeychainBackend::remove(const QString& service, const QString& account)
{
    auto items = load();
    if (!items.erase(fileKey(service, account)))
        return kKeychainItemNotFound;
    return store(items) ? kKeychainSuccess : kKeychainNotAvailable;
}

int FileKeychainBackend::read(const QString& service, const QString& account, QByteArray* data)
{
    const auto items = load();
    auto it = items.find(fileKey(service, account));
    if (it == items.end())
        return kKeychainItemNotFound;
    *data = it->second;
    return kKeychainSuccess;
}

// ---- Secret Service ----

namespace {

// Runs a QtKeychain job to its end on the calling (worker) thread.
int runJob(QKeychain::Job& job)
{
    // The job lives on the caller's stack, so it must not delete itself when finished.
    job.setAutoDelete(false);
    QEventLoop loop;
    // Connected before start(), so the end of the job cannot be missed; the local loop delivers
    // its events, as the worker thread runs none of its own.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    switch (job.error()) {
    case QKeychain::NoError:
        return kKeychainSuccess;
    case QKeychain::EntryNotFound:
        return kKeychainItemNotFound;
    default:
        return kKeychainNotAvailable;
    }
}

} // namespace

bool SecretServiceKeychainBackend::available()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    // Not running yet is fine if D-Bus can start it on the first request.
    return bus.interface()->activatableServiceNames().value().contains(name);
}

// The write job overwrites silently, so a read comes first to tell a new item from a duplicate. A
// read that fails for another reason ends the call with nothing written.
int SecretServiceKeychainBackend::add(const QString& service, const QString& account, const QByteArray& data)
{
    QByteArray existing;
    const int found = read(service, account, &existing);
    if (found == kKeychainSuccess)
        return kKeychainDuplicateItem;
    if (found != kKeychainItemNotFound)
        return found;
    return update(service, account, data);
}

int SecretServiceKeychainBackend::update(const QString& service, const QString& account, const QByteArray& data)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(data);
    return runJob(job);
}

int SecretServiceKeychainBackend::remove(const QString& service, const QString& account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    return runJob(job);
}

int SecretServiceKeychainBackend::read(const QString& service, const QString& account, QByteArray* data)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    const int status = runJob(job);
    if (status == kKeychainSuccess)
        *data = job.binaryData();
    return status;
}

std::unique_ptr<KeychainBackend> makeKeychainBackendFromEnvironment()
{
    const QString choice = qEnvironmentVariable("MIVO_KEYCHAIN");
    if (choice == QLatin1String("memory"))
        return std::make_unique<MemoryKeychainBackend>();
    if (choice.startsWith(QLatin1String("file:")))
        return std::make_unique<FileKeychainBackend>(choice.mid(5));
    if (SecretServiceKeychainBackend::available())
        return std::make_unique<SecretServiceKeychainBackend>();
    logMessage(MISOLibLogLevelWarning,
               QStringLiteral("Keychain: no Secret Service is running; secrets are kept in memory until the program quits"));
    return std::make_unique<MemoryKeychainBackend>();
}

// ---- wrapper ----

KeychainWrapper::KeychainWrapper() : KeychainWrapper(makeKeychainBackendFromEnvironment()) {}

// worker_ is declared last, so the backend, mutex, queue and counters exist before run() starts
// using them.
KeychainWrapper::KeychainWrapper(std::unique_ptr<KeychainBackend> backend)
    : backend_(std::move(backend)), worker_([this]() { run(); })
{
}

KeychainWrapper::~KeychainWrapper()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true; // the worker finishes the queue first
    }
    cv_.notify_all();
    worker_.join();
    std::unique_lock lock(mutex_);
    // Forced, so drops counted within the last second still get their line.
    tellDrops(lock, true);
}

QString KeychainWrapper::backendName() const { return backend_->name(); }

void KeychainWrapper::enqueue(Job job)
{
    {
        std::unique_lock lock(mutex_);
        if (job.item) {
            // The last waiting write of the same item, with no read or wait
            // after it (which must still see the older value), takes the new one.
            for (auto it = jobs_.rbegin(); job.settlesItem && it != jobs_.rend() && it->item; ++it) {
                // With saves of A and B waiting, a new save of A takes A's old place and B is
                // untouched; waitingWrites_ stays right, since one write replaces another.
                if (*it->item == *job.item) {
                    *it = std::move(job);
                    return;
                }
            }
            // Checked after the merge, so a waiting item can still get a newer value when the
            // queue is full. The running write is not counted: 64 may wait behind it.
            if (waitingWrites_ >= kMaxWaitingWrites) {
                ++dropped_;
                ++untoldDrops_;
                tellDrops(lock);
                return;
            }
            ++waitingWrites_;
        }
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

// The lock parameter only shows that the caller holds mutex_. logMessage runs under it and so must
// not lead back into this object, whose mutex is not recursive.
void KeychainWrapper::tellDrops(std::unique_lock<std::mutex>&, bool force)
{
    if (untoldDrops_ == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first drop is logged at once; with five drops in 0.3 s the other four are counted and
    // told together later.
    if (!force && lastDropLine_ && now - *lastDropLine_ < std::chrono::seconds(1))
        return;
    lastDropLine_ = now;
    logMessage(MISOLibLogLevelWarning, QStringLiteral("Keychain: %1 writes dropped: %2 writes were already waiting for the keychain")
                                           .arg(QString::number(std::exchange(untoldDrops_, 0)),
                                                QString::number(kMaxWaitingWrites)));
}

void KeychainWrapper::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this]() { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return; // stopping with nothing left
            if (jobs_.front().item)
                --waitingWrites_;
            job = std::move(jobs_.front().run);
            jobs_.pop_front();
            // Raised under the same lock as the pop, so pendingOperations() does not show zero
            // while a taken job has yet to run.
            ++running_;
        }
        job();
        std::unique_lock lock(mutex_);
        --running_;
        tellDrops(lock); // drops left untold within their second
    }
}

std::size_t KeychainWrapper::pendingOperations() const
{
    std::lock_guard lock(mutex_);
    return jobs_.size() + running_;
}

std::uint64_t KeychainWrapper::droppedWrites() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

void KeychainWrapper::save(const QString& value, const QString& service, const QString& account)
{
    if (value.isEmpty()) {
        deleteItem(service, account);
        return;
    }
    const QByteArray data = value.toUtf8();
    // The values are captured by copy since this runs later, and the destructor's join keeps the
    // object alive until then. add() falling back to update() works whether or not the item
    // exists, hence the final true.
    enqueue({[this, data, service, account]() {
        const int status = backend_->add(service, account, data);
        if (status == kKeychainDuplicateItem) {
            backend_->update(service, account, data);
        } else if (status != kKeychainSuccess) {
            printLine(qUtf8Printable(QStringLiteral("Error storing keychain item: %1").arg(qint32(status))));
        }
    }, std::make_pair(service, account), true});
}

void KeychainWrapper::update(const QByteArray& data, const QString& service, const QString& account)
{
    // Not marked as settling: for a missing item the memory and file backends change nothing here,
    // so an update put in place of a waiting save would lose the item.
    enqueue({[this, data, service, account]() { backend_->update(service, account, data); }, std::make_pair(service, account)});
}

void KeychainWrapper::deleteItem(const QString& service, const QString& account)
{
    enqueue({[this, service, account]() { backend_->remove(service, account); }, std::make_pair(service, account), true});
}

std::optional<QString> KeychainWrapper::get(const QString& service, const QString& account)
{
    // Shared, because std::function needs a copyable closure and a promise can only be moved.
    auto result = std::make_shared<std::promise<std::pair<int, QByteArray>>>();
    auto future = result->get_future();
    // No item is given, so enqueue() neither merges nor drops the job and the future gets its
    // answer.
    enqueue({[this, result, service, account]() {
                 QByteArray data;
                 const int status = backend_->read(service, account, &data);
                 result->set_value({status, data});
             },
             std::nullopt});
    // Blocks until the worker has run the read; called from a job on that worker, it would wait
    // for itself for ever.
    const auto [status, data] = future.get();
    if (status != kKeychainSuccess) {
        printLine(qUtf8Printable(QStringLiteral("Error retrieving item from keychain: %1").arg(qint32(status))));
        return std::nullopt;
    }
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Default);
    return QString(toUtf16(data));
}

// Queues an empty job as a marker: with one worker taking jobs in order, its turn means the
// earlier ones are done. Operations queued later are not waited for.
void KeychainWrapper::waitForPendingOperations()
{
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    enqueue({[done]() { done->set_value(); }, std::nullopt});
    future.wait();
}

} // namespace mivo
