/*
 * Checks that the library's log lines go to whichever logging facade is installed when they
 * arrive, also from another thread.
 */
#include "app/LibraryLogger.h"

#include "core/Logging.h"
#include "support/TestSupport.h"

#include <thread>

using namespace mivo;

class LibraryLoggerTest : public test::CoreFixture {
protected:
    QStringList lines()
    {
        auto& model = MOSCLogging::sharedManager().model();
        // Lines wait in a queue until drained, so this comes before reading the messages.
        model.drainPending();
        QStringList out;
        for (const auto& m : model.messages())
            out << QStringLiteral("%1 %2 %3").arg(m->level).arg(description(m->group), m->message);
        return out;
    }
};

TEST_F(LibraryLoggerTest, LibraryLinesReachTheFacadeInstalledNowFromAnyThread)
{
    MOSCLoggingLibraryLogger logger;
    // Goes to the facade in place now, so it must be missing from the final list.
    logger.logMessageWithLevel(2, QStringLiteral("plain %d stays"));
    // A facade installed later is the one that gets the next lines.
    MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
    // Joined before lines() reads the model.
    std::thread([&] { logger.logMessageWithLevelFormat(3, "from a library thread %d %s", 7, "x"); }).join();
    EXPECT_EQ(lines(), (QStringList{"3 General from a library thread 7 x"}));
}
