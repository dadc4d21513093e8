// Leak checking for the host in a sanitizer build. The script engine's virtual
// machine lives as long as the process; what it allocates is referenced from
// its own heap, which LeakSanitizer cannot scan, so at exit it reads as leaked.
// Looked up by symbol, so it is compiled into the executable itself.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }
