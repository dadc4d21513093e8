#include "pushregistration/utilities/VArevazoUtils.h"

// The client's own instance of the shared utilities lives in this library.
template class serviceclient::Utils<VArevazoUtils>;
