#pragma once
// Right-to-left text on screen: a line of text in the order its characters
// are read becomes the order in which they are drawn from left to right.

#include <string>
#include <string_view>

namespace plat::detail {

// True when the text holds a character of a right-to-left script.
bool hasRightToLeftCharacters(std::string_view utf8);

// The line in drawing order, with Arabic letters in their joined forms; the
// paragraph's direction is that of its first strong character. Text without
// a right-to-left character comes back as it is.
std::string visualOrder(std::string_view utf8);

}  // namespace plat::detail
