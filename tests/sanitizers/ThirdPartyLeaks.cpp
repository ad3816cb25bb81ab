// LeakSanitizer suppressions for test binaries that encode HEVC: libx265
// keeps a few process-wide tables allocated until exit. Only allocations
// made inside that library are suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
