// Linked into test binaries that run the whole program in-process, or
// leave HTTP requests in flight at exit: the program's
// process-wide services (network managers, the meeting SDK) are kept until
// exit by design, and Qt's network internals still hold memory then, which
// the exit-time leak check would report. Everything else stays checked.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
