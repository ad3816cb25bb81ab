#pragma once
// A counter file of /proc or /sys kept open and read again from its start
// with pread, so each reading costs one system call and no path lookup.
// One thread uses an instance at a time.

#include <QString>

#include <string>

namespace mivo {

class CounterFile {
public:
    CounterFile() = default;
    explicit CounterFile(QString path) : path_(std::move(path)) {}
    ~CounterFile();
    CounterFile(CounterFile&& o) noexcept;
    CounterFile& operator=(CounterFile&& o) noexcept;
    CounterFile(const CounterFile&) = delete;
    CounterFile& operator=(const CounterFile&) = delete;

    const QString& path() const { return path_; }
    // Reads the whole file into `out` (opening it first when needed).
    // False with `error` set ("open /proc/stat: No such file or directory").
    bool read(std::string& out, QString* error = nullptr);
    // The first line as text, trimmed; empty on failure.
    QString readLine(QString* error = nullptr);
    // The file's first number; false when unreadable or not a number.
    bool readInteger(long long& value, QString* error = nullptr, int base = 10);
    void close();

private:
    QString path_;
    int fd_ = -1;
};

// Whether a path exists, without opening it (a stat does not wake a device).
bool pathExists(const QString& path);

} // namespace mivo
