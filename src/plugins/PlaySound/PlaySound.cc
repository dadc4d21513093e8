/*
 * Plays one bundle sound per character of a command's text: play walks the text's UTF-16 units
 * with a pause between them, and playWithNumber turns each unit into a file path and starts its
 * sound.
 */
#include "plugins/PlaySound/PlaySound.h"

#include "platform/device/system_sound.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/thread_sleep.h"
#include "platform/foundation/text/text.h"

namespace {

// Printable ASCII (the space included) names a file; "/" would name a
// folder instead.
bool namesSoundFile(int32_t character) {
  return character >= 0x20 && character < 0x7f && character != '/';
}

} // namespace

PlaySound::PlaySound(const std::shared_ptr<plat::WebView> &webView)
    : HBPlugin(webView) {
  addAction("play", &PlaySound::play);
}

void PlaySound::play(const HBInvokedUrlCommand &command) {
  setCallbackID(command.callbackId().value_or(""));
  if (command.arguments().empty())
    return;
  const plat::Value text = command.argumentAtIndex(0);
  if (!text.isString() || text.asString().empty())
    return;
  bool first = true;
  // A skipped character still costs its pause: for "7/8" the 8 starts about a second after the 7.
  // A character of two UTF-16 units is skipped twice, since neither half is ASCII.
  for (char16_t unit : plat::text::toUtf16(text.asString())) {
    if (!first)
      plat::sleepForTimeInterval(kPauseSeconds);
    first = false;
    playWithNumber(static_cast<int32_t>(unit));
  }
}

void PlaySound::playWithNumber(int32_t character) {
  if (!namesSoundFile(character)) {
    plat::log("PlaySound: no sound for the character U+%04X; skipped",
              character);
    return;
  }
  // %c gets a value already checked to be printable ASCII, so it adds exactly one character.
  const std::string path = plat::format(
      "%@/%c.wav", plat::Bundle::mainBundle()->bundlePath().string(),
      character);
  plat::SystemSounds &sounds = plat::SystemSounds::shared();
  plat::SystemSoundID sound = 0;
  if (sounds.createSystemSoundID(path, sound) != plat::kAudioServicesNoError) {
    plat::log("Error occurred assigning system sound!");
    return;
  }
  sounds.play(sound);
}
