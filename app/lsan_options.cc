// Leak checking for the host in a sanitizer build. The browser engine, its
// script engine and the toolkit under them keep process-wide state (their
// virtual machine, type registrations, caches, the display connection, font
// configuration) until exit, some of it referenced from heaps LeakSanitizer
// cannot scan; none of it is ours to free. Looked up by symbol, so it is
// compiled into the executable itself.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libgnutls.so\n";
}
