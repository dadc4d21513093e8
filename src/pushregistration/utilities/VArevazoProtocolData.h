#pragma once
// The push registration client's device, application and time texts for its
// request headers and date stamps: the service clients' shared reader.

#include "serviceclient/ProtocolData.h"

using VArevazoProtocolData = serviceclient::ProtocolData;
