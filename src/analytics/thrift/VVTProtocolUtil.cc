/*
 * Moves a protocol's read position past one value by reading it and dropping the result. Scalars
 * are read directly, while structs and containers recurse into their parts with a depth count that
 * bounds the recursion.
 */
#include "analytics/thrift/VVTProtocolUtil.h"

#include "analytics/thrift/VVTException.h"

void VVTProtocolUtil::skipType(int32_t type, VVTProtocol& protocol) { skipType(type, protocol, 0); }

void VVTProtocolUtil::skipType(int32_t type, VVTProtocol& protocol, int depth) {
  switch (type) {
    case VVTType::BOOL:
      protocol.readBool();
      return;
    case VVTType::BYTE:
      protocol.readByte();
      return;
    case VVTType::DOUBLE:
      protocol.readDouble();
      return;
    case VVTType::I16:
      protocol.readI16();
      return;
    case VVTType::I32:
      protocol.readI32();
      return;
    case VVTType::I64:
      protocol.readI64();
      return;
    case VVTType::STRING:
      protocol.readBinary();
      return;  // the bytes need not be UTF-8 to be skipped
    case VVTType::STRUCT:
    case VVTType::MAP:
    case VVTType::SET:
    case VVTType::LIST:
      break;
    default:
      // STOP and VOID end up here too, for instance as the element type of a list that is not
      // empty.
      throw VVTProtocolException(vvtReason("Cannot skip a value of unknown type %d", type));
  }

  // Scalars have returned by now, so only structs and containers count. The outermost has depth 0:
  // 64 nested lists (depths 0 to 63) pass, a 65th throws before its header is read.
  if (depth >= kMaxSkipDepth) {
    throw VVTProtocolException(vvtReason("Nesting deeper than %d levels in skipped value", kMaxSkipDepth));
  }
  const int inner = depth + 1;
  if (type == VVTType::STRUCT) {
    protocol.readStructBeginReturningName(nullptr);
    for (;;) {
      int32_t fieldType = VVTType::STOP;
      protocol.readFieldBeginReturningName(nullptr, &fieldType, nullptr);
      // STOP has neither a value nor a field end, so leave before reading either.
      if (fieldType == VVTType::STOP) break;
      skipType(fieldType, protocol, inner);
      protocol.readFieldEnd();
    }
    protocol.readStructEnd();
    return;
  }
  if (type == VVTType::MAP) {
    int32_t keyType = VVTType::STOP, valueType = VVTType::STOP, size = 0;
    protocol.readMapBeginReturningKeyType(&keyType, &valueType, &size);
    // With a size of zero or less the key and value types are never looked at.
    for (int32_t i = 0; i < size; ++i) {
      skipType(keyType, protocol, inner);
      skipType(valueType, protocol, inner);
    }
    protocol.readMapEnd();
    return;
  }
  int32_t elementType = VVTType::STOP, size = 0;
  if (type == VVTType::SET) {
    protocol.readSetBeginReturningElementType(&elementType, &size);
  } else {
    protocol.readListBeginReturningElementType(&elementType, &size);
  }
  for (int32_t i = 0; i < size; ++i) skipType(elementType, protocol, inner);
  if (type == VVTType::SET) {
    protocol.readSetEnd();
  } else {
    protocol.readListEnd();
  }
}
