// Linked into every test binary of the ThreadSanitizer build: its options,
// with the suppression file for reports wholly inside Qt's or glib's code.
// TSAN_OPTIONS in the environment still adds to or overrides these.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" MIVO_TSAN_SUPPRESSIONS " second_deadlock_stack=1";
}
