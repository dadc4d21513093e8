#pragma once
// The push registration client's base-N text codec (binary, hex, base32,
// base64 and other power-of-two alphabets): the service clients' shared one.

#include "serviceclient/BaseNStringEncoding.h"

using VArevazoStringEncoding = serviceclient::BaseNStringEncoding;
