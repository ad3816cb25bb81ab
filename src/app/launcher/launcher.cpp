// The `mivoiso` command: holds SIGINT, SIGTERM and SIGHUP, then becomes the program.
//
// The program links some 170 shared libraries; loading them and running their
// initialisers takes a few tenths of a second before its `main` can install
// its signal handlers, and a signal in that time would end it with no quit
// sequence. This command is linked statically, so it runs its first line at
// once: it blocks the three signals and executes the program in the same
// process (same pid). The block and any signal already pending survive the
// exec; the program's `main` installs its handlers and unblocks them
// (QuitSignals::catchEarly), so a signal from the first instant quits cleanly.
//
// Only the C library here: no allocation, no C++ runtime.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <climits>
#include <unistd.h>

#ifndef MIVO_PROGRAM_NAME
#error "MIVO_PROGRAM_NAME names the program's binary"
#endif
#ifndef MIVO_PROGRAM_INSTALLED_DIR
#error "MIVO_PROGRAM_INSTALLED_DIR is the program's folder relative to this command's"
#endif

namespace {

// `dir` + "/" + `name` into `out`; false when it does not fit.
bool joinPath(char* out, std::size_t size, const char* dir, std::size_t dirLength, const char* name)
{
    const std::size_t nameLength = std::strlen(name);
    if (dirLength + 1 + nameLength + 1 > size)
        return false;
    std::memcpy(out, dir, dirLength);
    out[dirLength] = '/';
    std::memcpy(out + dirLength + 1, name, nameLength + 1);
    return true;
}

} // namespace

int main(int, char** argv)
{
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGHUP); // a closed terminal
    sigprocmask(SIG_BLOCK, &quitSignals, nullptr);

    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "mivoiso: cannot find its own location: %s\n", std::strerror(errno));
        return 127;
    }
    self[n] = '\0';
    const char* slash = std::strrchr(self, '/');
    const std::size_t dirLength = slash ? std::size_t(slash - self) : 0;

    // Beside this command in the build tree; in the installed folder otherwise.
    char program[PATH_MAX];
    char installed[PATH_MAX];
    const char* candidates[2] = {nullptr, nullptr};
    if (joinPath(program, sizeof program, self, dirLength, MIVO_PROGRAM_NAME))
        candidates[0] = program;
    if (joinPath(installed, sizeof installed, self, dirLength, MIVO_PROGRAM_INSTALLED_DIR "/" MIVO_PROGRAM_NAME))
        candidates[1] = installed;
    for (const char* path : candidates) {
        if (path && access(path, X_OK) == 0) {
            execv(path, argv);
            std::fprintf(stderr, "mivoiso: cannot start %s: %s\n", path, std::strerror(errno));
            return 127;
        }
    }
    std::fprintf(stderr, "mivoiso: the program %s is missing beside %s\n", MIVO_PROGRAM_NAME, self);
    return 127;
}
