/*
 * Keeps one process-wide set of signal and terminate handlers that write a text crash record into
 * the file of each live capture. Installing a capture moves the last run's records aside, opens
 * the file, formats the notes into a free slot and installs the handlers if they are not there
 * yet. At a crash one thread claims it, fills a shared buffer, writes that with the prepared image
 * and note text to the open slots, and passes the crash on. The slots' descriptors and the live
 * count are atomics because the handlers read them without the mutex.
 */
#include "platform/diagnostics/crash_capture.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#include "platform/diagnostics/executable_image.h"
#include "platform/foundation/files/file_operations.h"

namespace plat {

namespace {

namespace format = crash_record_format;

constexpr int kCrashSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV};
constexpr int kMaxCaptures = 8;
constexpr size_t kNotesCapacity = 2048;
constexpr size_t kImageCapacity = 8192;
constexpr size_t kRecordCapacity = 8192;
constexpr int kMaxFrames = 64;
constexpr size_t kAlternateStackSize = 256 * 1024;

// Appends text to a fixed buffer without allocating, for the handler; what
// does not fit is dropped.
class FixedText {
 public:
  FixedText(char* data, size_t capacity) : data_(data), capacity_(capacity) {}

  void append(std::string_view text) {
    // The length never exceeds the capacity, so the subtraction cannot wrap: with 8190 of 8192
    // bytes used, a five-byte text contributes its first two bytes.
    const size_t count = std::min(text.size(), capacity_ - length_);
    std::memcpy(data_ + length_, text.data(), count);
    length_ += count;
  }
  void appendChar(char c) { append(std::string_view(&c, 1)); }
  void appendDecimal(int64_t value) {
    char digits[24];
    size_t count = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest int64_t defined, whose magnitude, 2^63,
    // does not fit the signed type. The digits come out lowest first and are appended in reverse,
    // so -42 is collected as 2, 4 and written as -42.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) appendChar('-');
    while (count > 0) appendChar(digits[--count]);
  }
  // "0x" and sixteen digits.
  void appendAddress(uintptr_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    append("0x");
    // Goes four bits at a time from the top, zeros included: 0x2a becomes 0x000000000000002a,
    // which parseNumber reads back as hexadecimal because of the prefix.
    for (int shift = 60; shift >= 0; shift -= 4) appendChar(kDigits[(value >> shift) & 0xF]);
  }
  void appendEscaped(std::string_view text) {
    for (char c : text) {
      if (c == '\\') {
        append("\\\\");
      } else if (c == '\n') {
        append("\\n");
      } else if (c == '\r') {
        append("\\r");
      } else {
        appendChar(c);
      }
    }
  }
  void appendLine(std::string_view key, std::string_view escapedValue) {
    append(key);
    appendChar(' ');
    append(escapedValue);
    appendChar('\n');
  }

  const char* data() const { return data_; }
  size_t length() const { return length_; }
  void clear() { length_ = 0; }

 private:
  char* data_;
  size_t capacity_;
  size_t length_ = 0;
};

struct Slot {
  // -1 means the slot is free and makes writeRecord skip it. A real descriptor is stored after the
  // notes are in place, so a handler that sees it also sees the finished notes.
  std::atomic<int> fd{-1};
  char notes[kNotesCapacity];
  size_t notesLength = 0;
};

// Signal dispositions and the terminate handler belong to the process, so
// this state does too. Everything the handler reads is prepared before the
// handlers are installed; the mutex orders installs and removals, never the
// handler.
struct Handlers {
  std::mutex mutex;
  Slot slots[kMaxCaptures];
  std::atomic<int> liveCaptures{0};
  bool installed = false;
  bool keepInstalled = false;  // installed at process start: stays behind what came after
  struct sigaction previous[NSIG];
  std::terminate_handler previousTerminate = nullptr;
  char image[kImageCapacity];
  size_t imageLength = 0;
  // Kernel id of the thread that claimed the crash, 0 while there is none. It is not reset, so a
  // later crash in the same process adds no second record.
  std::atomic<pid_t> crashingThread{0};
  char record[kRecordCapacity];
};

// The handlers load this pointer instead of calling handlers(), whose first call allocates and
// runs a guarded static initialisation. It is set before any handler is installed, so they need no
// null check.
std::atomic<Handlers*> g_handlers{nullptr};

Handlers& handlers() {
  static Handlers* const created = [] {
    auto* made = new Handlers();  // lives as long as the process: the handlers may run during exit
    g_handlers.store(made);
    return made;
  }();
  return *created;
}

void writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

enum class Claim { First, SameThreadAgain, OtherThread };

// One record per crash: the first thread to crash writes it. The same
// thread crashing again (the abort after an uncaught exception, or a fault
// in the writing) passes on; another thread waits for the first to end the
// process.
Claim claimCrash(Handlers& state) {
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  pid_t expected = 0;
  // On failure the exchange puts the owner's id into expected, which the next line compares: if
  // thread 71 holds the claim, thread 71 gets SameThreadAgain and thread 90 gets OtherThread.
  if (state.crashingThread.compare_exchange_strong(expected, self)) return Claim::First;
  return expected == self ? Claim::SameThreadAgain : Claim::OtherThread;
}

[[noreturn]] void waitForTheFirstCrash() {
  for (;;) ::pause();
}

// Async-signal-safe: fixed buffers, write(2), and backtrace, whose library
// install() has loaded already.
void writeRecord(Handlers& state, bool isSignal, int signal, uintptr_t faultAddress, std::string_view exceptionType,
                 std::string_view reason) {
  // The shared buffer needs no lock, because only the thread that won claimCrash gets here.
  FixedText text(state.record, kRecordCapacity);
  text.append(format::kRecordStart);
  text.appendChar('\n');
  text.appendLine(format::kKind, isSignal ? "signal" : "exception");
  if (isSignal) {
    text.append(format::kSignal);
    text.appendChar(' ');
    text.appendDecimal(signal);
    text.appendChar('\n');
    text.append(format::kFaultAddress);
    text.appendChar(' ');
    text.appendAddress(faultAddress);
    text.appendChar('\n');
  } else {
    text.append(format::kExceptionType);
    text.appendChar(' ');
    text.appendEscaped(exceptionType);
    text.appendChar('\n');
    text.append(format::kReason);
    text.appendChar(' ');
    text.appendEscaped(reason);
    text.appendChar('\n');
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  text.append(format::kTime);
  text.appendChar(' ');
  text.appendDecimal(now.tv_sec);
  text.appendChar('\n');

  void* frames[kMaxFrames];
  const int frameCount = ::backtrace(frames, kMaxFrames);
  for (Slot& slot : state.slots) {
    const int fd = slot.fd.load();
    if (fd < 0) continue;
    writeAll(fd, text.data(), text.length());
    writeAll(fd, state.image, state.imageLength);
    writeAll(fd, slot.notes, slot.notesLength);
    // One call per address lets each line start with the frame key; backtrace_symbols_fd writes
    // the line feed itself.
    for (int i = 0; i < frameCount; ++i) {
      writeAll(fd, "frame ", 6);
      ::backtrace_symbols_fd(&frames[i], 1, fd);
    }
    // Comes last: the reader marks a record complete only when it meets this line.
    writeAll(fd, "end\n", 4);
  }
}

// Whatever was there before us runs next; then the default action, and the
// same signal again, which ends the process once this handler returns (a
// fault would also come back by itself, an abort or kill would not).
void passOn(Handlers& state, int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = state.previous[signal];
  // SA_SIGINFO tells which of the two handler fields is valid; they may share storage, so the
  // other must not be read.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  // Reached only when the previous handler returns. Ours is installed without SA_NODEFER, so the
  // signal is normally blocked here, and the raise is held until onCrashSignal returns and then
  // meets the default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void onCrashSignal(int signal, siginfo_t* info, void* context) {
  // errno belongs to the interrupted code, so a handler that returns must leave it as it was.
  const int savedErrno = errno;
  Handlers& state = *g_handlers.load();
  if (state.liveCaptures.load() > 0) {
    // SameThreadAgain goes on to passOn without writing, which is how the abort that follows
    // onTerminate avoids a second record.
    switch (claimCrash(state)) {
      case Claim::First:
        writeRecord(state, true, signal, info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, {}, {});
        break;
      case Claim::SameThreadAgain:
        break;
      case Claim::OtherThread:
        waitForTheFirstCrash();
    }
  }
  passOn(state, signal, info, context);
  errno = savedErrno;
}

// Not in a signal handler: the exception can be described with the usual
// tools (the heap may be damaged, but an uncaught exception seldom means that).
[[noreturn]] void onTerminate() {
  Handlers& state = *g_handlers.load();
  if (state.liveCaptures.load() > 0) {
    const Claim claim = claimCrash(state);
    if (claim == Claim::OtherThread) waitForTheFirstCrash();
    if (claim == Claim::First) {
      std::string type;
      std::string reason;
      // Null when terminate was called with no exception in flight, for example by destroying a
      // joinable thread; type and reason then stay empty and the record is still written.
      if (const std::type_info* thrown = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* readable = abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status);
        type = status == 0 && readable != nullptr ? readable : thrown->name();
        std::free(readable);
      }
      if (std::exception_ptr current = std::current_exception()) {
        try {
          std::rethrow_exception(current);
        } catch (const std::exception& exception) {
          reason = exception.what();
        } catch (...) {
        }
      }
      writeRecord(state, false, 0, 0, type, reason);
    }
  }
  // The default handler aborts, so SIGABRT arrives at onCrashSignal on the same thread and is
  // passed on unrecorded. The abort below covers a previous handler that returns or is missing.
  if (state.previousTerminate != nullptr) state.previousTerminate();
  std::abort();
}

// Runs at installation because it builds strings, which allocate; the handler then only copies out
// the finished bytes.
void describeImage(Handlers& state) {
  const ExecutableImage image = describeExecutable();
  FixedText text(state.image, kImageCapacity);
  text.append(format::kImageName);
  text.appendChar(' ');
  text.appendEscaped(image.name);
  text.appendChar('\n');
  text.append(format::kImagePath);
  text.appendChar(' ');
  text.appendEscaped(image.path);
  text.appendChar('\n');
  text.append(format::kImageBase);
  text.appendChar(' ');
  text.appendAddress(image.baseAddress);
  text.appendChar('\n');
  text.append(format::kTextAddress);
  text.appendChar(' ');
  text.appendAddress(image.textAddress);
  text.appendChar('\n');
  text.appendLine(format::kImageBits, image.is64Bit ? "64" : "32");
  text.appendLine(format::kBuildId, formatBuildId(image.buildId));
  text.appendLine(format::kCpuArch, image.cpuArch);
  state.imageLength = text.length();
}

bool isOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == onCrashSignal;
}

// Under the mutex.
void installHandlers(Handlers& state) {
  if (state.installed) return;
  describeImage(state);
  // The first backtrace loads the unwinder, which allocates: not in the handler.
  void* warmUp[1];
  (void)::backtrace(warmUp, 1);
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  // SA_ONSTACK lets the handler run when the thread's own stack has overflowed; it takes effect
  // only on threads that have an alternate stack, see prepareCurrentThread.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) ::sigaction(signal, &action, &state.previous[signal]);
  state.previousTerminate = std::set_terminate(onTerminate);
  state.installed = true;
}

// Under the mutex. A disposition that someone set over ours stays: that
// handler chains to ours, and ours, with no capture left, only passes on.
void removeHandlers(Handlers& state) {
  if (!state.installed || state.keepInstalled) return;
  bool allRemoved = true;
  for (int signal : kCrashSignals) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    // Restoring over a foreign handler would cut it out of the chain, so each signal is checked by
    // itself: someone may have replaced only SIGSEGV.
    if (isOurs(current)) {
      ::sigaction(signal, &state.previous[signal], nullptr);
    } else {
      allRemoved = false;
    }
  }
  if (std::get_terminate() == onTerminate) {
    std::set_terminate(state.previousTerminate);
  } else {
    allRemoved = false;
  }
  state.installed = !allRemoved;
}

size_t formatNotes(const CrashCapture::Notes& notes, char* data) {
  FixedText text(data, kNotesCapacity);
  for (const auto& [key, value] : notes) {
    text.append(format::kNote);
    text.appendChar(' ');
    // The key is not escaped and must hold no space, because the reader splits at the first one.
    // Key build with value "a b" gives "note build a b", read back as the same pair.
    text.append(key);
    text.appendChar(' ');
    text.appendEscaped(value);
    text.appendChar('\n');
  }
  return text.length();
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char chunk[8192];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    contents.append(chunk, static_cast<size_t>(count));
  }
  ::close(fd);
  return contents;
}

// The last run's records join the pending ones. False, with `error` set, when
// they could not be moved: they then stay where they are.
bool movePreviousRecords(const std::filesystem::path& recordFile, const std::filesystem::path& pendingFile,
                         Error* error) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(recordFile, ignored) || std::filesystem::file_size(recordFile, ignored) == 0) {
    return true;
  }
  // With no pending file a rename moves everything in one step. Otherwise an earlier launch never
  // discarded its records, and the newer ones are appended behind them, which keeps the oldest
  // first.
  if (!std::filesystem::exists(pendingFile, ignored)) {
    if (::rename(recordFile.c_str(), pendingFile.c_str()) == 0) return true;
    if (error) *error = files::fileError(errno, true, pendingFile);
    return false;
  }
  std::optional<std::string> latest = readWholeFile(recordFile);
  const int fd = ::open(pendingFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (!latest || fd < 0) {
    if (error) *error = files::fileError(errno, true, pendingFile);
    if (fd >= 0) ::close(fd);
    return false;
  }
  writeAll(fd, latest->data(), latest->size());
  // Synced before the unlink below: a process that dies between the two leaves the records in both
  // files, not in neither.
  const bool written = ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    if (error) *error = files::fileError(EIO, true, pendingFile);
    return false;
  }
  ::unlink(recordFile.c_str());
  return true;
}

struct AlternateStack {
  void* memory = nullptr;
  ~AlternateStack() {
    if (memory == nullptr) return;
    stack_t current{};
    // The kernel must forget the stack before it is unmapped, or a later signal would be delivered
    // onto missing memory. It is disabled only if it is still ours, since other code may have set
    // its own meanwhile.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
      stack_t disabled{};
      disabled.ss_flags = SS_DISABLE;
      ::sigaltstack(&disabled, nullptr);
    }
    ::munmap(memory, kAlternateStackSize);
  }
};

thread_local AlternateStack t_alternateStack;

}  // namespace

std::unique_ptr<CrashCapture> CrashCapture::install(const std::filesystem::path& recordFile, Notes notes, Error* error) {
  std::error_code ignored;
  std::filesystem::create_directories(recordFile.parent_path(), ignored);
  std::filesystem::path pendingFile = recordFile;
  pendingFile += ".pending";
  // Must come before the open below, whose O_TRUNC would erase the last run's records.
  if (!movePreviousRecords(recordFile, pendingFile, error)) return nullptr;
  std::vector<CrashRecord> pending;
  if (std::optional<std::string> text = readWholeFile(pendingFile)) pending = parseCrashRecords(*text);

  const int fd = ::open(recordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = files::fileError(errno, true, recordFile);
    return nullptr;
  }
  Handlers& state = handlers();
  std::lock_guard lock(state.mutex);
  for (int slot = 0; slot < kMaxCaptures; ++slot) {
    Slot& candidate = state.slots[slot];
    if (candidate.fd.load() >= 0) continue;
    candidate.notesLength = formatNotes(notes, candidate.notes);
    // The order matters to a handler running in another thread: first the notes, then the
    // descriptor that exposes them, then the count that turns recording on.
    candidate.fd.store(fd);
    state.liveCaptures.fetch_add(1);
    installHandlers(state);
    prepareCurrentThread();
    return std::unique_ptr<CrashCapture>(new CrashCapture(slot, std::move(pendingFile), std::move(pending)));
  }
  ::close(fd);
  if (error) *error = Error{"CrashCaptureErrorDomain", 1, Value::dictionary({{kLocalizedDescriptionKey, "Too many crash captures."}})};
  return nullptr;
}

CrashCapture::CrashCapture(int slot, std::filesystem::path pendingFile, std::vector<CrashRecord> pending)
    : slot_(slot), pendingFile_(std::move(pendingFile)), pending_(std::move(pending)) {}

CrashCapture::~CrashCapture() {
  Handlers& state = handlers();
  std::lock_guard lock(state.mutex);
  // The slot is emptied before the close, so a crash that comes later does not write to a
  // descriptor number that has been reused.
  const int fd = state.slots[slot_].fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  // fetch_sub returns the count before the subtraction, so 1 means this was the last capture.
  if (state.liveCaptures.fetch_sub(1) == 1) removeHandlers(state);
}

void CrashCapture::installProcessHandlers() {
  Handlers& state = handlers();
  std::lock_guard lock(state.mutex);
  installHandlers(state);
  state.keepInstalled = true;
}

void CrashCapture::discardPendingRecords() {
  std::error_code ignored;
  std::filesystem::remove(pendingFile_, ignored);
  pending_.clear();
}

void CrashCapture::prepareCurrentThread() {
  if (t_alternateStack.memory != nullptr) return;
  stack_t current{};
  // A stack set up by someone else is kept but not stored in t_alternateStack, so thread exit does
  // not unmap it.
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Failure is silent: the thread then handles signals on its normal stack, where an overflow
  // leaves the handler no room.
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, kAlternateStackSize);
    return;
  }
  t_alternateStack.memory = memory;
}

}  // namespace plat
