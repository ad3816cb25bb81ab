// The log's hand-off to the main thread, under ThreadSanitizer: lines logged
// from another thread while the main thread keeps draining them.
#include "core/Logging.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

using namespace mivo;

class LoggingThreadsTest : public test::CoreFixture {};

// Each drain the main thread runs lets the next line post a new one, so the
// posting thread is often still inside its post when the drain has run.
TEST_F(LoggingThreadsTest, DrainsRunWhileAnotherThreadPostsThem)
{
    auto& model = MOSCLogging::sharedManager().model();
    constexpr int kLines = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&]() {
        for (int i = 0; i < kLines; ++i)
            logMessage(3, QStringLiteral("line %1").arg(i));
        done = true;
    });
    while (!done.load())
        QCoreApplication::processEvents();
    writer.join();
    QCoreApplication::processEvents();
    model.drainPending();
    ASSERT_FALSE(model.messages().empty());
    EXPECT_EQ(model.messages().back()->message, QStringLiteral("line %1").arg(kLines - 1));
    EXPECT_EQ(model.pendingLineCount(), 0u);
}
