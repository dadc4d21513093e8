#pragma once
// The push registration client's open device identifier: the one store shared
// with the analytics client (same defaults key, same device-wide slots).

#include "serviceclient/OpenDevID.h"

using VArevazoOpenDevID = serviceclient::OpenDevID;
