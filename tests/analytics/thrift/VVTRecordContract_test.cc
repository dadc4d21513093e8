// The record contract shared by every schema record: set-flags, nil values,
// unset, the field constructor, validation and descriptions.
#include <gtest/gtest.h>

#include <functional>

#include "analytics/thrift/VVEnvelope.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/thrift/thrift_test_support.h"

namespace {

using vvttest::hex;
using vvttest::readRecord;
using vvttest::writeRecord;

TEST(VVTRecordContractTest, AFreshRecordHasEveryFieldUnset) {
  const VVTResponse response;
  EXPECT_FALSE(response.resp_codeIsSet());
  EXPECT_FALSE(response.msgIsSet());
  EXPECT_FALSE(response.imprintIsSet());
  EXPECT_EQ(response.resp_code(), 0);
  EXPECT_EQ(response.msg(), std::nullopt);
  EXPECT_EQ(response.imprint(), nullptr);
  EXPECT_EQ(writeRecord(response), hex("00"));
}

TEST(VVTRecordContractTest, TheFieldConstructorSetsEveryFieldNilIncluded) {
  const VVTResponse response(1, std::nullopt, nullptr);
  EXPECT_TRUE(response.resp_codeIsSet());
  EXPECT_TRUE(response.msgIsSet());
  EXPECT_TRUE(response.imprintIsSet());
  EXPECT_EQ(writeRecord(response), hex("08 00 01 00 00 00 01  00")) << "nil values are not written";
  EXPECT_NO_THROW(response.validate());
}

TEST(VVTRecordContractTest, SetNilEmptyAndUnsetStayDistinct) {
  VVTSession session;
  session.setPages(std::nullopt);
  EXPECT_TRUE(session.pagesIsSet());
  EXPECT_EQ(writeRecord(session), hex("00"));

  session.setPages(std::vector<std::shared_ptr<VVTPage>>{});
  EXPECT_EQ(writeRecord(session), hex("0F 00 05 0C 00 00 00 00  00"));
  auto readBack = readRecord<VVTSession>(writeRecord(session));
  EXPECT_TRUE(readBack->pagesIsSet());
  ASSERT_TRUE(readBack->pages().has_value());
  EXPECT_TRUE(readBack->pages()->empty());
  EXPECT_FALSE(readBack->locationsIsSet());

  VVTEvent event;
  event.setProperties(std::map<std::string, std::shared_ptr<VVTPropertyValue>>{});
  EXPECT_EQ(writeRecord(event), hex("0D 00 02 0B 0C 00 00 00 00  00"));
  auto eventBack = readRecord<VVTEvent>(writeRecord(event));
  ASSERT_TRUE(eventBack->properties().has_value());
  EXPECT_TRUE(eventBack->properties()->empty());

  VVTPage page;
  page.setPage_name("");
  EXPECT_EQ(writeRecord(page), hex("0B 00 01 00 00 00 00  00"));
  auto pageBack = readRecord<VVTPage>(writeRecord(page));
  EXPECT_TRUE(pageBack->page_nameIsSet());
  EXPECT_EQ(pageBack->page_name(), "");
}

TEST(VVTRecordContractTest, UnsetKeepsAScalarButDropsAnObject) {
  VVTResponse response(5, "hello", std::make_shared<VVTImprint>());
  response.unsetResp_code();
  response.unsetMsg();
  response.unsetImprint();
  EXPECT_FALSE(response.resp_codeIsSet());
  EXPECT_EQ(response.resp_code(), 5);
  EXPECT_EQ(response.msg(), std::nullopt);
  EXPECT_EQ(response.imprint(), nullptr);
  EXPECT_EQ(response.description(), "Response(resp_code:5,msg:\"(null)\",imprint:(null))");
  EXPECT_EQ(writeRecord(response), hex("00"));
}

TEST(VVTRecordContractTest, NullListElementsAndMapValuesAreLeftOutWithTheirCount) {
  VVTSession session;
  session.setPages(std::vector<std::shared_ptr<VVTPage>>{nullptr, std::make_shared<VVTPage>("a", 1), nullptr});
  auto readBack = readRecord<VVTSession>(writeRecord(session));
  ASSERT_TRUE(readBack->pages().has_value());
  ASSERT_EQ(readBack->pages()->size(), 1u);
  EXPECT_EQ((*readBack->pages())[0]->page_name(), "a");

  VVTEvent event;
  event.setProperties(std::map<std::string, std::shared_ptr<VVTPropertyValue>>{
      {"gone", nullptr}, {"kept", std::make_shared<VVTPropertyValue>("v", 1)}});
  auto eventBack = readRecord<VVTEvent>(writeRecord(event));
  ASSERT_TRUE(eventBack->properties().has_value());
  EXPECT_EQ(eventBack->properties()->size(), 1u);
  EXPECT_EQ(eventBack->properties()->count("kept"), 1u);
}

TEST(VVTRecordContractTest, ValidateNamesTheFirstUnsetRequiredField) {
  struct Case {
    const char* name;
    std::function<void()> validate;
    const char* reason;  // nullptr: passes
  };
  const std::vector<Case> cases = {
      {"snapshot with only its identity",
       [] {
         VVTIdSnapshot snapshot;
         snapshot.setIdentity("x");
         snapshot.validate();
       },
       "Required field 'ts' is not set."},
      {"snapshot with nothing", [] { VVTIdSnapshot().validate(); }, "Required field 'identity' is not set."},
      {"app info without channel",
       [] {
         VVTAppInfo app("key", "1.0", 0, "pkg", 1, "4.2", std::nullopt, std::nullopt, std::nullopt, 0);
         app.unsetChannel();
         app.validate();
       },
       "Required field 'channel' is not set."},
      {"event without properties",
       [] {
         VVTEvent event;
         event.setName("e");
         event.setTs(1);
         event.validate();
       },
       "Required field 'properties' is not set."},
      {"envelope without checksum",
       [] {
         VVEnvelope envelope("V1.0", "k", "s", 1, 2, 3, plat::Data{}, "g", "c", 0);
         envelope.unsetChecksum();
         envelope.unsetCodex();
         envelope.validate();
       },
       "Required field 'checksum' is not set."},
      {"envelope without codex", [] { VVEnvelope("V1.0", "k", "s", 1, 2, 3, plat::Data{}, "g", "c", 0).validate(); },
       nullptr},
      {"log entry without app info",
       [] {
         VVTUALogEntry entry;
         entry.setClient_stats(std::make_shared<VVTClientStats>());
         entry.validate();
       },
       "Required field 'app_info' is not set."},
      {"required field set to nil", [] { VVTActiveUser(std::nullopt, std::nullopt).validate(); }, nullptr},
      {"device info with nothing set", [] { VVTDeviceInfo().validate(); }, nullptr},
      {"misc info with nothing set", [] { VVTMiscInfo().validate(); }, nullptr},
      {"control policy with nothing set", [] { VVTControlPolicy().validate(); }, nullptr},
      {"property value with nothing set", [] { VVTPropertyValue().validate(); }, nullptr},
      {"fresh client stats lack only the optional field", [] { VVTClientStats().validate(); }, nullptr},
      {"nested records are not validated",
       [] {
         VVTResponse response(1, std::nullopt, std::make_shared<VVTImprint>());
         response.validate();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.reason) {
      EXPECT_NO_THROW(c.validate());
      continue;
    }
    try {
      c.validate();
      ADD_FAILURE() << "validate passed";
    } catch (const VVTProtocolException& e) {
      EXPECT_EQ(e.name(), "TProtocolException");
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

TEST(VVTRecordContractTest, WritingNeverValidates) {
  VVTPage page;
  page.setDuration(3);
  EXPECT_EQ(writeRecord(page), hex("0A 00 02 00 00 00 00 00 00 00 03  00"));
}

TEST(VVTRecordContractTest, ClientStatsDefaultsComeOnlyFromTheDefaultConstructor) {
  const VVTClientStats fresh;
  EXPECT_TRUE(fresh.successful_requestsIsSet());
  EXPECT_TRUE(fresh.failed_requestsIsSet());
  EXPECT_FALSE(fresh.last_request_spent_msIsSet());

  // Read from input without the counts: made fresh first, so they read as set zeros.
  auto read = readRecord<VVTClientStats>(hex("08 00 03 00 00 00 09  00"));
  EXPECT_TRUE(read->successful_requestsIsSet());
  EXPECT_EQ(read->successful_requests(), 0);
  EXPECT_EQ(read->last_request_spent_ms(), 9);
}

TEST(VVTRecordContractTest, DescriptionsPrintEveryFieldInIdOrder) {
  struct Case {
    const char* name;
    std::function<std::string()> describe;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"response", [] { return VVTResponse(1, "ok", nullptr).description(); },
       "Response(resp_code:1,msg:\"ok\",imprint:(null))"},
      {"unset fields print their zero values", [] { return VVTIdJournal().description(); },
       "IdJournal(domain:\"(null)\",old_id:\"(null)\",new_id:\"(null)\",ts:0)"},
      {"doubles with six decimals", [] { return VVTLocation(1.5, -2, 3).description(); },
       "Location(lat:1.500000,lng:-2.000000,ts:3)"},
      {"booleans as integers",
       [] {
         VVTDeviceInfo device;
         device.setIs_jailbroken(true);
         device.setResolution(std::make_shared<VVTResolution>(2, 1));
         return device.description();
       },
       "DeviceInfo(device_id:\"(null)\",idmd5:\"(null)\",mac_address:\"(null)\",open_dev_id:\"(null)\","
       "model:\"(null)\",cpu:\"(null)\",os:\"(null)\",os_version:\"(null)\",resolution:Resolution(height:2,width:1),"
       "is_jailbroken:1,device_board:\"(null)\",device_brand:\"(null)\",device_manutime:0,"
       "device_manufacturer:\"(null)\",device_manuid:\"(null)\",device_name:\"(null)\")"},
      {"lists",
       [] {
         VVTSession session;
         session.setPages(std::vector{std::make_shared<VVTPage>("a", 1), std::make_shared<VVTPage>("b", 2)});
         session.setLocations(std::vector<std::shared_ptr<VVTLocation>>{});
         return session.description();
       },
       "Session(id:\"(null)\",start_time:0,end_time:0,duration:0,pages:(\n"
       "    Page(page_name:\"a\",duration:1),\n"
       "    Page(page_name:\"b\",duration:2)\n"
       "),locations:(\n),traffic:(null))"},
      {"maps with their keys quoted unless plain",
       [] {
         VVTEvent event;
         event.setProperties(std::map<std::string, std::shared_ptr<VVTPropertyValue>>{
             {"color", std::make_shared<VVTPropertyValue>("red", 0)},
             {"my key", std::make_shared<VVTPropertyValue>()}});
         return event.description();
       },
       "Event(name:\"(null)\",properties:{\n"
       "    color = PropertyValue(string_value:\"red\",long_value:0);\n"
       "    \"my key\" = PropertyValue(string_value:\"(null)\",long_value:0);\n"
       "},duration:0,acc:0,ts:0)"},
      {"envelope with its binary entity",
       [] { return VVEnvelope("V1.0", "k", "s", 1, 2, 3, hex("01 02 03 04 05"), "g", "c", 0).description(); },
       "VVEnvelope(version:\"V1.0\",address:\"k\",signature:\"s\",serial_num:1,ts_secs:2,length:3,"
       "entity:\"<01020304 05>\",guid:\"g\",checksum:\"c\",codex:0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.describe(), c.expected);
  }
}

}  // namespace
