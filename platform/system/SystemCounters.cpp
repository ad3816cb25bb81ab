/*
 * Turns kernel text files into one SystemReading per read() call. read() fixes the elapsed time
 * first and then runs the readers in turn; those for loads and rates subtract a stored counter
 * from the new one and leave their field at its default when there is nothing to compare. The
 * sources for the graphics, disk and thermal figures are searched once, on first use, and then
 * kept. The processor, memory, graphics, disk and network readers report through fail() and ok(),
 * which share failing_ under a short key.
 */
#include "system/SystemCounters.h"

#include "core/MainThread.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <unistd.h>

namespace mivo {

namespace {

constexpr double kGiB = 1073741824.0;

// "cpu3 10 0 5 ..." → the numbers after the name.
std::vector<std::uint64_t> numbersAfterName(const std::string& line)
{
    std::vector<std::uint64_t> out;
    const char* p = line.c_str();
    while (*p && *p != ' ')
        ++p;
    while (*p) {
        char* end = nullptr;
        // strtoull skips the blanks before a number and leaves `end` at `p` when no digits follow,
        // which ends the loop at the end of the line or at other text. "cpu3 10 0 5" gives 10, 0
        // and 5.
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (end == p)
            break;
        out.push_back(v);
        p = end;
    }
    return out;
}

// "MemTotal:  16318480 kB" → bytes.
std::optional<double> meminfoBytes(const std::string& text, const char* key)
{
    const auto at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const char* p = text.c_str() + at + std::strlen(key);
    char* end = nullptr;
    const unsigned long long kb = std::strtoull(p, &end, 10);
    if (end == p)
        return std::nullopt;
    // The kernel's "kB" here are units of 1024 bytes, so 16318480 kB becomes 16710123520 bytes.
    return double(kb) * 1024.0;
}

// Directory entries matching `prefix` followed by a number, in numeric order.
QStringList numberedEntries(const QString& dir, const QString& prefix)
{
    QStringList names = QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const QString& n) {
                                   bool ok = false;
                                   // The whole rest of the name must be a number. This keeps
                                   // "card0" but drops a connector such as "card0-HDMI-A-1", which
                                   // sits in the same directory.
                                   n.mid(prefix.size()).toInt(&ok);
                                   return !ok;
                               }),
                names.end());
    // Sorting by text would put "card10" before "card2".
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return a.mid(prefix.size()).toInt() < b.mid(prefix.size()).toInt(); });
    return names;
}

double percentOf(double busy, double total) { return total > 0 ? std::clamp(100.0 * busy / total, 0.0, 100.0) : 0.0; }

} // namespace

// The file paths are built from roots_, not from the moved-from parameter. This relies on roots_
// being declared before the CounterFile members, because members are initialised in declaration
// order.
SystemCounters::SystemCounters(SystemCounterRoots roots, DiagnosticSink sink)
    : roots_(std::move(roots)), sink_(std::move(sink)), stat_(roots_.proc + QStringLiteral("/stat")),
      meminfo_(roots_.proc + QStringLiteral("/meminfo")), selfStat_(roots_.proc + QStringLiteral("/self/stat"))
{
    if (!sink_)
        sink_ = [](const QString& line) { printLine(qUtf8Printable(line)); };
}

SystemCounters::~SystemCounters() = default;

void SystemCounters::fail(const char* key, const QString& text)
{
    // A key seen for the first time gets an empty text here, so its first message differs from it
    // and is written.
    auto& last = failing_[key];
    if (last == text)
        return;
    last = text;
    sink_(QStringLiteral("[SystemSampler] %1: %2").arg(QLatin1String(key), text));
}

void SystemCounters::ok(const char* key) { failing_.erase(key); }

void SystemCounters::forgetPrevious()
{
    // Only the values to compare with are dropped; the sources already found stay. Without
    // lastTime_ the next read() has an elapsed time of 0, so the time spent paused never enters a
    // rate.
    lastTime_.reset();
    lastCpu_.reset();
    lastProcessTicks_.reset();
    lastRc6_.reset();
    lastSectorsWritten_.reset();
    for (auto& [name, i] : interfaces_)
        i.last.reset();
}

SystemReading SystemCounters::read(TimePoint now)
{
    SystemReading r;
    // Must be taken before lastTime_ is overwritten below. An elapsed time of 0 tells the readers
    // that no rate can be computed.
    const bool first = !lastTime_;
    const double elapsed = first ? 0.0 : std::chrono::duration<double>(now - *lastTime_).count();
    lastTime_ = now;
    readCpu(r);
    readMemory(r);
    readGpu(r, elapsed);
    readDisk(r, elapsed);
    readNetwork(r, elapsed, first);
    readProcess(r, elapsed);
    readThermal(r);
    return r;
}

void SystemCounters::readCpu(SystemReading& r)
{
    std::string text;
    QString error;
    if (!stat_.read(text, &error)) {
        fail("cpu", error);
        return;
    }
    std::vector<CpuTicks> cores;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The summary line "cpu " has a blank as its fourth character and is skipped; the
        // machine's total is added up from the "cpuN" lines instead.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        const auto n = numbersAfterName(line);
        if (n.size() < 4)
            continue;
        // Columns that a shorter line lacks count as 0. Interrupt and stolen time go to system,
        // and waiting for I/O goes to idle: "cpu0 100 5 40 800 20 1 2 3" gives user 100, nice 5,
        // system 46 and idle 820. Guest time is left out because the kernel already includes it in
        // user and nice.
        auto at = [&](std::size_t i) { return i < n.size() ? n[i] : 0; };
        // user nice system idle iowait irq softirq steal
        cores.push_back({at(0), at(1), at(2) + at(5) + at(6) + at(7), at(3) + at(4)});
    }
    if (cores.empty()) {
        fail("cpu", QStringLiteral("parse %1: no per-processor \"cpuN\" lines").arg(stat_.path()));
        return;
    }
    ok("cpu");
    CpuTicks sum;
    for (const CpuTicks& c : cores) {
        sum.user += c.user;
        sum.nice += c.nice;
        sum.system += c.system;
        sum.idle += c.idle;
    }
    // The early returns above leave lastCpu_ alone, so after a failed reading the next load covers
    // the longer span. That is still right, because a load is a ratio of ticks and needs no
    // elapsed time.
    const std::optional<std::vector<CpuTicks>> previous = std::move(lastCpu_);
    lastCpu_ = cores;
    if (!previous)
        return;
    auto load = [](const CpuTicks& now, const CpuTicks& before) -> std::optional<double> {
        // The counters are unsigned, so subtracting a larger earlier value would wrap round to a
        // huge number. Each of the four is checked because one may drop while the others grow.
        if (now.user < before.user || now.nice < before.nice || now.system < before.system || now.idle < before.idle)
            return std::nullopt; // a counter reset
        const double du = double(now.user - before.user), dn = double(now.nice - before.nice),
                     ds = double(now.system - before.system), di = double(now.idle - before.idle);
        // With 30 more user ticks, 10 more system ticks and 60 more idle ticks, the load is 40 of
        // 100, or 40 percent.
        return percentOf(du + ds + dn, du + ds + dn + di);
    };
    CpuTicks before;
    for (const CpuTicks& c : *previous) {
        before.user += c.user;
        before.nice += c.nice;
        before.system += c.system;
        before.idle += c.idle;
    }
    r.cpu = load(sum, before).value_or(0.0);
    // When the number of processors changed, the same index may mean another processor, so
    // coreLoads stays empty for this reading.
    if (previous->size() == cores.size())
        for (std::size_t i = 0; i < cores.size(); ++i)
            r.coreLoads.push_back(load(cores[i], (*previous)[i]).value_or(0.0));
}

void SystemCounters::readMemory(SystemReading& r)
{
    std::string text;
    QString error;
    if (!meminfo_.read(text, &error)) {
        fail("ram", error);
        return;
    }
    const auto total = meminfoBytes(text, "MemTotal:");
    // MemAvailable is the kernel's estimate of what programs could still get, including caches it
    // can give back, so such caches do not count as memory in use.
    const auto available = meminfoBytes(text, "MemAvailable:");
    if (!total || !available) {
        fail("ram", QStringLiteral("parse %1: no MemTotal or MemAvailable").arg(meminfo_.path()));
        return;
    }
    ok("ram");
    r.physicalMemoryBytes = *total;
    r.ramGB = std::max(0.0, *total - *available) / kGiB;
}

void SystemCounters::findGpu()
{
    // Set before the search, so a machine without a usable card is not searched again at each
    // reading.
    gpuSearched_ = true;
    const QString drm = roots_.sys + QStringLiteral("/class/drm");
    const QStringList cards = numberedEntries(drm, QStringLiteral("card"));
    // A direct busy figure on any card wins over idle time, hence two passes: the second runs only
    // when no card offers gpu_busy_percent.
    for (const QString& card : cards) {
        const QString dir = drm + QLatin1Char('/') + card;
        if (pathExists(dir + QStringLiteral("/device/gpu_busy_percent"))) {
            gpuBusy_ = CounterFile(dir + QStringLiteral("/device/gpu_busy_percent"));
            gpuRuntimeStatus_ = CounterFile(dir + QStringLiteral("/device/power/runtime_status"));
            gpuByRc6_ = false;
            return;
        }
    }
    for (const QString& card : cards) {
        const QString dir = drm + QLatin1Char('/') + card;
        if (pathExists(dir + QStringLiteral("/power/rc6_residency_ms"))) {
            gpuRc6_ = CounterFile(dir + QStringLiteral("/power/rc6_residency_ms"));
            gpuRuntimeStatus_ = CounterFile(dir + QStringLiteral("/device/power/runtime_status"));
            gpuByRc6_ = true;
            return;
        }
    }
}

void SystemCounters::readGpu(SystemReading& r, double elapsed)
{
    if (!gpuSearched_)
        findGpu();
    // findGpu() sets at most one of these two paths. Having neither is a property of the machine
    // and not a failure, so it is flagged in the reading and nothing is written.
    if (gpuBusy_.path().isEmpty() && gpuRc6_.path().isEmpty()) {
        r.gpuSourced = false;
        return;
    }
    // Reading a sleeping card's counters would wake it.
    if (pathExists(gpuRuntimeStatus_.path()) && gpuRuntimeStatus_.readLine() == QLatin1String("suspended")) {
        // The clock in read() moves on while the card sleeps. A value kept from before the sleep
        // would later be divided by the last interval only, so the comparison starts afresh after
        // waking.
        lastRc6_.reset();
        return;
    }
    long long value = 0;
    QString error;
    if (!gpuByRc6_) {
        if (!gpuBusy_.readInteger(value, &error)) {
            fail("gpu", error);
            return;
        }
        ok("gpu");
        r.gpu = value < 1 ? 0.0 : value > 100 ? 100.0 : double(value);
        return;
    }
    if (!gpuRc6_.readInteger(value, &error)) {
        fail("gpu", error);
        return;
    }
    ok("gpu");
    const std::optional<long long> previous = lastRc6_;
    lastRc6_ = value;
    // lastRc6_ already holds the new value here, so a counter that went down costs one reading and
    // the next one compares normally.
    if (!previous || value < *previous || elapsed <= 0)
        return;
    // The counter is the time spent in the idle state, in milliseconds, so the load is what
    // remains: 600 ms more over 2 s is an idle share of 0.3 and a load of 70 percent.
    const double idleShare = double(value - *previous) / (elapsed * 1000.0);
    r.gpu = std::clamp(100.0 * (1.0 - idleShare), 0.0, 100.0);
}

void SystemCounters::findDisk()
{
    // The search runs once even when it fails. The reason is reported that one time, and later
    // readings find an empty path and only clear diskSourced.
    diskSearched_ = true;
    QString why;
    const QString path = rootDiskStatPath(roots_, &why);
    if (path.isEmpty()) {
        fail("disk", why);
        return;
    }
    diskStat_ = CounterFile(path);
}

void SystemCounters::readDisk(SystemReading& r, double elapsed)
{
    if (!diskSearched_)
        findDisk();
    if (diskStat_.path().isEmpty()) {
        r.diskSourced = false;
        return;
    }
    std::string text;
    QString error;
    if (!diskStat_.read(text, &error)) {
        fail("disk", error);
        return;
    }
    // Field 7 of a block device's stat: sectors written (512 bytes each).
    std::istringstream fields(text);
    std::uint64_t v = 0;
    std::vector<std::uint64_t> n;
    // Stops after the seventh number, so further fields do not matter.
    while (n.size() < 7 && fields >> v)
        n.push_back(v);
    if (n.size() < 7) {
        fail("disk", QStringLiteral("parse %1: fewer than 7 fields").arg(diskStat_.path()));
        return;
    }
    ok("disk");
    const std::uint64_t sectors = n[6];
    const std::optional<std::uint64_t> previous = lastSectorsWritten_;
    lastSectorsWritten_ = sectors;
    if (!previous || sectors < *previous || elapsed <= 0)
        return;
    // The unit is 512 bytes whatever the sector size of the device: 4096 sectors more in 2 s are
    // 1048576 bytes per second.
    r.diskBytesPerSecond = double(sectors - *previous) * 512.0 / elapsed;
}

void SystemCounters::readNetwork(SystemReading& r, double elapsed, bool first)
{
    const QString base = roots_.sys + QStringLiteral("/class/net");
    const QStringList names = QDir(base).entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // An existing directory without entries is a valid state with no traffic; only a missing
    // directory is a failure.
    if (names.isEmpty() && !QDir(base).exists()) {
        fail("network", QStringLiteral("opendir %1: not found").arg(base));
        return;
    }
    ok("network");
    // Interfaces that went away take their previous counters with them.
    for (auto it = interfaces_.begin(); it != interfaces_.end();)
        it = names.contains(it->first) ? std::next(it) : interfaces_.erase(it);
    double tx = 0, rx = 0;
    for (const QString& name : names) {
        const QString dir = base + QLatin1Char('/') + name;
        // An interface already known keeps its files and previous counters; only a newly added one
        // gets its paths set below.
        auto [it, added] = interfaces_.try_emplace(name);
        Interface& i = it->second;
        if (added) {
            i.flags = CounterFile(dir + QStringLiteral("/flags"));
            i.operstate = CounterFile(dir + QStringLiteral("/operstate"));
            i.carrier = CounterFile(dir + QStringLiteral("/carrier"));
            i.tx = CounterFile(dir + QStringLiteral("/statistics/tx_bytes"));
            i.rx = CounterFile(dir + QStringLiteral("/statistics/rx_bytes"));
        }
        long long flags = 0;
        if (!i.flags.readInteger(flags, nullptr, 16)) {
            // Here and in the two cases below, the previous counters are dropped with the skipped
            // reading. Otherwise the traffic of several intervals would later be divided by the
            // elapsed time of one.
            i.last.reset();
            continue;
        }
        constexpr long long kUp = 0x1, kLoopback = 0x8;
        // The kernel keeps "running" (carrier) apart from the flags it shows here.
        const QString state = i.operstate.readLine();
        long long carrier = 0;
        // Some drivers never report a state and show "unknown"; for those the carrier file
        // decides.
        const bool running = state == QLatin1String("up") ||
                             (state == QLatin1String("unknown") && i.carrier.readInteger(carrier) && carrier == 1);
        if (!(flags & kUp) || (flags & kLoopback) || !running) {
            i.last.reset();
            continue;
        }
        long long t = 0, x = 0;
        if (!i.tx.readInteger(t) || !i.rx.readInteger(x)) {
            i.last.reset();
            continue;
        }
        const std::pair<std::uint64_t, std::uint64_t> now{std::uint64_t(t), std::uint64_t(x)};
        // The new pair is stored before the checks, so counters that started again from 0 are
        // skipped once and serve as the base for the next reading.
        const auto previous = std::exchange(i.last, now);
        // Each interface against its own previous counters: one that comes or
        // goes neither spikes nor zeroes the sum.
        if (first || !previous || now.first < previous->first || now.second < previous->second)
            continue;
        tx += double(now.first - previous->first);
        rx += double(now.second - previous->second);
    }
    if (elapsed > 0) {
        r.netTxBytesPerSecond = tx / elapsed;
        r.netRxBytesPerSecond = rx / elapsed;
    }
}

void SystemCounters::readProcess(SystemReading& r, double elapsed)
{
    std::string text;
    // Without a result processCpu stays unset, which differs from a measured 0, and no message is
    // written.
    if (!selfStat_.read(text))
        return;
    // utime and stime are the 14th and 15th fields; the name (2nd) may hold blanks.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return;
    // Starting behind the last ")" keeps a program name with blanks or parentheses from shifting
    // the fields.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    std::vector<std::string> f;
    while (f.size() < 13 && fields >> field)
        f.push_back(field);
    if (f.size() < 13)
        return;
    // The first field after the name is number 3, so index 11 is field 14 (utime) and index 12 is
    // field 15 (stime).
    const std::uint64_t ticks = std::strtoull(f[11].c_str(), nullptr, 10) + std::strtoull(f[12].c_str(), nullptr, 10);
    const auto previous = std::exchange(lastProcessTicks_, ticks);
    static const long hz = sysconf(_SC_CLK_TCK);
    if (!previous || ticks < *previous || elapsed <= 0 || hz <= 0)
        return;
    // Ticks divided by the tick rate are seconds of processor time. With 100 ticks per second, 400
    // ticks over 2 s give 200 percent, so a program with several busy threads can exceed 100.
    r.processCpu = 100.0 * double(ticks - *previous) / double(hz) / elapsed;
}

void SystemCounters::findThermalZones()
{
    thermalSearched_ = true;
    const QString base = roots_.sys + QStringLiteral("/class/thermal");
    for (const QString& name : numberedEntries(base, QStringLiteral("thermal_zone"))) {
        const QString dir = base + QLatin1Char('/') + name;
        CounterFile type(dir + QStringLiteral("/type"));
        // A zone's type is read once here, while its temperature file is kept for the later
        // readings.
        zones_.push_back({type.readLine(), CounterFile(dir + QStringLiteral("/temp"))});
    }
}

void SystemCounters::readThermal(SystemReading& r)
{
    if (!thermalSearched_)
        findThermalZones();
    for (Zone& z : zones_) {
        long long milli = 0;
        // A zone that gives no value is passed over, and the others still compete. If none gives
        // one, the result stays unset.
        if (!z.temp.readInteger(milli))
            continue;
        const double c = double(milli) / 1000.0;
        // Values come in thousandths of a degree, so 45000 is 45.0. On a tie the zone with the
        // lower number stays, because zones_ is in numeric order.
        if (!r.hottestZoneCelsius || c > *r.hottestZoneCelsius) {
            r.hottestZoneCelsius = c;
            r.hottestZone = z.type;
        }
    }
}

} // namespace mivo
