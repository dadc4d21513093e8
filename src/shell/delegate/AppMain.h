#pragma once
// The application's entry point: runs the platform's application main loop
// with the application delegate, as the program's main does on a phone.

#include "platform/foundation/value/value.h"

// Returns the application main's result. `launchOptions` stands for what the
// system hands a launch (an opened notification or URL); none by default.
int AppMain(int argc, char** argv, const plat::Value& launchOptions = plat::Value());
