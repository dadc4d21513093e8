#pragma once
// Skips one value of any type: how records pass over fields they do not know
// or that arrive with an unexpected type.

#include <cstdint>

#include "analytics/thrift/VVTProtocol.h"

class VVTProtocolUtil {
 public:
  // Structs and containers nested deeper than this are refused, so hostile
  // input cannot exhaust the stack.
  static constexpr int kMaxSkipDepth = 64;

  // Reads and drops one value of the type, nested structs and containers
  // included. Raises VVTProtocolException for a type code that has no
  // encoding (its length is unknown, so nothing after it could be read
  // correctly) and for nesting deeper than kMaxSkipDepth.
  static void skipType(int32_t type, VVTProtocol& protocol);

 private:
  static void skipType(int32_t type, VVTProtocol& protocol, int depth);
};
