/*
 * Builds a small set of files in the kernel's own text formats, so that code reading system
 * counters can be given known numbers. Construction writes a baseline, later calls overwrite
 * single files to move the counters on, and roots() hands the folders to the reader under test.
 * The folders live only as long as the fixture.
 */
#pragma once
// A /proc and /sys tree in a temporary folder, written by the test.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "system/SystemCounters.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace mivo::test {

class FixtureTree {
public:
    FixtureTree()
    {
        write("proc/stat", "cpu  0 0 0 0\ncpu0 100 0 100 800 0 0 0 0\ncpu1 100 0 100 800 0 0 0 0\n");
        // Half of the memory is available (16 of 32 GiB), while MemFree is nearly nothing: taking
        // the wrong line gives a very different figure.
        write("proc/meminfo", "MemTotal:       33554432 kB\nMemFree:  1 kB\nMemAvailable:   16777216 kB\n");
        // The process name holds a space, so fields must be counted from the closing parenthesis;
        // user and system time are 100 and 50 ticks.
        write("proc/self/stat", "42 (mivo iso) S 1 1 1 0 -1 0 0 0 0 0 100 50 0 0 20 0 1 0\n");
        write("proc/self/mountinfo", "22 1 0:45 / / rw - overlay overlay rw\n");
        QDir().mkpath(path("sys/class/net"));
        QDir().mkpath(path("sys/class/drm"));
    }
    QString path(const QString& rel) const { return dir_.filePath(rel); }
    void write(const QString& rel, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    void remove(const QString& rel) { QDir(path(rel)).removeRecursively(); }
    void link(const QString& rel, const QString& target)
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile::link(target, path(rel));
    }
    SystemCounterRoots roots() const { return {path("proc"), path("sys"), path("root")}; }

    // Both cores get the same counters, as %1 to %3 each occur twice. The total line stays at ones
    // and does not add up to them. cpu(100, 100, 800) repeats the baseline: 200 of 1000 ticks
    // busy.
    void cpu(quint64 user, quint64 system, quint64 idle)
    {
        write("proc/stat", QStringLiteral("cpu  1 1 1 1\ncpu0 %1 0 %2 %3 0 0 0 0\ncpu1 %1 0 %2 %3 0 0 0 0\n")
                               .arg(user).arg(system).arg(idle).toUtf8());
    }
    void interface(const QString& name, quint64 tx, quint64 rx, const char* flags = "0x1003", const char* state = "up")
    {
        const QString d = QStringLiteral("sys/class/net/") + name;
        write(d + "/flags", flags);
        write(d + "/operstate", state);
        write(d + "/carrier", "1");
        write(d + "/statistics/tx_bytes", QByteArray::number(tx));
        write(d + "/statistics/rx_bytes", QByteArray::number(rx));
    }
    // The root folder on a partition "sda1" of disk "sda", under /sys/dev/block by device number.
    void rootOnPartition(quint64 sectorsWritten)
    {
        QDir().mkpath(path("root"));
        // Disk and partition get different counts, so a test can tell which of the two was read.
        write("sys/devices/pci/block/sda/stat", diskStat(sectorsWritten));
        write("sys/devices/pci/block/sda/sda1/partition", "1");
        write("sys/devices/pci/block/sda/sda1/stat", diskStat(1));
        // The link must carry the real device number of the temporary folder, which differs
        // between machines; on device 8:1 it is sys/dev/block/8:1.
        struct stat st {};
        ::stat(path("root").toLocal8Bit().constData(), &st);
        link(QStringLiteral("sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev)),
             path("sys/devices/pci/block/sda/sda1"));
    }
    void diskWritten(quint64 sectors) { write("sys/devices/pci/block/sda/stat", diskStat(sectors)); }
    // The seventh field is the sectors written, in units of 512 bytes: 2048 stands for 1 MiB.
    static QByteArray diskStat(quint64 sectorsWritten)
    {
        return QStringLiteral("  100 0 800 10 50 0 %1 20 0 30 30 0 0 0 0\n").arg(sectorsWritten).toUtf8();
    }

private:
    QTemporaryDir dir_;
};

} // namespace mivo::test
