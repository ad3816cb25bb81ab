#pragma once
// The machine's load, read from /proc and /sys: processor, graphics
// processor, memory, writes to the disk that holds "/", network traffic, and
// for tooltips the load per core, the program's own processor share and the
// hottest thermal zone.
//
// Roots are configurable so that tests read fixture trees. Files are opened
// once and read again with pread. One thread uses an instance (the sampler's
// own); a slow sysfs file therefore never stalls the thread that asks.
//
// A reading that fails gives 0 and the others still run. Each failure is
// written to standard output once, naming the Linux step that failed; it is
// written again only after the reading worked in between, or failed in
// another way.

#include "system/CounterFile.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

struct SystemCounterRoots {
    QString proc = QStringLiteral("/proc");
    QString sys = QStringLiteral("/sys");
    // The path whose file system's disk is measured.
    QString root = QStringLiteral("/");
};

struct SystemReading {
    double cpu = 0;    // percent 0..100, whole machine
    double gpu = 0;    // percent 0..100
    double ramGB = 0;  // in use, GB of 2^30 bytes
    double diskBytesPerSecond = 0;
    double netTxBytesPerSecond = 0;
    double netRxBytesPerSecond = 0;
    double physicalMemoryBytes = 0; // MemTotal; 0 when unreadable
    std::vector<double> coreLoads;  // percent per processor; empty on a first reading
    std::optional<double> processCpu; // this program, percent of one processor
    std::optional<double> hottestZoneCelsius;
    QString hottestZone; // the zone's type ("x86_pkg_temp")
    // False when this machine has no source for the figure (it then reads 0).
    bool gpuSourced = true;
    bool diskSourced = true;
};

class SystemCounters {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using DiagnosticSink = std::function<void(const QString& line)>;

    // Diagnostics go to `sink`, or standard output when none is given.
    explicit SystemCounters(SystemCounterRoots roots = {}, DiagnosticSink sink = {});
    ~SystemCounters();
    SystemCounters(const SystemCounters&) = delete;
    SystemCounters& operator=(const SystemCounters&) = delete;

    // One reading at monotonic time `now`. Rates and loads compare with the
    // previous reading and divide by the time that really passed; the first
    // reading (or the first after `forgetPrevious`) gives 0 for them, and so
    // does a counter that went down (which becomes the new previous value).
    SystemReading read(TimePoint now);
    // Drops the previous readings (the sampler pauses).
    void forgetPrevious();

    const SystemCounterRoots& roots() const { return roots_; }

private:
    struct CpuTicks {
        std::uint64_t user = 0, nice = 0, system = 0, idle = 0;
    };
    struct Interface {
        CounterFile flags, operstate, carrier, tx, rx;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> last;
    };

    void readCpu(SystemReading& r);
    void readMemory(SystemReading& r);
    void readGpu(SystemReading& r, double elapsed);
    void readDisk(SystemReading& r, double elapsed);
    void readNetwork(SystemReading& r, double elapsed, bool first);
    void readProcess(SystemReading& r, double elapsed);
    void readThermal(SystemReading& r);
    void findGpu();
    void findDisk();
    void findThermalZones();

    void fail(const char* key, const QString& text);
    void ok(const char* key);

    SystemCounterRoots roots_;
    DiagnosticSink sink_;
    std::map<std::string, QString> failing_;
    std::optional<TimePoint> lastTime_;

    CounterFile stat_, meminfo_, selfStat_;
    std::optional<std::vector<CpuTicks>> lastCpu_;
    std::optional<std::uint64_t> lastProcessTicks_;

    bool gpuSearched_ = false;
    CounterFile gpuBusy_, gpuRuntimeStatus_, gpuRc6_;
    bool gpuByRc6_ = false;
    std::optional<long long> lastRc6_;

    bool diskSearched_ = false;
    CounterFile diskStat_;
    std::optional<std::uint64_t> lastSectorsWritten_;

    std::map<QString, Interface> interfaces_;

    bool thermalSearched_ = false;
    struct Zone {
        QString type;
        CounterFile temp;
    };
    std::vector<Zone> zones_;
};

// The disk under `roots.root`: its "stat" file under /sys, or empty with
// `why` set (an overlay root, a missing /sys entry).
QString rootDiskStatPath(const SystemCounterRoots& roots, QString* why);

} // namespace mivo
