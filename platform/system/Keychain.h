#pragma once
// Secrets kept by service and account (the access token, the join sheet's
// passcode, invite link and meeting access key).
//
// Writes and deletions run on one background worker in the order they were
// made; a read waits for the writes queued before it, so a read right after a
// save sees the saved value and a delete queued after a save always wins.
// Failures never reach the caller: they only leave a line on standard output.

#include "core/SharedInstance.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <chrono>
#include <utility>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mivo {

// Item status codes, the same numbers the program has always printed.
inline constexpr int kKeychainSuccess = 0;
inline constexpr int kKeychainNotAvailable = -25291;
inline constexpr int kKeychainDuplicateItem = -25299;
inline constexpr int kKeychainItemNotFound = -25300;

// Where items are stored. Called on the keychain worker thread only.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // Adds a new item; kKeychainDuplicateItem when one exists already.
    virtual int add(const QString& service, const QString& account, const QByteArray& data) = 0;
    virtual int update(const QString& service, const QString& account, const QByteArray& data) = 0;
    virtual int remove(const QString& service, const QString& account) = 0;
    virtual int read(const QString& service, const QString& account, QByteArray* data) = 0;
    virtual QString name() const = 0;
};

// Items in process memory; gone at exit. Tests, and the fallback when no
// Secret Service runs.
class MemoryKeychainBackend : public KeychainBackend {
public:
    int add(const QString& service, const QString& account, const QByteArray& data) override;
    int update(const QString& service, const QString& account, const QByteArray& data) override;
    int remove(const QString& service, const QString& account) override;
    int read(const QString& service, const QString& account, QByteArray* data) override;
    QString name() const override { return QStringLiteral("memory"); }

private:
    std::mutex mutex_;
    std::map<std::pair<QString, QString>, QByteArray> items_;
};

// TEST ONLY: items in a plain JSON file, so that end-to-end tests can restart
// the program and find what the previous run stored. Never use it for real
// secrets: nothing is encrypted.
class FileKeychainBackend : public KeychainBackend {
public:
    explicit FileKeychainBackend(QString path);
    int add(const QString& service, const QString& account, const QByteArray& data) override;
    int update(const QString& service, const QString& account, const QByteArray& data) override;
    int remove(const QString& service, const QString& account) override;
    int read(const QString& service, const QString& account, QByteArray* data) override;
    QString name() const override { return QStringLiteral("file"); }

private:
    std::map<QString, QByteArray> load() const;
    bool store(const std::map<QString, QByteArray>& items) const;
    QString path_;
};

// The desktop's Secret Service through QtKeychain.
class SecretServiceKeychainBackend : public KeychainBackend {
public:
    int add(const QString& service, const QString& account, const QByteArray& data) override;
    int update(const QString& service, const QString& account, const QByteArray& data) override;
    int remove(const QString& service, const QString& account) override;
    int read(const QString& service, const QString& account, QByteArray* data) override;
    QString name() const override { return QStringLiteral("secret-service"); }

    // True when a session bus runs and offers (or can start) org.freedesktop.secrets.
    static bool available();
};

// The backend the program uses. The environment variable MIVO_KEYCHAIN picks
// it: unset or "system" the Secret Service (in memory, logged once, when none
// runs), "memory" the in-memory store, "file:<path>" the test-only file store.
std::unique_ptr<KeychainBackend> makeKeychainBackendFromEnvironment();

class KeychainWrapper : public SharedInstance<KeychainWrapper> {
public:
    // The backend chosen by the environment.
    KeychainWrapper();
    explicit KeychainWrapper(std::unique_ptr<KeychainBackend> backend);
    ~KeychainWrapper();
    KeychainWrapper(const KeychainWrapper&) = delete;
    KeychainWrapper& operator=(const KeychainWrapper&) = delete;

    // Queued; an empty value deletes the item instead.
    void save(const QString& value, const QString& service, const QString& account);
    // Queued; replaces the data of an existing item (status not looked at).
    void update(const QByteArray& data, const QString& service, const QString& account);
    // Queued; deleting a missing item is silent.
    void deleteItem(const QString& service, const QString& account);
    // Waits for the operations queued before it, then reads. Invalid UTF-8
    // comes back with replacement characters.
    std::optional<QString> get(const QString& service, const QString& account);

    // Returns once every queued operation has run (tests).
    void waitForPendingOperations();
    // Operations queued or running (the quit sequence waits for them, up to a limit).
    std::size_t pendingOperations() const;

    // Writes (save, update, delete) that may wait at most. A save or delete of
    // an item whose write already waits replaces that write (the older value
    // would only be overwritten); beyond the bound a write is dropped (the newest), counted,
    // and logged at most once a second. Reads and waits are never dropped:
    // their caller waits for them.
    static constexpr std::size_t kMaxWaitingWrites = 64;
    std::uint64_t droppedWrites() const;

    QString backendName() const;

private:
    struct Job {
        std::function<void()> run;
        std::optional<std::pair<QString, QString>> item; // the item a write is for; none for reads and waits
        bool settlesItem = false; // saves and deletes decide the item whatever came before
    };
    void enqueue(Job job);
    void run();
    // Logs the drops not told yet when a second has passed since the last line (or `now` is forced); lock held.
    void tellDrops(std::unique_lock<std::mutex>& lock, bool force = false);

    std::unique_ptr<KeychainBackend> backend_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::size_t waitingWrites_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::uint64_t dropped_ = 0, untoldDrops_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastDropLine_;
    std::thread worker_;
};

} // namespace mivo
