#pragma once
// Internal to the URL-loading system: the built-in protocols that answer at
// once, without the network ("file" and "data" URLs, and unsupported schemes).

#include "platform/net/urlloading/url_protocol.h"

namespace plat::detail {

// Reads a local file; its MIME type comes from the extension. Not an HTTP
// response: statusCode 0.
class FileProtocol final : public UrlProtocol {
 public:
  using UrlProtocol::UrlProtocol;
  void startLoading() override;
  void stopLoading() override {}
};

// Answers an inline "data:[type][;charset=x][;base64],payload" URL (RFC 2397).
class DataProtocol final : public UrlProtocol {
 public:
  using UrlProtocol::UrlProtocol;
  void startLoading() override;
  void stopLoading() override {}
};

// Fails with one error, for requests nothing can answer.
class FailingProtocol final : public UrlProtocol {
 public:
  FailingProtocol(UrlRequest request, UrlProtocolClient& client, int64_t code)
      : UrlProtocol(std::move(request), client), code_(code) {}
  void startLoading() override;
  void stopLoading() override {}

 private:
  int64_t code_;
};

}  // namespace plat::detail
