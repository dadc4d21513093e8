#include "serviceclient/JsonBase.h"

#include <utility>

namespace serviceclient {

namespace {

constexpr const char* kUnderlyingDomainKey = "domain";
constexpr const char* kUnderlyingCodeKey = "code";

}  // namespace

void JsonBase::addErrorWithCode(int64_t code, std::string description) {
  plat::Value userInfo = plat::Value::dictionary({{plat::kLocalizedDescriptionKey, std::move(description)}});
  // The previous error is named by its domain, code and text, not copied with
  // its own chain: a deep failure records one error per level, and copying
  // whole chains would grow with the square of the depth.
  if (!errorTrace_.empty()) {
    const plat::Error& previous = errorTrace_.back();
    userInfo.set(kUnderlyingErrorKey,
                 plat::Value::dictionary({{kUnderlyingDomainKey, previous.domain},
                                          {kUnderlyingCodeKey, previous.code},
                                          {plat::kLocalizedDescriptionKey, previous.localizedDescription()}}));
  }
  errorTrace_.push_back(plat::Error{kErrorDomain, code, std::move(userInfo)});
}

std::optional<plat::Error> JsonBase::underlyingError(const plat::Error& error) {
  const plat::Value& underlying = error.userInfo[kUnderlyingErrorKey];
  if (!underlying.isDictionary()) return std::nullopt;
  const plat::Value& description = underlying[plat::kLocalizedDescriptionKey];
  return plat::Error{underlying[kUnderlyingDomainKey].stringValue(), underlying[kUnderlyingCodeKey].integerValue(),
                     plat::Value::dictionary({{plat::kLocalizedDescriptionKey, description}})};
}

plat::Value JsonBase::errorTraceDescription() const {
  plat::Value::Array descriptions;
  for (const plat::Error& error : errorTrace_) descriptions.emplace_back(error.description());
  return plat::Value(std::move(descriptions));
}

bool JsonBase::refuseNesting() {
  --depth_;
  addErrorWithCode(kJsonErrorDepth, "Nested too deep");
  return false;
}

}  // namespace serviceclient
