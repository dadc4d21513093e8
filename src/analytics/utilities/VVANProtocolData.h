#pragma once
// The analytics client's reader of device, system, network and application
// facts: the service clients' shared reader. VVANUtil is its facade.

#include "serviceclient/ProtocolData.h"

using VVANProtocolData = serviceclient::ProtocolData;
