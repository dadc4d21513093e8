#pragma once
// Short system sounds and the vibration, played by number. Nothing sounds
// here (the machine has no sound device): each sound played is logged and
// kept, in order, for whoever asks what was played. Sounds of the
// application's own are made from sound files first.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/clock/clock.h"

namespace plat {

using SystemSoundID = uint32_t;
using OSStatus = int32_t;
// The vibration.
inline constexpr SystemSoundID kSystemSoundIDVibrate = 4095;

inline constexpr OSStatus kAudioServicesNoError = 0;
// The file is missing or is not a sound file.
inline constexpr OSStatus kAudioServicesSystemSoundUnspecifiedError = -1500;

// One sound played, and when: the playing thread's run-loop clock.
struct PlayedSound {
  SystemSoundID sound = 0;
  MonotonicTime time;
};

// The device's one player. Any thread.
class SystemSounds {
 public:
  // The number the first sound made from a file gets; later ones count up.
  static constexpr SystemSoundID kFirstCreatedSoundID = 4097;

  static SystemSounds& shared();

  // Makes a sound of a WAVE file (RIFF container, "WAVE" form). On success
  // stores its new number in `sound` and answers kAudioServicesNoError;
  // otherwise answers kAudioServicesSystemSoundUnspecifiedError and leaves
  // `sound` alone.
  [[nodiscard]] OSStatus createSystemSoundID(const std::filesystem::path& file, SystemSoundID& sound);
  // The file a sound was made from; none for the built-in sounds.
  std::optional<std::filesystem::path> fileOfSound(SystemSoundID sound) const;

  void play(SystemSoundID sound);
  // Every sound played since the last reset, in order.
  std::vector<SystemSoundID> played() const;
  // The same with the time each was played.
  std::vector<PlayedSound> playLog() const;
  // The files of the sounds played since the last reset, in order (built-in
  // sounds are left out).
  std::vector<std::filesystem::path> playedFiles() const;
  // Forgets what was played; created sounds stay valid.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::vector<PlayedSound> played_;
  std::map<SystemSoundID, std::filesystem::path> files_;
  SystemSoundID nextSound_ = kFirstCreatedSoundID;
};

}  // namespace plat
