#pragma once
// Spoken characters: plays one short sound file of the bundle per character
// of a string ("7" plays 7.wav), half a second apart. Never answers the page.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/HBPlugin.h"

// Main thread only. play blocks the main thread for the pauses between
// characters, as the page expects the sounds to follow each other in time.
class PlaySound : public HBPlugin {
public:
  // The pause before every character but the first.
  static constexpr double kPauseSeconds = 0.5;

  explicit PlaySound(const std::shared_ptr<plat::WebView> &webView);

  // Arguments: [text]. Plays each UTF-16 unit of the text in order; nothing
  // for an empty text or no arguments.
  void play(const HBInvokedUrlCommand &command);
  // Plays <bundle>/<character>.wav. A character that cannot name a sound
  // file (not printable ASCII, or "/") is skipped with a log line, so no
  // path is ever made from part of a character.
  void playWithNumber(int32_t character);

  // The callback id of the last play command; kept, never answered.
  const std::string &callbackID() const { return callbackID_; }
  void setCallbackID(std::string callbackID) {
    callbackID_ = std::move(callbackID);
  }

private:
  std::string callbackID_;
};
