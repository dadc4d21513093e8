#pragma once
// Tells the developer that a text table lacks a key: the alert that
// CardEyeLocalizedStringForKey shows when it is given this function.

#include <string>

// An alert titled "Missing Key" saying "No <language> string for key '<key>'"
// with an "OK" button, shown on the main thread (posted there from any other),
// and the same words in the log.
void CardEyeShowMissingKeyAlert(const std::string& language, const std::string& key);
