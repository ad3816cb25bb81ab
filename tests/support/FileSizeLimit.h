#pragma once
// The process's file-size limit (RLIMIT_FSIZE) lowered while an object
// lives: a write past it fails as a full disk's does (EFBIG, where a full
// disk gives ENOSPC), for tests of what a full disk does without one. The
// test absorbs SIGXFSZ as the program does (`AbsorbedFileSizeSignal`).

#include <csignal>

#include <sys/resource.h>

namespace mivo::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// SIGXFSZ ignored while an object lives: a write past the limit then fails
// instead of ending the process.
class AbsorbedFileSizeSignal {
public:
    AbsorbedFileSizeSignal()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &saved_);
    }
    ~AbsorbedFileSizeSignal() { ::sigaction(SIGXFSZ, &saved_, nullptr); }
    AbsorbedFileSizeSignal(const AbsorbedFileSizeSignal&) = delete;
    AbsorbedFileSizeSignal& operator=(const AbsorbedFileSizeSignal&) = delete;

private:
    struct sigaction saved_ {};
};

} // namespace mivo::test
