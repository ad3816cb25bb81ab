// Saves the settings document over and over until it is killed.
//
// Usage: settings_save_loop <folder>. The program starts once and then
// serves lines on standard input, so a test can kill a hundred savers
// without paying a hundred program starts:
//   "fork"  starts a saver process, which prints "ready <pid>" once its first
//           save is on disk and then saves in a loop until it is killed;
//   "reap"  waits for that saver to end and prints "reaped".
// End of input ends the program (and a saver still running).

#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsStores.h"

#include "misolib/SRTManager.h"
#include "misolib/SRTStore.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace mivo;

namespace {

struct LoopStore {
    qint64 counter = 0;
    QJsonObject encode() const
    {
        // Large enough that a write takes a while and can be cut short.
        QJsonArray rows;
        for (int i = 0; i < 200; ++i)
            rows.append(QStringLiteral("row %1 of save %2").arg(i).arg(counter));
        return QJsonObject{{"counter", counter}, {"rows", rows}};
    }
    void loadSettings(const QJsonObject& o) { counter = o.value(QStringLiteral("counter")).toInteger(); }
};

[[noreturn]] void saveForever(const QString& folder, pid_t parent)
{
    SettingsLocations locations;
    locations.defaultStoreDirectory = folder;
    locations.legacyStoreURL = folder + QStringLiteral("/legacy/cachedData.json");

    static LoopStore stores[3];
    const char* keys[] = {"streamStore", "oscStore", "talkbackStore"};
    for (int i = 0; i < 3; ++i)
        SettingsStoreRegistry::shared().registerOwner(QLatin1String(keys[i]), [i] { return &stores[i]; });
    registerSRTSettingsStore();
    MISOLibSRTManager::sharedManager().addOutput(MISOLibSRTOutput::initWithChannelIndex(
        0, {}, QStringLiteral("127.0.0.1"), 9000, 120, SRTModeCaller, std::nullopt, QStringLiteral("SRT 1")));

    MOSCPersistenceManager manager(locations);
    manager.load();
    for (qint64 n = stores[0].counter + 1;; ++n) {
        for (auto& s : stores)
            s.counter = n;
        manager.save();
        static bool announced = false;
        if (!announced) {
            announced = true;
            std::printf("ready %d\n", int(getpid()));
            std::fflush(stdout);
        }
        QCoreApplication::processEvents(); // lets the log drain
        if (getppid() != parent)
            _exit(0); // the test is gone
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    pid_t saver = 0;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "fork", 4) == 0) {
            const pid_t parent = getpid();
            saver = fork();
            if (saver == 0)
                saveForever(folder, parent);
        } else if (std::strncmp(line, "reap", 4) == 0 && saver > 0) {
            int status = 0;
            waitpid(saver, &status, 0);
            saver = 0;
            std::printf("reaped %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : -1);
            std::fflush(stdout);
        }
    }
    if (saver > 0) {
        kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);
    }
    return 0;
}
