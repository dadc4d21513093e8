// Thread checking for every test executable (in the HB_SANITIZE_THREAD
// build). Libraries built without the checker synchronise in ways it cannot
// see; tsan.supp beside this file names them, each with its reason.
extern "C" const char* __tsan_default_options() {
  return "suppressions=" HB_SOURCE_DIR "/tests/support/tsan.supp halt_on_error=0 second_deadlock_stack=1";
}
