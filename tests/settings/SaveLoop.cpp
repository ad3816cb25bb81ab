// Saves the settings document over and over until it is killed.
//
// Usage: settings_save_loop <folder>. The program starts once and then
// serves lines on standard input, so a test can kill a hundred savers
// without paying a hundred program starts:
//   "fork"  starts a saver process, which prints "ready <pid>" once its first
//           save is on disk and then saves in a loop until it is killed;
//   "fork <step>"  the same, but the saver kills itself in its next save just
//           before that step's system call: "create" (the temporary file),
//           "write" (the document into it), "sync" (to disk), "link" (an
//           unnamed temporary file given its name) or "rename" (over the
//           document). A random moment reaches a step only by chance, the
//           short ones seldom; this reaches each one every time;
//   "reap"  waits for that saver to end and prints "reaped <signal>".
// End of input ends the program (and a saver still running).

#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsStores.h"

#include "misolib/SRTManager.h"
#include "misolib/SRTStore.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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

// The filter's trap: the process dies of SIGKILL before the call runs, as if
// killed from outside at that moment.
void killSelf(int) { syscall(SYS_kill, getpid(), SIGKILL); }

// Traps the first system call of a save's `step` from now on. False when the
// step is unknown or this kernel takes no filter.
bool trapBefore(const char* step)
{
#if !defined(__x86_64__)
    (void)step;
    return false;
#else
    using Insn = sock_filter;
    const auto load = [](std::size_t offset) { return Insn BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offset)); };
    const auto ret = [](std::uint32_t action) { return Insn BPF_STMT(BPF_RET | BPF_K, action); };
    const auto argLow = [](int n) { return offsetof(seccomp_data, args) + n * sizeof(std::uint64_t); };
    // A filter is "allow unless": each test jumps to the last instruction (allow) when it fails.
    std::vector<Insn> f{load(offsetof(seccomp_data, arch))};
    std::vector<std::size_t> toAllow; // indexes of jumps to patch
    const auto unless = [&](std::uint32_t op, std::uint32_t k) { // continue when (A op k), else allow
        toAllow.push_back(f.size());
        f.push_back(Insn BPF_JUMP(BPF_JMP | op | BPF_K, k, 0, 0));
    };
    const auto anyOf = [&](std::initializer_list<long> calls) { // continue when nr is one of them
        f.push_back(load(offsetof(seccomp_data, nr)));
        int left = int(calls.size());
        for (long nr : calls) {
            --left;
            if (left == 0)
                unless(BPF_JEQ, std::uint32_t(nr));
            else
                f.push_back(Insn BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(nr), std::uint8_t(left), 0));
        }
    };
    unless(BPF_JEQ, AUDIT_ARCH_X86_64);
    if (std::strcmp(step, "create") == 0) {
        anyOf({SYS_openat});
        // The temporary file is made unnamed (O_TMPFILE) where the file system
        // can, else with O_CREAT (openat's third argument).
        f.push_back(load(argLow(2)));
        toAllow.push_back(f.size());
        f.push_back(Insn BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT | (O_TMPFILE & ~O_DIRECTORY), 0, 0));
    } else if (std::strcmp(step, "write") == 0) {
        anyOf({SYS_write, SYS_pwrite64});
        f.push_back(load(argLow(0)));
        unless(BPF_JGT, 2); // not the standard streams
        f.push_back(load(argLow(2)));
        unless(BPF_JGT, 64); // not an event loop's eight-byte wake-up
    } else if (std::strcmp(step, "sync") == 0) {
        anyOf({SYS_fsync, SYS_fdatasync});
    } else if (std::strcmp(step, "link") == 0) {
        anyOf({SYS_linkat, SYS_link}); // an unnamed temporary file given its name
    } else if (std::strcmp(step, "rename") == 0) {
        anyOf({SYS_rename, SYS_renameat, SYS_renameat2});
    } else {
        return false;
    }
    f.push_back(ret(SECCOMP_RET_TRAP));
    for (std::size_t i : toAllow)
        f[i].jf = std::uint8_t(f.size() - i - 1);
    f.push_back(ret(SECCOMP_RET_ALLOW));
    struct sigaction action = {};
    action.sa_handler = killSelf;
    sigaction(SIGSYS, &action, nullptr);
    const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

[[noreturn]] void saveForever(const QString& folder, pid_t parent, const char* step)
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
    bool announced = false;
    for (qint64 n = stores[0].counter + 1;; ++n) {
        for (auto& s : stores)
            s.counter = n;
        // Armed just before the save, so that nothing else the loop does meets the trap.
        if (announced && *step && !trapBefore(step))
            _exit(4);
        manager.save();
        if (announced && *step)
            _exit(3); // a whole save ran without reaching the step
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
            char* step = line + 4;
            step += std::strspn(step, " ");
            step[std::strcspn(step, "\n")] = '\0';
            saver = fork();
            if (saver == 0)
                saveForever(folder, parent, step);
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
