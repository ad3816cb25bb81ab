// A saver killed with SIGKILL at any step of a save, or at any moment, leaves a document that loads.

#include "SettingsTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <string>
#include <utility>
#include <vector>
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

// The saver is killed just before each system call of a save in turn (the
// temporary file made, the document written into it, synced, named, renamed
// over the old one), then at random moments: those reach the same steps only
// by chance (the writing is a tenth of a save or less), but also moments
// between them.
TEST_F(CrashDuringSaveTest, KilledAtEveryStepAndAtRandomMomentsTheDocumentAlwaysLoads)
{
    const std::vector<std::pair<const char*, int>> rounds = {
        {"create", 2}, {"write", 2}, {"sync", 2}, {"link", 2}, {"rename", 2}, {"", 30}, // "": a random moment
    };
    const QString folder = locations.defaultStoreDirectory;
    QRandomGenerator random(20261212);
    QProcess loop;
    loop.setProgram(QStringLiteral(MIVO_SAVE_LOOP_BINARY));
    loop.setArguments({folder});
    loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loop.start();
    ASSERT_TRUE(loop.waitForStarted(5000));

    qint64 previous = 0;
    int round = 0;
    for (const auto& [step, count] : rounds)
        for (int i = 0; i < count; ++i, ++round) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + " step " + (*step ? step : "(random)"));
            loop.write(QByteArray("fork ") + step + "\n");
            const QByteArray ready = readLine(loop);
            ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
            const pid_t saver = pid_t(ready.mid(6).toInt());
            ASSERT_GT(saver, 0);
            if (!*step) {
                // A random moment within the next save or two: one save under the
                // sanitizers takes about 60 ms, most of it making the document's text.
                QThread::usleep(random.bounded(120000u));
                ASSERT_EQ(::kill(saver, SIGKILL), 0);
            }
            // A saver at a step kills itself there ("reaped -1": it saved without reaching it).
            loop.write("reap\n");
            ASSERT_EQ(readLine(loop), QByteArray("reaped 9"));

            // Load what is on disk, as the next start of the program would.
            registerAllOwners();
            auto reader = makeManager();
            takeLog();
            ASSERT_TRUE(reader->load());
            for (const auto& [level, text] : takeLog())
                EXPECT_GT(level, 2) << text.toStdString();
            EXPECT_TRUE(reader->keptAsidePath().isEmpty());
            const auto& osc = owner(QStringLiteral("oscStore")).state;
            const qint64 counter = osc.value(QStringLiteral("counter")).toInteger();
            // Each saver goes on from what it loaded: nothing goes backwards.
            EXPECT_GT(counter, previous);
            previous = counter;
            EXPECT_EQ(osc.value(QStringLiteral("rows")).toArray().size(), 200);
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
