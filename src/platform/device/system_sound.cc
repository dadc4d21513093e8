#include "platform/device/system_sound.h"

#include "platform/foundation/log/log.h"

namespace plat {

SystemSounds& SystemSounds::shared() {
  static SystemSounds* sounds = new SystemSounds();  // never destroyed: sounds may play at exit
  return *sounds;
}

void SystemSounds::play(SystemSoundID sound) {
  logDebug("system sound %@", static_cast<unsigned long>(sound));
  std::lock_guard lock(mutex_);
  played_.push_back(sound);
}

std::vector<SystemSoundID> SystemSounds::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

void SystemSounds::reset() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

}  // namespace plat
