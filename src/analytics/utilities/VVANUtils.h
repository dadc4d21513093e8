#pragma once
// The analytics client's utilities: the service clients' shared helpers, with
// a console log switch and prefix of its own (off by default).

#include "serviceclient/ClientUtils.h"

class VVANUtils : public serviceclient::Utils<VVANUtils> {};
