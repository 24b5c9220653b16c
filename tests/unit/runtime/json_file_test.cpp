#include "runtime/json_file.h"
#include "runtime/json_members.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtime;

// Defaults first, then what only the file has; or, for a file written back,
// its own members first at every level, then the defaults it lacks.
TEST(DeepMerge, DefaultsFirstThenLoadedOnlyMembers) {
  constexpr MergeOrder defaults_first = MergeOrder::defaults_first;
  constexpr MergeOrder loaded_first = MergeOrder::loaded_first;
  struct Case {
    MergeOrder order;
    const char* defaults;
    const char* loaded;
    const char* merged;  // compact dump, member order matters
  } cases[] = {
      {defaults_first, R"({"a":1,"b":{"x":1,"y":2},"c":[1,2]})", R"({"d":4,"b":{"y":3,"z":4},"a":9})",
       R"({"a":9,"b":{"x":1,"y":3,"z":4},"c":[1,2],"d":4})"},
      {defaults_first, R"({"c":[1,2]})", R"({"c":[]})", R"({"c":[]})"},
      {defaults_first, R"({"ui":{"theme_mode":"dark"}})", R"({"ui":null})", R"({"ui":null})"},
      {defaults_first, R"({"ui":{"theme_mode":"dark"}})", R"({"ui":"light"})", R"({"ui":"light"})"},
      {defaults_first, R"({"a":1})", R"([1])", R"([1])"},
      {defaults_first, R"([1])", R"({"a":1})", R"({"a":1})"},
      {defaults_first, R"({})", R"({"z":1,"a":2})", R"({"z":1,"a":2})"},
      {loaded_first, R"({"a":1,"b":{"x":1,"y":2},"c":[1,2]})", R"({"d":4,"b":{"y":3,"z":4},"a":9})",
       R"({"d":4,"b":{"y":3,"z":4,"x":1},"a":9,"c":[1,2]})"},
      {loaded_first, R"({"c":[1,2]})", R"({"c":[]})", R"({"c":[]})"},
      {loaded_first, R"({"ui":{"theme_mode":"dark"}})", R"({"ui":null})", R"({"ui":null})"},
      {loaded_first, R"({"a":1})", R"([1])", R"([1])"},
      {loaded_first, R"({"z":1,"a":2})", R"({})", R"({"z":1,"a":2})"},
  };
  for (const auto& c : cases) {
    const Json defaults = Json::parse(c.defaults);
    const Json loaded = Json::parse(c.loaded);
    const Json defaults_before = defaults;
    const Json loaded_before = loaded;
    EXPECT_EQ(deep_merge(defaults, loaded, c.order).dump(), c.merged) << c.defaults << " + " << c.loaded;
    EXPECT_EQ(defaults, defaults_before);
    EXPECT_EQ(loaded, loaded_before);
  }
}

TEST(JsonText, ParseRefusesWhatIsNotCleanUtf8Json) {
  EXPECT_EQ(parse_json_text(R"({"k": "žluť"})")["k"], "žluť");
  // In order: a byte order mark, a byte that is not UTF-8, nothing, an unclosed object, trailing
  // text, a number beyond the range of a double, and two texts with a zero byte. Those two pass
  // their length, as the constructor would otherwise stop at the zero.
  for (const std::string& bad : {std::string("\xEF\xBB\xBF{}"), std::string("{\"k\": \"\xFF\"}"), std::string(""),
                                 std::string("{"), std::string("{} x"), std::string("[4e4444]"),
                                 std::string("5\0\n{8", 5), std::string("{\"k\": \"a\0b\"}", 12)}) {
    EXPECT_THROW(parse_json_text(bad), JsonParseError) << bad;
  }
}

TEST(JsonText, NestingDeeperThanTheLimitIsRefusedBeforeAnyValueIsBuilt) {
  const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto objects = [](int depth) {
    std::string text;
    // Writes depth - 1 wrappers around a final {}, so depth 2 gives {"a":{}} and the innermost
    // object counts as a level.
    for (int i = 1; i < depth; ++i) text += R"({"a":)";
    text += "{}";
    return text + std::string(depth - 1, '}');
  };
  std::string wide = "[";
  // 5000 elements but three levels deep; a counter that failed to go down at closing brackets
  // would refuse it.
  for (int i = 0; i < 5000; ++i) wide += (i ? ",[[1]]" : "[[1]]");
  wide += "]";
  // The limit itself is accepted and one more is refused. In the row starting with "\\" the
  // escaped backslash ends before the quote, so the string closes there; the outer bracket plus
  // the arrays make limit + 1. Reading that quote as escaped would hide the brackets.
  struct Case {
    std::string text;
    bool refused;
  } cases[] = {
      {arrays(10), false},
      {arrays(JSON_NESTING_LIMIT), false},
      {objects(JSON_NESTING_LIMIT), false},
      {arrays(JSON_NESTING_LIMIT + 1), true},
      {objects(JSON_NESTING_LIMIT + 1), true},
      {arrays(1000), true},
      {arrays(100000), true},
      // Only structure counts: brackets inside strings, escaped quotes included, are text.
      {R"({"a": ")" + std::string(5000, '[') + R"(\"[[[", "b": [1]})", false},
      {R"(["\\", )" + arrays(JSON_NESTING_LIMIT) + "]", true},
      // Wide is not deep.
      {wide, false},
  };
  for (const auto& c : cases) {
    // Some texts are up to 200000 characters long, so messages show the first 40.
    const std::string shown = c.text.substr(0, 40);
    if (c.refused) {
      try {
        (void)parse_json_text(c.text);
        ADD_FAILURE() << "accepted: " << shown;
      } catch (const JsonParseError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("JSON je vnořený hlouběji než 256 úrovní")) << shown;
      }
    } else {
      EXPECT_NO_THROW((void)parse_json_text(c.text)) << shown;
    }
  }
}

TEST(JsonText, DocumentFormat) {
  Json doc = Json::object();
  doc["jméno"] = "Mirdo Velko";
  doc["seznam"] = Json::array({1, 2});
  doc["prázdný"] = Json::object();
  // Two spaces per level, letters left unescaped, an empty object on one line and a newline at the
  // end.
  EXPECT_EQ(dump_json_document(doc),
            "{\n  \"jméno\": \"Mirdo Velko\",\n  \"seznam\": [\n    1,\n    2\n  ],\n  \"prázdný\": {}\n}\n");
  // A text comes out without quotes, unlike in a dump; other kinds give their compact JSON.
  EXPECT_EQ(json_text_form(Json("text")), "text");
  EXPECT_EQ(json_text_form(Json(5)), "5");
  EXPECT_EQ(json_text_form(Json::parse(R"({"a":[1]})")), R"({"a":[1]})");
}

TEST(JsonText, OnlyATextMemberNamesAPath) {
  // Text is trimmed and every other kind gives an empty text, so a number or a list in the
  // settings cannot turn into a path such as "5". A missing member and a document that is not an
  // object read the same way.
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

TEST(JsonText, AMemberOfAnyKindReadsAsItsTrimmedTextForm) {
  // Looser than the path reader: numbers, booleans and lists give their JSON text. Null, a missing
  // member and a document that is no object still give an empty text.
  struct Case {
    const char* document;
    const char* text;
  } cases[] = {
      {R"({"key": "  abc  "})", "abc"},
      {R"({"key": 42})", "42"},
      {R"({"key": 1.5})", "1.5"},
      {R"({"key": false})", "false"},
      {R"({"key": [1, "a"]})", R"([1,"a"])"},
      {R"({"key": null})", ""},
      {R"({"other": "x"})", ""},
      {R"("key")", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member_text(Json::parse(c.document), "key"), c.text) << c.document;
  }
}

// An optional section: only an object member is one; everything else reads
// as an empty object, so that the next lookup finds nothing instead of
// throwing on a text or an array.
TEST(JsonText, OnlyAnObjectMemberIsASection) {
  struct Case {
    const char* document;
    const char* section;
  } cases[] = {
      {R"({"app": {"title": "T", "min_width": 400}})", R"({"title":"T","min_width":400})"},
      {R"({"app": {}})", "{}"},
      {R"({"app": "title"})", "{}"},
      {R"({"app": ["title"]})", "{}"},
      {R"({"app": null})", "{}"},
      {R"({"app": 3})", "{}"},
      {R"({"other": {"title": "T"}})", "{}"},
      {R"(["app"])", "{}"},
      {R"("app")", "{}"},
  };
  for (const auto& c : cases) {
    const Json document = Json::parse(c.document);
    const Json& section = object_section(document, "app");
    EXPECT_TRUE(section.is_object()) << c.document;
    EXPECT_EQ(section.dump(), c.section) << c.document;
  }
}

TEST(JsonText, TruthFollowsTheValueNotItsKind) {
  struct Case {
    const char* value;
    bool truth;
  } cases[] = {
      {"true", true},
      {"false", false},
      {"null", false},
      {"0", false},
      {"-0.0", false},
      {"0.25", true},
      {"-3", true},
      {"18446744073709551615", true},
      {R"("")", false},
      {R"("0")", false},
      {"[]", false},
      {"[0]", true},
      {"{}", false},
      {R"({"a": 0})", true},
      // A switch written by hand as text means what it says.
      {R"("false")", false},
      {R"(" Off ")", false},
      {R"("NO")", false},
      {R"("\tFALSE\n")", false},
      {R"("  ")", false},
      {R"("true")", true},
      {R"("1")", true},
      {R"("ne")", true},
      {R"("00")", true},
      {R"("offline")", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_truth(Json::parse(c.value)), c.truth) << c.value;
  }
}
