/*
 * Checks which callback ids are accepted: up to kMaxLength characters from ASCII letters, digits,
 * '.', '_' and '-', with an empty id allowed but an absent one refused.
 */
#include "bridge/HBCallbackId.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct IdCase {
  const char* name;
  std::optional<std::string> id;
  bool valid;
};

TEST(HBCallbackId, AcceptsOnlyShortIdsOfSafeCharacters) {
  // The NUL case passes its length of 3, since a string built from the bare literal would end at
  // the NUL and look like a valid "a".
  const IdCase cases[] = {
      {"typical page id", "Camera123456789", true},
      {"every allowed kind", "azAZ09._-", true},
      {"empty", "", true},
      {"exactly the maximum", std::string(HBCallbackId::kMaxLength, 'a'), true},
      {"one past the maximum", std::string(HBCallbackId::kMaxLength + 1, 'a'), false},
      {"absent", std::nullopt, false},
      {"space", "a b", false},
      {"single quote closes the script string", "a');alert(1);('", false},
      {"double quote", "a\"b", false},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"line break", "a\nb", false},
      {"NUL byte", std::string("a\0b", 3), false},
      {"non-ASCII letter", "caf\xC3\xA9", false},
      {"line separator", "a\xE2\x80\xA8", false},
  };
  for (const IdCase& c : cases) {
    EXPECT_EQ(HBCallbackId::isValid(c.id), c.valid) << c.name;
  }
}

}  // namespace
