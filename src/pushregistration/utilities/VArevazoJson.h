#pragma once
// The push registration client's JSON writer and parser: the service clients'
// shared ones (error trace, nesting limit 512, one error domain for both clients).

#include "serviceclient/JsonBase.h"
#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"

using VArevazoJsonBase = serviceclient::JsonBase;
using VArevazoJsonParser = serviceclient::JsonParser;
using VArevazoJsonWriter = serviceclient::JsonWriter;
