#pragma once
// What the OSC benchmarks that drive the whole program share: loopback UDP
// sockets (the tests' own), reading the number of a pong, and the program
// started headless as a child process with a home of its own and its OSC
// ports set.

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mivo::bench {

using test::LoopbackSocket;

// Pads an OSC field to the next multiple of four bytes (at least one zero).
inline void oscPad(std::string& s)
{
    s.push_back('\0');
    while (s.size() % 4)
        s.push_back('\0');
}

// An OSC message with one string argument.
inline std::string oscWithString(const std::string& address, const std::string& text)
{
    std::string out = address;
    oscPad(out);
    out += ",s";
    oscPad(out);
    out += text;
    oscPad(out);
    return out;
}

// An OSC message with one int32 argument.
inline std::string oscWithInt(const std::string& address, std::int32_t n)
{
    std::string out = address;
    oscPad(out);
    out += ",i";
    oscPad(out);
    const std::uint32_t v = htonl(static_cast<std::uint32_t>(n));
    out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// The first int32 argument of an OSC message, when it has one.
inline std::optional<std::int32_t> firstInt(const char* data, std::size_t size)
{
    std::size_t at = (std::strlen(data) + 4) & ~std::size_t(3);
    if (at + 2 > size || data[at] != ',' || data[at + 1] != 'i')
        return std::nullopt;
    at = (at + std::strlen(data + at) + 4) & ~std::size_t(3);
    if (at + 4 > size)
        return std::nullopt;
    std::uint32_t v = 0;
    std::memcpy(&v, data + at, 4);
    return static_cast<std::int32_t>(ntohl(v));
}

// A field of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"); -1 when unknown.
inline long processStatusKiB(pid_t pid, const char* field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

// One "--name value" option of a benchmark's command line.
struct Option {
    const char* name;
    std::string* text = nullptr;
    int* number = nullptr;
};

// Reads the command line's options; false (after a usage line naming them) on anything else.
inline bool readOptions(int argc, char** argv, const std::vector<Option>& options)
{
    for (int k = 1; k < argc; k += 2) {
        const Option* found = nullptr;
        for (const Option& o : options)
            if (std::strcmp(argv[k], o.name) == 0)
                found = &o;
        if (!found || k + 1 >= argc) {
            std::string usage = std::string("usage: ") + argv[0];
            for (const Option& o : options)
                usage += std::string(" [") + o.name + (o.text ? " TEXT]" : " N]");
            std::fprintf(stderr, "%s\n", usage.c_str());
            return false;
        }
        if (found->text)
            *found->text = argv[k + 1];
        else
            *found->number = std::atoi(argv[k + 1]);
    }
    return true;
}

// The number a pong carries as its first argument, when it is an integer.
inline std::optional<std::int32_t> pongNumber(const char* data, std::size_t size)
{
    static const char address[] = "/mivoosc/pong";
    if (size < 24 || std::memcmp(data, address, sizeof address) != 0)
        return std::nullopt;
    const std::size_t tags = 16; // "/mivoosc/pong" padded
    if (data[tags] != ',' || data[tags + 1] != 'i')
        return std::nullopt;
    std::size_t at = tags + std::strlen(data + tags) + 1;
    at = (at + 3) & ~std::size_t(3);
    if (at + 4 > size)
        return std::nullopt;
    std::uint32_t v = 0;
    std::memcpy(&v, data + at, 4);
    return static_cast<std::int32_t>(ntohl(v));
}

// The program, headless, in a home folder of its own (removed afterwards),
// receiving OSC on a free port and sending to `replyPort`. Its standard
// output and error go to `outputFd` (null device when -1). Given an X
// `display`, it opens its windows there instead. `homeFiles` (path under the
// home, contents) are written before it starts.
class ChildProgram {
public:
    ChildProgram(const std::string& program, std::uint16_t replyPort, std::vector<std::string> extraArgs = {},
                 int outputFd = -1, const std::string& display = {},
                 const std::vector<std::pair<std::string, std::string>>& homeFiles = {})
    {
        char pattern[] = "/tmp/mivo-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        home_ = pattern;
        for (const char* sub : {"config", "data", "cache", "runtime"})
            std::filesystem::create_directories(home_ / sub);
        ::chmod((home_ / "runtime").c_str(), 0700);
        for (const auto& [path, contents] : homeFiles) {
            std::filesystem::create_directories((home_ / path).parent_path());
            std::ofstream(home_ / path) << contents;
        }
        {
            // A port that was free a moment ago.
            LoopbackSocket probe;
            rxPort_ = probe.port();
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("XDG_", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("MIVO_OSC_", 0) != 0 &&
                v.rfind("DISPLAY=", 0) != 0)
                env.push_back(v);
        }
        for (const char* sub : {"CONFIG", "DATA", "CACHE", "RUNTIME"}) {
            std::string lower = sub;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            env.push_back(std::string("XDG_") + sub + (std::string(sub) == "RUNTIME" ? "_DIR=" : "_HOME=") +
                          (home_ / lower).string());
        }
        env.push_back(display.empty() ? "QT_QPA_PLATFORM=offscreen" : "QT_QPA_PLATFORM=xcb");
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        env.push_back("MIVO_OSC_RX_PORT=" + std::to_string(rxPort_));
        env.push_back("MIVO_OSC_TX_PORT=" + std::to_string(replyPort));
        env.push_back("MIVO_OSC_HOST=127.0.0.1");
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outputFd < 0)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args{program};
        if (display.empty())
            args.push_back("--headless");
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (const int err = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()); err != 0) {
            error_ = std::strerror(err);
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProgram()
    {
        stop();
        std::error_code ignored;
        if (!home_.empty())
            std::filesystem::remove_all(home_, ignored);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return rxPort_; }
    const std::filesystem::path& home() const { return home_; }

    // Asks it to quit (SIGTERM), waits up to 10 s, then kills it; its exit code, or -1.
    int stop()
    {
        if (pid_ <= 0)
            return exitCode_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int k = 0; k < 200; ++k) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = 0;
                return exitCode_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return exitCode_ = -1;
    }

private:
    std::filesystem::path home_;
    std::uint16_t rxPort_ = 0;
    pid_t pid_ = 0;
    int exitCode_ = -1;
    std::string error_;
};

// A scenario file of `json` in a folder of its own (removed afterwards).
class ScenarioFile {
public:
    explicit ScenarioFile(const std::string& json)
    {
        char pattern[] = "/tmp/mivo-scenario-XXXXXX";
        if (::mkdtemp(pattern))
            folder_ = pattern;
        std::ofstream(path()) << json;
    }
    ~ScenarioFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScenarioFile(const ScenarioFile&) = delete;
    ScenarioFile& operator=(const ScenarioFile&) = delete;
    std::string path() const { return (folder_ / "scenario.json").string(); }

private:
    std::filesystem::path folder_;
};

} // namespace mivo::bench
