#pragma once
// Short system sounds and the vibration, played by number. Nothing sounds
// here: each sound played is logged and kept for whoever asks what was played.

#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

using SystemSoundID = uint32_t;
// The vibration.
inline constexpr SystemSoundID kSystemSoundIDVibrate = 4095;

// The device's one player. Any thread.
class SystemSounds {
 public:
  static SystemSounds& shared();

  void play(SystemSoundID sound);
  // Every sound played since the last reset, in order.
  std::vector<SystemSoundID> played() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::vector<SystemSoundID> played_;
};

}  // namespace plat
