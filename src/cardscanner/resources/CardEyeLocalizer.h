#pragma once
// One of the scanner's text tables, chosen for a language or locale, with
// per-country variants of a key ("key|US,CA"); two cached localizers serve the screens.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/bundle/strings_file.h"

class CardEyeLocalizer {
 public:
  // The cached localizer when it was made for this exact name and bundle
  // folder, else a new one that replaces it. Main thread.
  static std::shared_ptr<CardEyeLocalizer> localizerForLanguageOrLocale(const std::string& languageOrLocale,
                                                                        const std::shared_ptr<plat::Bundle>& bundle);
  // The English ("en_US") localizer of the bundle, made once per bundle folder. Main thread.
  static std::shared_ptr<CardEyeLocalizer> fallbackLocalizerForBundle(const std::shared_ptr<plat::Bundle>& bundle);

  // Reads the table for the name as mapped (zh_TW -> zh-Hant_TW, no -> nb, …),
  // else for its language part before "_", else English. A null bundle has no tables.
  CardEyeLocalizer(std::string languageOrLocale, std::shared_ptr<plat::Bundle> bundle);

  // The key's text, or the text of its variant for `country` (the current
  // locale's country when empty), cleaned by filterOutCommonErrors; "" for
  // an empty key, nullopt for a key the table lacks.
  std::optional<std::string> localizeString(std::string_view key, std::string_view country = {}) const;

  // Trims spaces and tabs, turns each double space into one and "..." into "…".
  static std::string filterOutCommonErrors(std::string_view text);
  // 2 (right) for a right-to-left language, else 0 (left); the first two
  // characters of the name, or of the first preferred language when it is empty.
  static int textAlignmentForLanguageOrLocale(std::string_view languageOrLocale);
  // Writes the resource bundle out on the global queue, ahead of the first screen.
  static void preload();

  const std::string& languageOrLocale() const { return languageOrLocale_; }
  const std::shared_ptr<plat::Bundle>& bundle() const { return bundle_; }
  const plat::StringsTable& stringsDictionary() const { return stringsDictionary_; }
  const std::vector<std::string>& sortedKeys() const { return sortedKeys_; }
  // The table read ("zh-Hant_TW"); empty when none could be.
  const std::string& tableName() const { return tableName_; }

 private:
  std::string languageOrLocale_;
  std::shared_ptr<plat::Bundle> bundle_;
  plat::StringsTable stringsDictionary_;
  std::vector<std::string> sortedKeys_;
  std::string tableName_;
};
