#include "runtime/path_registry.h"
#include "support/installation.h"
#include "support/regex_matchers.h"
#include "tasks/posilani_sms/sms_text.h"
#include "tasks/posilani_sms/socket_detection.h"
#include "tasks/posilani_sms/yes_no.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace tasks::posilani_sms;
using ::testing::HasSubstr;

// Doubled braces stand for one literal brace, so {{jmeno}} gives {jmeno} and is not filled. A name
// missing from the map, or the empty name in {}, is replaced by nothing.
TEST(SmsTemplate, PlaceholdersBracesAndUnknownNames) {
  const std::map<std::string, std::string> values{{"jmeno", "Velko Mirdo"}, {"cas", "8:00-10:00"}, {"socket", ""}};
  struct Case {
    const char* tmpl;
    const char* filled;
  } cases[] = {
      {"Dobrý den {jmeno}, v {cas}.", "Dobrý den Velko Mirdo, v 8:00-10:00."},
      {"{{jmeno}} je {jmeno}", "{jmeno} je Velko Mirdo"},
      {"kód: {socket}.", "kód: ."},
      {"{neznamy}x{}", "x"},
      {"}}{{", "}{"},
      {"bez zástupců", "bez zástupců"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_sms_template(c.tmpl, values), c.filled) << c.tmpl;
  }
  // Unbalanced braces throw. In {jmeno}} the first closing brace ends the placeholder and leaves
  // the second one alone; {a{b} opens a placeholder inside another.
  for (const char* bad : {"otevřená {jmeno", "zavřená } sama", "{a{b}", "{jmeno}}"}) {
    EXPECT_THROW(fill_sms_template(bad, values), TemplateError) << bad;
  }
}

TEST(SmsNormalising, PhonesNamesSockets) {
  struct Phone {
    const char* in;
    const char* out;
  } phones[] = {
      {"00420 123 456 789", "+420123456789"},
      {"+420 123-456-789", "+420123456789"},
      {"123 456 789", "123456789"},
      {"  ", ""},
      {"+ -", ""},
      {"tel. 777\t888 999", "777888999"},
  };
  for (const auto& p : phones) EXPECT_EQ(normalize_phone(p.in), p.out) << p.in;

  EXPECT_EQ(normalize_name(" Mirdo, Velko "), "Velko Mirdo");
  // The split is at the first comma, so the rest, "Velko, ml.", keeps its own. With nothing after
  // the comma, as in the next case, the name stays unchanged.
  EXPECT_EQ(normalize_name("Mirdo, Velko, ml."), "Velko, ml. Mirdo");
  EXPECT_EQ(normalize_name("Mirdo,"), "Mirdo,");
  EXPECT_EQ(normalize_name("Velko Mirdo"), "Velko Mirdo");

  EXPECT_EQ(clean_socket("  (1234A5678). "), "1234A5678");
  EXPECT_EQ(clean_socket(" [ ABC123 ] "), " ABC123 ");  // white space uncovered by stripping stays
  EXPECT_EQ(clean_socket(".,;:"), "");
  EXPECT_EQ(normalize_identity_text("  Hlavní   12,\tBRNO ", true), "hlavní 12, brno");
  EXPECT_EQ(normalize_identity_text("Straße", true), "strasse");  // full folding, not simple lower case
}

TEST(SmsIdentity, DocumentedExampleAndItsId) {
  RequestIdentityInput in;
  in.phone_cell = "+420 123 456 789";
  in.date = "9.10.2025";
  in.time_window = "8:00-10:00";
  in.name = normalize_name("Mirdo, Velko");
  in.address = "Hlavní 12, Brno";
  in.template_name = "sms.txt";
  const std::string identity = build_request_identity(in);
  EXPECT_EQ(identity,
            "phone=+420123456789|date=9.10.2025|time=8:00-10:00|name=velko mirdo|address=hlavní 12, brno|"
            "template=sms.txt|socket=");
  // SHA-1 of the identity's UTF-8 bytes, first 32 hex digits (checked with sha1sum).
  EXPECT_EQ(request_id_for(identity), "6de7230671b5d4831f00d72001425478");
  EXPECT_EQ(request_id_for(identity).size(), 32u);
  in.phone_cell = "neplatné číslo";
  EXPECT_THAT(build_request_identity(in), ::testing::StartsWith("phone=neplatné číslo|"));
  in.date = "";
  EXPECT_THAT(build_request_identity(in), test_support::MatchesStdRegex(".*\\|date=[0-9]{4}-[0-9]{2}-[0-9]{2}\\|.*"));
}

TEST(SmsContent, NormalisedForTheHistoryComparison) {
  EXPECT_EQ(normalize_message_content("  Dobrý  den,\r\n\r\n\r\n\r\nS\t\tpozdravem\r"), "Dobrý den,\n\nS pozdravem");
  EXPECT_EQ(normalize_message_content("a\rb"), "a\nb");
  EXPECT_EQ(normalize_message_content(" \n "), "");
}

TEST(SmsLogQuoting, QuotesAndEscapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"text", "'text'"},   {"", "''"},
      {"it's", "\"it's\""}, {"it's \"x\"", "'it\\'s \"x\"'"},
      {"a\\b", "'a\\\\b'"}, {"ř\nž\t\x01", "'ř\\nž\\t\\x01'"},
  };
  // Text with an apostrophe switches to double quotes; text with both kinds returns to single
  // quotes and escapes the apostrophe. Control characters are escaped, while letters such as ř
  // stay readable.
  for (const auto& c : cases) EXPECT_EQ(quote_log_text(c.in), c.out) << c.in;
}

TEST(SocketDetection, LabelsFirstThenTokensAfterThePhone) {
  const SocketPatterns patterns = compile_socket_patterns(runtime::default_regex_config());
  using Row = std::vector<std::string>;
  struct Case {
    Row row;
    const char* code;
  } cases[] = {
      {{"", "x", "8:00", "Velko", "Hlavní 1", "777", "QR zásuvky: 1234A5678"}, "1234A5678"},
      {{"Socket: ab12cd34", "", "", "", "", ""}, "ab12cd34"},
      {{"", "", "", "", "", "777", "KÓD ZÁSUVKY - XY12Z9"}, "XY12Z9"},
      {{"", "", "", "", "", "777", "1234B5678"}, "1234B5678"},
      {{"", "", "", "", "", "777", " (1234A5678). "}, "1234A5678"},
      {{"1234A5678", "", "", "", "", "777"}, ""},     // a bare token before the phone column
      {{"", "", "", "", "", "777", "12345678"}, ""},  // digits only
      {{"", "", "", "", "", "777", "poznámka bez kódu"}, ""},
      {{"zásuvka č. 5: ABCDEF"}, ""},  // no digit in the code
      {{"zásuvka č.: ABC123"}, "ABC123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_socket(c.row, patterns), c.code) << ::testing::PrintToString(c.row);
  }
}

TEST(SocketDetection, BrokenPatternsAreRefusedWithTheirReason) {
  struct Case {
    const char* config;
    const char* reason;
  } cases[] = {
      {R"({"sms_socket_label_patterns": [], "sms_socket_token_pattern": "x"})",
       "sms_socket_label_patterns musí být neprázdný list regexů"},
      {R"({"sms_socket_label_patterns": "x", "sms_socket_token_pattern": "x"})",
       "sms_socket_label_patterns musí být neprázdný list regexů"},
      {R"({"sms_socket_label_patterns": ["a", " "], "sms_socket_token_pattern": "x"})",
       "sms_socket_label_patterns musí obsahovat pouze neprázdné stringy"},
      {R"({"sms_socket_label_patterns": ["a"], "sms_socket_token_pattern": ""})",
       "sms_socket_token_pattern musí být neprázdný string"},
      {R"({"sms_socket_label_patterns": ["(unclosed"], "sms_socket_token_pattern": "x"})", "(unclosed"},
  };
  for (const auto& c : cases) {
    try {
      compile_socket_patterns(runtime::Json::parse(c.config));
      // Reached when the call returns without throwing; without it such a row would pass
      // unnoticed.
      ADD_FAILURE() << c.config;
    } catch (const runtime::UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(YesNo, AnswersDefaultsAndEndOfInput) {
  test_support::TestInstallation inst;  // warnings go to this installation's log
  struct Case {
    const char* input;
    bool def;
    bool answer;
    const char* warning;
  } cases[] = {
      {"a\n", false, true, ""},
      {" ANO \r\n", false, true, ""},
      {"yes\n", false, true, ""},
      {"y\n", false, true, ""},
      {"n\n", true, false, ""},
      {"Ne\n", true, false, ""},
      {"\n", false, false, ""},
      {"možná\n", true, true, ""},
      {"", false, false, "⚠️ stdin není dostupné (EOF). Používám default: NE."},
      {"", true, true, "⚠️ stdin není dostupné (EOF). Používám default: ANO."},
  };
  // An empty line and the end of input both give the default, but only the latter warns. An
  // unknown answer such as "možná" takes the default at once: asking again would hit the end of
  // input and print the stdin warning, which the last check forbids.
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    ::testing::internal::CaptureStdout();
    const bool answer = ask_yes_no("Odeslat tuto SMS?", c.def, in);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, c.answer) << c.input;
    EXPECT_THAT(
        out, ::testing::StartsWith(std::string("❓ Odeslat tuto SMS? (a/n) [default: ") + (c.def ? "a" : "n") + "]\n"));
    if (*c.warning) {
      EXPECT_THAT(out, HasSubstr(c.warning));
    } else {
      EXPECT_THAT(out, ::testing::Not(HasSubstr("stdin")));
    }
  }
}
