/*
 * Numbers sound files and records plays instead of making any noise. createSystemSoundID checks a
 * file and enters it under a new number; play appends number and time to a log, from which the
 * other readers make their copies. One mutex guards the log, the file table and the counter.
 */
#include "platform/device/system_sound.h"

#include <array>
#include <cstring>
#include <fstream>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"

namespace plat {

namespace {

// A WAVE file starts "RIFF", a 32-bit size, then "WAVE".
bool isWaveFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 12> header{};
  // A file shorter than 12 bytes fails here.
  if (!in.read(header.data(), header.size())) return false;
  // Bytes 4 to 7, the size, are not compared.
  return std::memcmp(header.data(), "RIFF", 4) == 0 && std::memcmp(header.data() + 8, "WAVE", 4) == 0;
}

}  // namespace

SystemSounds& SystemSounds::shared() {
  static SystemSounds* sounds = new SystemSounds();  // never destroyed: sounds may play at exit
  return *sounds;
}

OSStatus SystemSounds::createSystemSoundID(const std::filesystem::path& file, SystemSoundID& sound) {
  std::error_code error;
  // The error_code form makes an unreachable path a failed check, not an exception.
  if (!std::filesystem::is_regular_file(file, error) || !isWaveFile(file)) {
    return kAudioServicesSystemSoundUnspecifiedError;
  }
  std::lock_guard lock(mutex_);
  // Rejected files use up no number: the first two accepted get 4097 and 4098.
  sound = nextSound_++;
  files_[sound] = file;
  return kAudioServicesNoError;
}

std::optional<std::filesystem::path> SystemSounds::fileOfSound(SystemSoundID sound) const {
  std::lock_guard lock(mutex_);
  auto found = files_.find(sound);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

// The number is not looked up, so one that was never created is recorded too.
void SystemSounds::play(SystemSoundID sound) {
  logDebug("system sound %@", static_cast<unsigned long>(sound));
  // Taken before the lock, so plays from several threads may stand in the log slightly out of time
  // order.
  const MonotonicTime now = RunLoop::current().now();
  std::lock_guard lock(mutex_);
  played_.push_back({sound, now});
}

std::vector<SystemSoundID> SystemSounds::played() const {
  std::lock_guard lock(mutex_);
  std::vector<SystemSoundID> sounds;
  for (const PlayedSound& played : played_) sounds.push_back(played.sound);
  return sounds;
}

std::vector<PlayedSound> SystemSounds::playLog() const {
  std::lock_guard lock(mutex_);
  return played_;
}

std::vector<std::filesystem::path> SystemSounds::playedFiles() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> files;
  for (const PlayedSound& played : played_) {
    // A sound played twice gives its file twice; the vibration, 4095, lies below the created
    // numbers and has no entry.
    auto found = files_.find(played.sound);
    if (found != files_.end()) files.push_back(found->second);
  }
  return files;
}

void SystemSounds::reset() {
  std::lock_guard lock(mutex_);
  // The table and counter stay, so old numbers keep their files and are not given out again.
  played_.clear();
}

}  // namespace plat
