#pragma once
// The texts of the scanner's screens: a key looked up in the table for the
// language asked for (or the user's), falling back to English.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/bundle/bundle.h"

// CardEyeLocalizedStringForKey with no country and no missing-key report.
// Main thread.
std::string CardEyeLocalizedString(std::string_view key, std::string_view languageOrLocale = {},
                                   std::shared_ptr<plat::Bundle> bundle = nullptr);

// The language defaults to the first preferred one; "pt-BR" reads as pt_BR;
// a bare language takes the current locale's region when the locale is of
// that language (en with en_GB reads en_GB, zh-Hant in Taiwan or Hong Kong
// reads zh-Hant_TW). The bundle defaults to the shared CardEyeBundle's. A key
// the table lacks reads from English, and is first reported to `alert` when
// one is given: the screens' CardEyeShowMissingKeyAlert, passed in so that the
// texts need no user interface.
using CardEyeMissingKeyAlert = std::function<void(const std::string& language, const std::string& key)>;
std::string CardEyeLocalizedStringForKey(std::string_view key, std::string_view languageOrLocale,
                                         std::string_view country, std::shared_ptr<plat::Bundle> bundle,
                                         const CardEyeMissingKeyAlert& alert);
