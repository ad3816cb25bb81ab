/*
 * Checks KeychainWrapper, which queues saves and deletes for a worker and makes a read wait for
 * the work queued before it. Backends with one trait each, slow, failing or stuck, stand in for a
 * real keychain and are handed over to the wrapper, which then owns them. Since a write returns
 * before it is carried out, its outcome is seen by a later get(), by waitForPendingOperations() or
 * by destroying the wrapper. Status codes are expected on standard output, dropped writes in the
 * log.
 */
#include "system/Keychain.h"

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <mutex>
#include <condition_variable>
#include <thread>

using namespace mivo;

namespace {

// A backend that takes its time over writes, so that ordering faults show.
class SlowBackend : public MemoryKeychainBackend {
public:
    // Slower than remove, so a delete that wasn't held behind its save would finish first and
    // leave the item in place.
    int add(const QString& s, const QString& a, const QByteArray& d) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return MemoryKeychainBackend::add(s, a, d);
    }
    int remove(const QString& s, const QString& a) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return MemoryKeychainBackend::remove(s, a);
    }
};

class FailingBackend : public MemoryKeychainBackend {
public:
    int add(const QString&, const QString&, const QByteArray&) override { return -34; }
};

// Gives what fn prints. Work that fn queues for another thread must be waited for inside fn, or
// its output falls outside the capture. Calls can't be nested, as GoogleTest holds one capture of
// standard output at a time.
QString captured(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

const QString kService = QStringLiteral("svc");
const QString kAccount = QStringLiteral("acct");

TEST(KeychainTest, SaveGetReplaceAndDelete)
{
    KeychainWrapper k(std::make_unique<MemoryKeychainBackend>());
    // A missing item reads as none, with its status on standard output.
    std::optional<QString> missing;
    EXPECT_EQ(captured([&]() { missing = k.get(kService, kAccount); }),
              QStringLiteral("Error retrieving item from keychain: -25300\n"));
    EXPECT_FALSE(missing);

    // The second value leaves ASCII, so the text has to survive its way to bytes and back; each
    // save after the first also tests replacement.
    const QList<QString> values = {QStringLiteral("first"), QStringLiteral("Zoë – 会议 ✓"), QStringLiteral("second")};
    for (const QString& v : values) {
        k.save(v, kService, kAccount);
        EXPECT_EQ(k.get(kService, kAccount), v);
    }
    // Items are told apart by service and account.
    k.save(QStringLiteral("other"), kService, QStringLiteral("passcode"));
    EXPECT_EQ(k.get(kService, kAccount), QStringLiteral("second"));
    // An empty value removes the item.
    k.save(QString(), kService, kAccount);
    EXPECT_FALSE(k.get(kService, kAccount));
    EXPECT_EQ(k.get(kService, QStringLiteral("passcode")), QStringLiteral("other"));
    // Deleting a missing item is silent.
    EXPECT_EQ(captured([&]() {
                  k.deleteItem(kService, QStringLiteral("nothing"));
                  k.waitForPendingOperations();
              }),
              QString());
}

TEST(KeychainTest, InvalidUtf8ComesBackWithReplacementCharacters)
{
    auto backend = std::make_unique<MemoryKeychainBackend>();
    // Put into the backend directly because save() takes a QString, not raw bytes. The literal is
    // split since \xfe followed by c would be read as one longer hex escape. Two invalid bytes
    // become two U+FFFD, so 5 bytes come back as 5 characters.
    backend->add(kService, kAccount, QByteArray("ab\xff\xfe" "c"));
    KeychainWrapper k(std::move(backend));
    const auto v = k.get(kService, kAccount);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, QStringLiteral("ab\uFFFD\uFFFDc"));
}

TEST(KeychainTest, OperationsRunInTheOrderTheyWereMade)
{
    KeychainWrapper k(std::make_unique<SlowBackend>());
    for (int i = 0; i < 10; ++i) {
        // A save followed by a delete never leaves the item behind ...
        k.save(QStringLiteral("v%1").arg(i), kService, kAccount);
        k.deleteItem(kService, kAccount);
        // get() waits for the two calls above, so it judges their result and not a state in
        // between.
        EXPECT_FALSE(k.get(kService, kAccount));
        // ... and a delete followed by a save always keeps the new value.
        k.deleteItem(kService, kAccount);
        k.save(QStringLiteral("w%1").arg(i), kService, kAccount);
        EXPECT_EQ(k.get(kService, kAccount), QStringLiteral("w%1").arg(i));
    }
}

TEST(KeychainTest, ReadsFromOtherThreadsSeeEarlierWrites)
{
    KeychainWrapper k(std::make_unique<SlowBackend>());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t]() {
            // An account for each thread, so a mismatch can't come from another thread's write.
            const QString account = QStringLiteral("a%1").arg(t);
            for (int i = 0; i < 10; ++i) {
                const QString v = QString::number(i);
                k.save(v, kService, account);
                if (k.get(kService, account) != v)
                    ++mismatches;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A backend whose first write waits until the test lets it go, as a
// keychain service that hangs would.
class StuckBackend : public MemoryKeychainBackend {
public:
    // Reports its arrival, then blocks the calling thread until letGo(). The wait gives up mutex_,
    // which lets the other two methods in. released_ is never reset, so later writes pass straight
    // through.
    int add(const QString& s, const QString& a, const QByteArray& d) override
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        entered.notify_all();
        release.wait(lock, [this] { return released_; });
        return MemoryKeychainBackend::add(s, a, d);
    }
    void waitUntilStuck()
    {
        std::unique_lock lock(mutex_);
        entered.wait(lock, [this] { return entered_; });
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        release.notify_all();
    }

private:
    std::mutex mutex_;
    // One signal in each direction. The flags below hold the state, so a notice sent before the
    // other side waits isn't lost.
    std::condition_variable entered, release;
    bool entered_ = false, released_ = false;
};

TEST(KeychainTest, WritesWaitingForAStuckKeychainAreBoundedAndSupersededOnesMerge)
{
    test::LogTap log;
    log.take();
    auto backend = std::make_unique<StuckBackend>();
    // Ownership goes to the wrapper, so this pointer is good only until k.reset().
    StuckBackend* stuck = backend.get();
    auto k = std::make_unique<KeychainWrapper>(std::move(backend));
    k->save(QStringLiteral("first"), kService, QStringLiteral("stuck"));
    // From here the worker is held in the first write and everything else has to wait.
    stuck->waitUntilStuck();

    // Saving the same item again and again waits as one write, with the newest value.
    for (int i = 0; i < 500; ++i)
        k->save(QStringLiteral("token %1").arg(i), kService, kAccount);
    // One write being carried out plus one merged write waiting.
    EXPECT_EQ(k->pendingOperations(), 2u);
    // Distinct items up to the bound; beyond it the newest are dropped and told once at first.
    const std::size_t cap = KeychainWrapper::kMaxWaitingWrites;
    // The merged write already takes one place, so items 1 to cap - 1 fit and items cap to cap + 3
    // are the 4 dropped. Pending are then the cap waiting writes and the stuck one.
    for (std::size_t i = 1; i < cap + 4; ++i)
        k->save(QStringLiteral("v"), kService, QStringLiteral("item %1").arg(i));
    EXPECT_EQ(k->pendingOperations(), 1 + cap);
    EXPECT_EQ(k->droppedWrites(), 4u);
    auto lines = log.take();
    // The first drop is told at once with the count 1; the other 3 fall within the same second and
    // are held back.
    EXPECT_EQ(test::LogTap::count(lines, 2, QStringLiteral("Keychain: 1 writes dropped")), 1);
    EXPECT_EQ(test::LogTap::count(lines, 2, QStringLiteral("Keychain:")), 1) << "at most one line a second";

    // Has to come before the reads, which would otherwise wait for the stuck write without end.
    stuck->letGo();
    EXPECT_EQ(k->get(kService, kAccount), QStringLiteral("token 499"));
    EXPECT_EQ(k->get(kService, QStringLiteral("item %1").arg(cap - 1)), QStringLiteral("v"));
    EXPECT_FALSE(k->get(kService, QStringLiteral("item %1").arg(cap)));
    // What was left untold within its second is told at the latest when the keychain closes.
    k.reset();
    EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("Keychain: 3 writes dropped")), 1);
}

TEST(KeychainTest, FailedWriteOnlyLeavesAConsoleLine)
{
    KeychainWrapper k(std::make_unique<FailingBackend>());
    EXPECT_EQ(captured([&]() {
                  k.save(QStringLiteral("x"), kService, kAccount);
                  k.waitForPendingOperations();
              }),
              QStringLiteral("Error storing keychain item: -34\n"));
}

TEST(KeychainTest, FileBackendKeepsItemsAcrossInstancesAndPendingWritesFinishOnDestruction)
{
    const QString path = test::testRoot() + QStringLiteral("/keychain-file.json");
    QFile::remove(path);
    {
        KeychainWrapper k(std::make_unique<FileKeychainBackend>(path));
        k.save(QStringLiteral("kept"), kService, kAccount);
        k.save(QStringLiteral("gone"), kService, QStringLiteral("b"));
        k.deleteItem(kService, QStringLiteral("b"));
    } // queued work runs before the worker ends
    // A new backend on the same path: what it finds can only have come through the file.
    KeychainWrapper again(std::make_unique<FileKeychainBackend>(path));
    EXPECT_EQ(again.get(kService, kAccount), QStringLiteral("kept"));
    EXPECT_FALSE(again.get(kService, QStringLiteral("b")));
}

TEST(KeychainTest, EnvironmentChoosesTheBackend)
{
    const QByteArray saved = qgetenv("MIVO_KEYCHAIN");
    qputenv("MIVO_KEYCHAIN", "memory");
    EXPECT_EQ(makeKeychainBackendFromEnvironment()->name(), QStringLiteral("memory"));
    qputenv("MIVO_KEYCHAIN", "file:/tmp/x.json");
    EXPECT_EQ(makeKeychainBackendFromEnvironment()->name(), QStringLiteral("file"));
    qunsetenv("MIVO_KEYCHAIN");
    if (!SecretServiceKeychainBackend::available()) {
        // Without a Secret Service: memory, and one warning for the operator.
        auto logging = std::make_shared<MOSCLogging>();
        MOSCLogging::setSharedManager(logging);
        EXPECT_EQ(makeKeychainBackendFromEnvironment()->name(), QStringLiteral("memory"));
        // Brings in messages still pending before they are counted.
        logging->model().drainPending();
        ASSERT_EQ(logging->model().messages().size(), 1u);
        EXPECT_EQ(logging->model().messages().front()->level, MISOLibLogLevelWarning);
        EXPECT_TRUE(logging->model().messages().front()->message.contains(QStringLiteral("no Secret Service")));
        MOSCLogging::setSharedManager(nullptr);
    }
    if (!saved.isEmpty())
        qputenv("MIVO_KEYCHAIN", saved);
}

} // namespace

namespace {

// Runs only where a Secret Service answers (CTest starts one in a private
// session bus for it, see CMakeLists.txt).
TEST(SecretServiceKeychainTest, ItemsRoundTripThroughTheDesktopKeychain)
{
    if (!SecretServiceKeychainBackend::available())
        GTEST_SKIP() << "no Secret Service on the session bus";
    KeychainWrapper k(std::make_unique<SecretServiceKeychainBackend>());
    // The process number keeps the item apart from real ones and from other runs at the same time.
    const QString service = QStringLiteral("MivoISO-test-") + QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(captured([&]() { EXPECT_FALSE(k.get(service, kAccount)); }),
              QStringLiteral("Error retrieving item from keychain: -25300\n"));
    for (const QString& v : {QStringLiteral("first"), QStringLiteral("Zoë – 会议 ✓")}) {
        k.save(v, service, kAccount);
        EXPECT_EQ(k.get(service, kAccount), v);
    }
    k.deleteItem(service, kAccount);
    EXPECT_FALSE(k.get(service, kAccount));
}

} // namespace
