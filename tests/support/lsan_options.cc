// Leak checking for every test executable. The script engine's virtual machine
// lives as long as the process; what it allocates is referenced from its own
// heap, which LeakSanitizer cannot scan, so at exit it reads as leaked.
// lsan.supp beside this file names what to ignore.
extern "C" const char* __lsan_default_options() { return "suppressions=" HB_SOURCE_DIR "/tests/support/lsan.supp"; }
