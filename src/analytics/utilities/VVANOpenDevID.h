#pragma once
// The analytics client's open device identifier: the one store shared with
// the push registration client (same defaults key, same device-wide slots).

#include "serviceclient/OpenDevID.h"

using VVANOpenDevID = serviceclient::OpenDevID;
