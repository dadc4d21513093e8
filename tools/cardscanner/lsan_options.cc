// Leak checking for the card tools in a sanitizer build: lsan.supp beside
// this file names the library caches that live until the process ends.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" CARDSYNTH_SOURCE_DIR "/lsan.supp";
}
