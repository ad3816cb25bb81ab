/*
 * Reads small kernel text files again and again through one descriptor. The first read() opens the
 * file, later ones start over at offset 0, and a failed read closes it so that the next call opens
 * it afresh. readLine() and readInteger() parse the text that read() fetches and pass on its
 * errors. A descriptor of -1 means closed.
 */
#include "system/CounterFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivo {

namespace {

QString failure(const char* step, const QString& path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

CounterFile::~CounterFile() { close(); }

CounterFile::CounterFile(CounterFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }

CounterFile& CounterFile::operator=(CounterFile&& o) noexcept
{
    if (this != &o) {
        // The old descriptor would leak if overwritten unclosed; the self check above keeps an
        // object from closing its own.
        close();
        path_ = std::move(o.path_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void CounterFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool CounterFile::read(std::string& out, QString* error)
{
    if (fd_ < 0) {
        fd_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            if (error)
                *error = failure("open", path_, errno);
            return false;
        }
    }
    out.clear();
    // Counter files are small; /proc/stat on a large machine is a few tens of kB.
    char buf[8192];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, as close() may change errno before the message is built.
            const int err = errno;
            close(); // a file that went away is opened again next time
            if (error)
                *error = failure("pread", path_, err);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, std::size_t(n));
        offset += n;
        // Past 4 MiB reading stops, and the text so far is returned as a success.
        if (out.size() > (std::size_t(1) << 22))
            break;
    }
    return true;
}

QString CounterFile::readLine(QString* error)
{
    std::string text;
    if (!read(text, error))
        return {};
    const auto end = text.find('\n');
    return QString::fromUtf8(text.data(), int(end == std::string::npos ? text.size() : end)).trimmed();
}

bool CounterFile::readInteger(long long& value, QString* error, int base)
{
    std::string text;
    if (!read(text, error))
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll reports overflow through errno and does not reset it on success, so an old value
    // must be cleared.
    errno = 0;
    const long long v = std::strtoll(begin, &end, base);
    // No digits or a number out of range fails and leaves value untouched; text after the number
    // is ignored, so "12 kB" gives 12.
    if (end == begin || errno != 0) {
        if (error)
            *error = QStringLiteral("parse %1: not a number").arg(path_);
        return false;
    }
    value = v;
    return true;
}

bool pathExists(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0;
}

} // namespace mivo
