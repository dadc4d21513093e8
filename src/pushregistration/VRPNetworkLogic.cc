/*
 * Gathers each request's header and token on the main thread, sends the request from a background
 * queue and brings the outcome back to the main thread. Token, tag and alias calls go through
 * post, which uses the global queue; click reports run on the message-cache queue instead, to stay
 * in order with cache changes. Location, token and policies are read before the work leaves the
 * main thread and updated after it returns there.
 */
#include "pushregistration/VRPNetworkLogic.h"

#include <cassert>
#include <memory>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"
#include "pushregistration/VRPTools.h"

namespace {

// Given to tag callbacks when there is no reply or the reply carries no count.
constexpr int64_t kNoRemain = -1;

// The URL-loading system starts (and initialises its TLS library, whose
// per-thread state would otherwise belong to a pool worker) on the caller's thread.
void startLoader() { (void)plat::UrlLoadingSystem::shared(); }

// The path must begin with a slash, as the service URL ends without one.
std::string url(const char* path) { return VRPInstallation::currentInstallation().serviceURL() + path; }

// "header" with the current time and the stored location, and "device_token" when there is one.
plat::Value requestBody() {
  // Reads main-thread state, so the body has to be built before the work moves to another queue.
  plat::Value body;
  body.set("header", VRPTools::headerDictionaryWithLocation(VRPCoreData::sharedInstance().location()));
  if (std::optional<std::string> token = VRPInstallation::currentInstallation().deviceToken()) body.set("device_token", *token);
  return body;
}

// Sends the request on the calling thread and judges what comes back.
VRPReply postAndJudge(const std::string& address, const plat::Value& parameters) {
  // Blocks until the exchange ends, which is why both callers run it off the main thread.
  std::optional<plat::UrlRequest> request = VRPTools::requestWithUrl(address, parameters);
  if (!request) return {plat::Value(), VRPTools::errorWithType(VRPErrorTypeBadArgument, "url or parameters nil")};
  const plat::UrlLoadResult result = plat::UrlLoadingSystem::shared().sendSynchronousRequest(std::move(*request));
  std::optional<std::string> text;
  if (!result.data.empty()) {
    // Bytes that are not UTF-8 make the reply unreadable only when the transfer itself succeeded.
    // With a transfer error the text stays absent and that error is judged instead.
    std::string bytes(result.data.begin(), result.data.end());
    if (plat::text::isValidUtf8(bytes)) {
      text = std::move(bytes);
    } else if (!result.error) {
      return {plat::Value(), VRPTools::errorWithType(VRPErrorTypeUnreadableReply)};
    }
  }
  VRPReply judged = VRPTools::handleResponeString(text, result.error);
  // Without a response the status is 0, which skips the HTTP check below and keeps the error found
  // so far.
  const int status = result.response ? result.response->statusCode : 0;
  const bool serviceError = judged.error && judged.error->domain == VRPTools::kErrorDomain &&
                            judged.error->code == VRPErrorTypeService;
  // A status outside 200 to 299 replaces the judged error, unless the service reported one itself,
  // which says more. A 500 without a service error becomes "HTTP status 500"; a 400 with one keeps
  // the service's error.
  if (status != 0 && (status < 200 || status > 299) && !serviceError) {
    judged.error = VRPTools::errorWithType(VRPErrorTypeService, plat::format("HTTP status %d", status));
  } else if (judged.reply && judged.error && judged.error->domain == VRPTools::kErrorDomain &&
             judged.error->code == VRPErrorTypeBadReply) {
    // Parsed, but marked neither success nor error: the caller judges it.
    judged.error.reset();
  }
  return judged;
}

// Swaps the helper's absent marker for kNoRemain, so callbacks have a single value to test for.
int64_t remainOf(const plat::Value& reply) {
  const int64_t remain = VArevazoUtils::getIntergerFromDictionary(reply, "remain");
  return remain == VArevazoUtils::kAbsentInteger ? kNoRemain : remain;
}

// Lets the log calls pass an error that may not exist; a null value is logged then.
plat::Value errorValue(const std::optional<plat::Error>& error) {
  return error ? plat::Value(error->description()) : plat::Value();
}

// Refusals before anything is sent: token and tag-policy checks, in that order.
std::optional<plat::Error> tagRequestRefusal(const std::string& tokenLog) {
  if (!VRPInstallation::currentInstallation().deviceToken()) {
    VArevazoUtils::outLog("%@", tokenLog);
    return VRPTools::errorWithType(VRPErrorTypeNoToken);
  }
  // A register or launch reply with tag_policy 0 lifts this refusal.
  if (VRPCoreData::sharedInstance().tagPolicy() == VRPCoreData::kTagPolicyShutdown) {
    VArevazoUtils::outLog("getTags error for server set shutdown");
    return VRPTools::errorWithType(VRPErrorTypeTagsShutdown);
  }
  return std::nullopt;
}

}  // namespace

void VRPNetworkLogic::post(const std::string& address, const plat::Value& parameters, Response response) {
  if (address.empty() || parameters.empty()) {
    VArevazoUtils::outLog("url or parameters nil");
    if (response) {
      // Posted rather than called, so a caller on the main thread gets its answer only after post
      // has returned, just as with a real reply.
      plat::RunLoop::main().post([response = std::move(response)] {
        response(plat::Value(), VRPTools::errorWithType(VRPErrorTypeBadArgument, "url or parameters nil"));
      });
    }
    return;
  }
  startLoader();
  // The block owns copies of the address and parameters, since the caller's references may be gone
  // when it runs. It is mutable so that response can be moved on to the main loop.
  plat::DispatchQueue::global().async([address, parameters, response = std::move(response)]() mutable {
    VRPReply judged = postAndJudge(address, parameters);
    // A request without a callback is still sent; only its outcome is dropped.
    if (!response) return;
    plat::RunLoop::main().post([response = std::move(response), judged = std::move(judged)] {
      response(judged.reply, judged.error);
    });
  });
}

// ---- register and launch ----

void VRPNetworkLogic::sendRegister(const plat::Data& token) { sendToken(token, true); }

void VRPNetworkLogic::sendLaunch(const plat::Data& token) { sendToken(token, false); }

// Registration and launch differ only in the path and in whether the token is stored afterwards.
// The body's token comes from the installation record, not from the argument, so
// setDeviceTokenData must run first, as registerDeviceToken does. Otherwise one token could be
// sent and another stored.
void VRPNetworkLogic::sendToken(const plat::Data& token, bool isRegister) {
  plat::assertMainThread("VRPNetworkLogic::sendToken");
  const plat::Value body = requestBody();
  VArevazoUtils::outLog("register param [%@]", body);
  const plat::Value sentToken = body["device_token"];
  post(url(isRegister ? "/register" : "/launch"), body,
       [token, isRegister, sentToken](const plat::Value& reply, const std::optional<plat::Error>& error) {
         // A failure leaves the stored token, location and date untouched, so the location goes
         // out again with a later request.
         if (!reply || error) {
           VArevazoUtils::outLog("register error [%@] object[%@]", errorValue(error), reply);
           return;
         }
         VArevazoUtils::outLog("register ok for token [%@]!", sentToken);
         VRPCoreData& data = VRPCoreData::sharedInstance();
         if (reply.contains("launch_policy")) {
           const int64_t policy = VArevazoUtils::getIntergerFromDictionary(reply, "launch_policy");
           // Only known policies are taken over: a reply with launch_policy 5 leaves the earlier
           // policy in force.
           if (policy >= 0 && policy <= 2) data.setReportPolicy(policy);
         }
         if (reply.contains("tag_policy")) {
           const int64_t policy = VArevazoUtils::getIntergerFromDictionary(reply, "tag_policy");
           if (policy == 0 || policy == 1) data.setTagPolicy(policy);
         }
         // The token counts as registered only once the service took it.
         if (isRegister) data.setToken(token);
         data.clearLocation();
         // Stamped for a registration as well as a launch, so under the daily policy either one
         // counts as the day's report.
         data.updateRegisterSendedDate();
         data.sync();
       });
}

// ---- clicks and stays ----

void VRPNetworkLogic::sendClickMsgId(const std::optional<std::string>& msgId, std::optional<double> ts,
                                     Finish finish) {
  // Sends the cached records and, if one is given, a click, all in a single request. The finish
  // step runs on the main thread in every case: after delivery, after a failure and when there was
  // nothing to send.
  plat::assertMainThread("VRPNetworkLogic::sendClickMsgId");
  // Built here, where the location and token live; the time is the click's own.
  plat::Value body;
  body.set("header", VRPTools::headerDictionaryWithTs(ts, VRPCoreData::sharedInstance().location()));
  if (std::optional<std::string> token = VRPInstallation::currentInstallation().deviceToken()) body.set("device_token", *token);
  // A click needs a non-empty id and a time; with either missing, the call only sends what the
  // cache holds.
  const bool isClick = msgId && !msgId->empty() && ts;
  // Resolved here because the service URL belongs to the main-thread record, which the block below
  // must not read.
  const std::string address = url("/push_logs");
  startLoader();

  // On the cache queue, so that the records sent and the cache's emptying
  // after delivery are one step that no other cache change can come between.
  VRPCoreData::sharedInstance().msgCacheQueue().async([body = std::move(body), isClick, msgId, ts, address,
                                                       finish = std::move(finish)]() mutable {
    VRPCoreData& data = VRPCoreData::sharedInstance();
    // Cached plain clicks of the same id are left out because the click itself is appended below,
    // and the service would otherwise get it twice. With clicks A and B cached and A being sent,
    // the actions are B's record and then the new A.
    std::optional<plat::Value::Array> cached = data.cacheMsgsArrayExceptMsgId(isClick ? msgId : std::nullopt);
    // Moves finish out of the enclosing block, so it can be used only once and only while that
    // block is running. The location is cleared in the posted part because it belongs to the main
    // thread.
    auto finishOnMain = [&finish](bool delivered) {
      plat::RunLoop::main().post([finish = std::move(finish), delivered] {
        VRPCoreData& data = VRPCoreData::sharedInstance();
        if (delivered) data.clearLocation();
        data.sync();
        if (finish) finish();
      });
    };
    // Nothing to send, but finish must still run: under click policy 1 it is what caches the
    // opened message's click. The location is kept, as no report has carried it.
    if (!isClick && !cached) {
      plat::RunLoop::main().post([finish = std::move(finish)] {
        if (finish) finish();
      });
      return;
    }
    // With an empty cache the click goes alone; otherwise it comes last, after the cached records.
    plat::Value::Array actions = cached.value_or(plat::Value::Array());
    if (isClick) {
      actions.push_back(plat::Value::dictionary({{"msg_id", *msgId}, {"action_type", 1}, {"ts", *ts}}));
    }
    body.set("actions", plat::Value(std::move(actions)));
    VArevazoUtils::outLog("click param [%@]", body);

    // Holds the cache queue for the whole exchange. Records saved meanwhile wait behind this
    // block, so the clearing below cannot remove a record that was never sent. A thread that waits
    // on this queue for the cache also waits for the network.
    const VRPReply judged = postAndJudge(address, body);
    const bool delivered = judged.reply && !judged.error;
    if (delivered) {
      VArevazoUtils::outLog("click ok for msgid [%@]!", msgId.value_or(""));
      // Also removes an older click of this id that was left out of the actions; the delivered
      // click stands for it.
      data.clearCacheMsgs();
    } else {
      // Logged only when a reply came back or the error is of this client's own domain; other
      // errors go unlogged here.
      if (judged.reply || judged.error->domain == VRPTools::kErrorDomain) {
        VArevazoUtils::outLog("click error [%@] for msgid [%@] object[%@]!", errorValue(judged.error),
                              msgId.value_or(""), judged.reply);
      }
      // The cached records stay; the click joins them for the next report.
      if (isClick) data.saveMsgIdOnQueue(*msgId, *ts, std::nullopt);
    }
    // After a failure the location stays for a later request, and finish is called all the same.
    finishOnMain(delivered);
  });
}

// ---- tags ----

void VRPNetworkLogic::getTags(TagsResponse response) {
  plat::assertMainThread("VRPNetworkLogic::getTags");
  if (std::optional<plat::Error> refusal = tagRequestRefusal("getTags error token nil")) {
    // Refusals are answered inside this call, before it returns, unlike the answers that come
    // through post. The caller must be ready for its callback to run that early.
    if (response) response(std::nullopt, kNoRemain, refusal);
    return;
  }
  const plat::Value body = requestBody();
  VArevazoUtils::outLog("get tags param [%@]", body);
  post(url("/tag/get"), body, [response = std::move(response)](const plat::Value& reply,
                                                                const std::optional<plat::Error>& error) {
    if (!reply || error) {
      VArevazoUtils::outLog("get tags error[%@] object[%@]!", errorValue(error), reply);
      if (response) response(std::nullopt, kNoRemain, error);
      return;
    }
    // The set drops repeated tags. If the reply has no readable tag list, the caller gets an empty
    // set rather than an error.
    std::set<std::string> tags;
    int64_t remain = kNoRemain;
    if (reply.isDictionary()) {
      const std::string text = VArevazoUtils::getStringFromDictionary(reply, "tags");
      if (std::optional<std::vector<std::string>> parts = VRPTools::getTagsWithString(text)) {
        tags.insert(parts->begin(), parts->end());
      }
      remain = remainOf(reply);
    }
    if (response) response(tags, remain, std::nullopt);
    VArevazoUtils::outLog("get tags ok [%@] remainNumber [%ld]!", reply, remain);
  });
}

void VRPNetworkLogic::addTag(const plat::Value& tags, TagResponse response) {
  plat::assertMainThread("VRPNetworkLogic::addTag");
  const std::optional<std::string> text = VRPTools::getStringWithTags(tags);
  // Tags that give no text are refused before the token and the tag policy are looked at, so with
  // several things wrong the caller gets the bad-argument error.
  if (!text || text->empty()) {
    VArevazoUtils::outLog("add tag[%@] error tag error", tags);
    if (response) response(plat::Value(), kNoRemain, VRPTools::errorWithType(VRPErrorTypeBadArgument));
    return;
  }
  if (std::optional<plat::Error> refusal = tagRequestRefusal(plat::format("add tag[%@] error token nil", tags))) {
    if (response) response(plat::Value(), kNoRemain, refusal);
    return;
  }
  plat::Value body = requestBody();
  body.set("tags", *text);
  VArevazoUtils::outLog("add tag param [%@]", body);
  post(url("/tag/add"), body, [response = std::move(response)](const plat::Value& reply,
                                                                const std::optional<plat::Error>& error) {
    if (!reply || error) {
      VArevazoUtils::outLog("add tag error[%@] object[%@]!", errorValue(error), reply);
      if (response) response(plat::Value(), kNoRemain, error);
      return;
    }
    int64_t remain = kNoRemain;
    std::optional<plat::Error> outcome;
    if (reply.isDictionary()) {
      remain = remainOf(reply);
      // A reply can pass the general judging and still say that the tags were not added, so its
      // "success" field decides here: "ok" gives no error and "fail" a service error.
      const std::string success = VArevazoUtils::getStringFromDictionary(reply, "success");
      if (success == "fail") {
        outcome = VRPTools::errorWithType(VRPErrorTypeService);
      } else if (success != "ok") {
        // Neither "ok" nor "fail": whether the tags were added is unknown.
        outcome = VRPTools::errorWithType(VRPErrorTypeBadReply);
      }
    }
    // The reply is passed on even when outcome holds an error, so a callback must test the error
    // and not take a reply as proof of success.
    if (response) response(reply, remain, outcome);
    VArevazoUtils::outLog("add tag ok [%@] remainNumber [%ld]!", reply, remain);
  });
}

void VRPNetworkLogic::removeTag(const plat::Value& tags, TagResponse response) {
  plat::assertMainThread("VRPNetworkLogic::removeTag");
  const std::optional<std::string> text = VRPTools::getStringWithTags(tags);
  if (!text || text->empty()) {
    VArevazoUtils::outLog("removeTag tag[%@] error", tags);
    if (response) response(plat::Value(), kNoRemain, VRPTools::errorWithType(VRPErrorTypeBadArgument));
    return;
  }
  // The token log text is built here because the shared check cannot know which request it guards
  // or which tags were asked for.
  if (std::optional<plat::Error> refusal = tagRequestRefusal(plat::format("removeTag tag[%@] error token nil", tags))) {
    if (response) response(plat::Value(), kNoRemain, refusal);
    return;
  }
  plat::Value body = requestBody();
  body.set("tags", *text);
  VArevazoUtils::outLog("remove tags param [%@]", body);
  post(url("/tag/delete"), body, [response = std::move(response)](const plat::Value& reply,
                                                                   const std::optional<plat::Error>& error) {
    if (!reply || error) {
      VArevazoUtils::outLog("remove tag error[%@] object[%@]!", errorValue(error), reply);
      if (response) response(plat::Value(), kNoRemain, error);
      return;
    }
    // There is no look at "success" here, unlike in addTag: a reply that passed the judging counts
    // as done, and a missing count is handed on as -1.
    const int64_t remain = remainOf(reply);
    if (response) response(reply, remain, std::nullopt);
    VArevazoUtils::outLog("remove tag ok [%@] remainNumber [%ld]!", reply, remain);
  });
}

void VRPNetworkLogic::removeAllTags(TagResponse response) {
  plat::assertMainThread("VRPNetworkLogic::removeAllTags");
  if (std::optional<plat::Error> refusal = tagRequestRefusal("removeAllTags error token nil")) {
    if (response) response(plat::Value(), kNoRemain, refusal);
    return;
  }
  // No tag list is involved, so the body is only the header and the token, and the token and
  // policy checks above are the only ones needed.
  const plat::Value body = requestBody();
  VArevazoUtils::outLog("reset tags param [%@]", body);
  post(url("/tag/reset"), body, [response = std::move(response)](const plat::Value& reply,
                                                                  const std::optional<plat::Error>& error) {
    if (!reply || error) {
      VArevazoUtils::outLog("remove all tags error[%@] object[%@]!", errorValue(error), reply);
      if (response) response(plat::Value(), kNoRemain, error);
      return;
    }
    const int64_t remain = remainOf(reply);
    if (response) response(reply, remain, std::nullopt);
    VArevazoUtils::outLog("remove all tags ok [%@] remainNumber[%ld]!", reply, remain);
  });
}

// ---- aliases ----

namespace {

// Holds what differs between adding and removing an alias. The name is still used when the reply
// arrives, so its characters must outlive the request; both callers pass string literals, which
// last as long as the process.
struct AliasRequest {
  const char* path;
  const char* name;  // "addAlias" or "removeAlias"
  const char* paramLog;
};

// Checks the alias name and then the token before sending. The tag policy is not consulted, so
// switching tag operations off does not stop alias requests.
void sendAlias(const AliasRequest& kind, const plat::Value& name, const plat::Value& type,
               VRPNetworkLogic::Response response) {
  // A missing, empty or non-string type is not refused: the request goes out with "NONE" and a
  // warning is logged.
  std::string typeText = "NONE";
  if (type.isString() && !type.asString().empty()) {
    typeText = type.asString();
  } else {
    VArevazoUtils::outLog("warning: type is nil");
  }
  if (!name.isString() || name.asString().empty()) {
    VArevazoUtils::outLog("error:name is nil");
    // Answered within the call, as with the tag refusals.
    if (response) response(plat::Value(), VRPTools::errorWithType(VRPErrorTypeBadArgument));
    return;
  }
  if (!VRPInstallation::currentInstallation().deviceToken()) {
    VArevazoUtils::outLog("%@ error token nil", kind.name);
    if (response) response(plat::Value(), VRPTools::errorWithType(VRPErrorTypeNoToken));
    return;
  }
  plat::Value body = requestBody();
  body.set("alias", name);
  body.set("type", typeText);
  // The log text serves as the format string itself, so it must contain exactly one placeholder,
  // for the body.
  VArevazoUtils::outLog(kind.paramLog, body);
  // The reply handler runs after this function has returned, so it needs its own copy of the name
  // and not the caller's reference.
  const std::string aliasName = name.asString();
  const char* requestName = kind.name;
  VRPNetworkLogic::post(url(kind.path), body,
                        [response = std::move(response), aliasName, typeText, requestName](
                            const plat::Value& reply, const std::optional<plat::Error>& error) {
                          if (!reply || error) {
                            VArevazoUtils::outLog("%@ error for name [%@] type [%@]![%@]", requestName, aliasName,
                                                  typeText, errorValue(error));
                            // The caller gets a null reply on failure even if the service sent
                            // one; what went wrong is in the error alone.
                            if (response) response(plat::Value(), error);
                            return;
                          }
                          VArevazoUtils::outLog("%@ ok for name [%@] type [%@]!", requestName, aliasName, typeText);
                          if (response) response(reply, std::nullopt);
                        });
}

}  // namespace

// The name and type are general values, so a null or a value of the wrong kind can be passed in
// and is dealt with in sendAlias.
void VRPNetworkLogic::addAlias(const plat::Value& name, const plat::Value& type, Response response) {
  plat::assertMainThread("VRPNetworkLogic::addAlias");
  sendAlias({"/alias", "addAlias", "add alias param [%@]"}, name, type, std::move(response));
}

// Falls back to the type "NONE" just as addAlias does, so an alias added without a type is sent
// with the same type when it is removed without one.
void VRPNetworkLogic::removeAlias(const plat::Value& name, const plat::Value& type, Response response) {
  plat::assertMainThread("VRPNetworkLogic::removeAlias");
  sendAlias({"/alias/delete", "removeAlias", "remove alias param [%@]"}, name, type, std::move(response));
}
