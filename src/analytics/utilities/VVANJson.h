#pragma once
// The analytics client's JSON writer and parser: the service clients' shared
// ones (error trace, nesting limit 512, one error domain for both clients).

#include "serviceclient/JsonBase.h"
#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"

using VVANJsonBase = serviceclient::JsonBase;
using VVANJsonParser = serviceclient::JsonParser;
using VVANJsonWriter = serviceclient::JsonWriter;
