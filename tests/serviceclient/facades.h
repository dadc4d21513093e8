/*
 * Maps the two clients' differently prefixed helper classes onto one set of alias names, so that a
 * suite written against Facade::Utils compiles once per client. Facades is the type list a typed
 * suite takes, and FacadeNames labels each instantiation with its facade's kName.
 */
#pragma once
// The two sets of class names the shared service-client helpers go by, so
// that one typed suite runs against both clients.

#include <string>

#include <gtest/gtest.h>

#include "analytics/utilities/VVANJson.h"
#include "analytics/utilities/VVANOpenDevID.h"
#include "analytics/utilities/VVANProtocolData.h"
#include "analytics/utilities/VVANStringEncoding.h"
#include "analytics/utilities/VVANUtils.h"
#include "pushregistration/utilities/VArevazoJson.h"
#include "pushregistration/utilities/VArevazoOpenDevID.h"
#include "pushregistration/utilities/VArevazoProtocolData.h"
#include "pushregistration/utilities/VArevazoStringEncoding.h"
#include "pushregistration/utilities/VArevazoUtils.h"

namespace sctest {

// Both facades must offer the same aliases: a suite that uses one missing here does not compile
// for this client.
struct PushRegistrationFacade {
  using JsonBase = VArevazoJsonBase;
  using JsonParser = VArevazoJsonParser;
  using JsonWriter = VArevazoJsonWriter;
  using StringEncoding = VArevazoStringEncoding;
  using Utils = VArevazoUtils;
  using ProtocolData = VArevazoProtocolData;
  using OpenDevID = VArevazoOpenDevID;
  static constexpr const char* kName = "VArevazo";
};

struct AnalyticsFacade {
  using JsonBase = VVANJsonBase;
  using JsonParser = VVANJsonParser;
  using JsonWriter = VVANJsonWriter;
  using StringEncoding = VVANStringEncoding;
  using Utils = VVANUtils;
  using ProtocolData = VVANProtocolData;
  using OpenDevID = VVANOpenDevID;
  static constexpr const char* kName = "VVAN";
};

using Facades = ::testing::Types<PushRegistrationFacade, AnalyticsFacade>;

struct FacadeNames {
  template <typename Facade>
  static std::string GetName(int) {
    // The index is ignored, so a suite keeps a name such as ClientViewUtilsTest/VVAN when the type
    // list is reordered.
    return Facade::kName;
  }
};

}  // namespace sctest
