#pragma once
// The push registration client's utilities: the service clients' shared
// helpers, with a console log switch and prefix of its own (off by default).

#include "serviceclient/ClientUtils.h"

class VArevazoUtils : public serviceclient::Utils<VArevazoUtils> {};
