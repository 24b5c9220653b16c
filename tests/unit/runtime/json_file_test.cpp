#include "runtime/json_file.h"
#include "runtime/json_members.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtime;

TEST(DeepMerge, DefaultsFirstThenLoadedOnlyMembers) {
  struct Case {
    const char* defaults;
    const char* loaded;
    const char* merged;  // compact dump, member order matters
  } cases[] = {
      {R"({"a":1,"b":{"x":1,"y":2},"c":[1,2]})", R"({"d":4,"b":{"y":3,"z":4},"a":9})",
       R"({"a":9,"b":{"x":1,"y":3,"z":4},"c":[1,2],"d":4})"},
      {R"({"c":[1,2]})", R"({"c":[]})", R"({"c":[]})"},
      {R"({"ui":{"theme_mode":"dark"}})", R"({"ui":null})", R"({"ui":null})"},
      {R"({"ui":{"theme_mode":"dark"}})", R"({"ui":"light"})", R"({"ui":"light"})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      {R"([1])", R"({"a":1})", R"({"a":1})"},
      {R"({})", R"({"z":1,"a":2})", R"({"z":1,"a":2})"},
  };
  for (const auto& c : cases) {
    const Json defaults = Json::parse(c.defaults);
    const Json loaded = Json::parse(c.loaded);
    const Json defaults_before = defaults;
    const Json loaded_before = loaded;
    EXPECT_EQ(deep_merge(defaults, loaded).dump(), c.merged) << c.defaults << " + " << c.loaded;
    EXPECT_EQ(defaults, defaults_before);
    EXPECT_EQ(loaded, loaded_before);
  }
}

TEST(JsonText, ParseRefusesWhatIsNotCleanUtf8Json) {
  EXPECT_EQ(parse_json_text(R"({"k": "žluť"})")["k"], "žluť");
  for (const std::string& bad : {std::string("\xEF\xBB\xBF{}"), std::string("{\"k\": \"\xFF\"}"), std::string(""),
                                std::string("{"), std::string("{} x"),
                                std::string("[4e4444]")}) {
    EXPECT_THROW(parse_json_text(bad), JsonParseError) << bad;
  }
}

TEST(JsonText, DocumentFormat) {
  Json doc = Json::object();
  doc["jméno"] = "Mirdo Velko";
  doc["seznam"] = Json::array({1, 2});
  doc["prázdný"] = Json::object();
  EXPECT_EQ(dump_json_document(doc),
            "{\n  \"jméno\": \"Mirdo Velko\",\n  \"seznam\": [\n    1,\n    2\n  ],\n  \"prázdný\": {}\n}\n");
  EXPECT_EQ(json_text_form(Json("text")), "text");
  EXPECT_EQ(json_text_form(Json(5)), "5");
  EXPECT_EQ(json_text_form(Json::parse(R"({"a":[1]})")), R"({"a":[1]})");
}

TEST(JsonText, OnlyATextMemberNamesAPath) {
  struct Case {
    const char* document;
    const char* text;
  } cases[] = {
      {R"({"server_path": "\\\\10.0.0.5\\Linkora\\Velko"})", R"(\\10.0.0.5\Linkora\Velko)"},
      {R"({"server_path": "  /mnt/server  "})", "/mnt/server"},
      {R"({"server_path": ""})", ""},
      {R"({"server_path": null})", ""},
      {R"({"server_path": 5})", ""},
      {R"({"server_path": 0})", ""},
      {R"({"server_path": true})", ""},
      {R"({"server_path": {"path": "/mnt/server"}})", ""},
      {R"({"server_path": ["/mnt/server"]})", ""},
      {R"({"other": "/mnt/server"})", ""},
      {R"(["server_path"])", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_member_text(Json::parse(c.document), "server_path"), c.text) << c.document;
  }
}
