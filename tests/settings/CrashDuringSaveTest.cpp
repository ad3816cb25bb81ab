// A saver killed with SIGKILL at any moment leaves a document that loads.

#include "SettingsTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <sys/types.h>

using namespace mivo;
using namespace mivo::test;

class CrashDuringSaveTest : public SettingsFixture {
protected:
    QByteArray readLine(QProcess& p)
    {
        EXPECT_TRUE(waitUntil([&] { return p.canReadLine() || p.state() != QProcess::Running; }, std::chrono::seconds(10)));
        return p.readLine().trimmed();
    }
};

TEST_F(CrashDuringSaveTest, KilledAtRandomMomentsTheDocumentAlwaysLoads)
{
    constexpr int kRounds = 100;
    const QString folder = locations.defaultStoreDirectory;
    QRandomGenerator random(20261212);
    QProcess loop;
    loop.setProgram(QStringLiteral(MIVO_SAVE_LOOP_BINARY));
    loop.setArguments({folder});
    loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loop.start();
    ASSERT_TRUE(loop.waitForStarted(5000));

    qint64 previous = 0;
    for (int round = 0; round < kRounds; ++round) {
        loop.write("fork\n");
        const QByteArray ready = readLine(loop);
        ASSERT_TRUE(ready.startsWith("ready ")) << round << ": " << ready.toStdString();
        const pid_t saver = pid_t(ready.mid(6).toInt());
        ASSERT_GT(saver, 0);
        QThread::usleep(random.bounded(15000u)); // a random moment within the following saves
        ASSERT_EQ(::kill(saver, SIGKILL), 0) << round;
        loop.write("reap\n");
        ASSERT_EQ(readLine(loop), QByteArray("reaped 9")) << round;

        // Load what is on disk, as the next start of the program would.
        registerAllOwners();
        auto reader = makeManager();
        takeLog();
        ASSERT_TRUE(reader->load()) << "round " << round;
        for (const auto& [level, text] : takeLog())
            EXPECT_GT(level, 2) << "round " << round << ": " << text.toStdString();
        EXPECT_TRUE(reader->keptAsidePath().isEmpty()) << round;
        const auto& osc = owner(QStringLiteral("oscStore")).state;
        const qint64 counter = osc.value(QStringLiteral("counter")).toInteger();
        // Each saver goes on from what it loaded: nothing goes backwards.
        EXPECT_GT(counter, previous) << round;
        previous = counter;
        EXPECT_EQ(osc.value(QStringLiteral("rows")).toArray().size(), 200) << round;
        // Every store comes from the same save.
        EXPECT_EQ(owner(QStringLiteral("talkbackStore")).state.value(QStringLiteral("counter")).toInteger(), counter);
        owners.clear();
        SettingsStoreRegistry::resetShared();
    }
    loop.closeWriteChannel();
    EXPECT_TRUE(loop.waitForFinished(5000));
    // Interrupted saves leave no temporary files behind once the document is loaded again.
    const QStringList leftovers =
        QDir(folder).entryList({QStringLiteral("cachedData.json.*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
}
