/*
 * Tests both ends of the line protocol through which a child process tells the launcher its log
 * context and its progress. Tables feed single values and lines to the naming rules, the reader
 * and the environment switches. The writer tests set the switch first, capture standard output
 * while the writer runs, and in the last test pass the captured lines to the reader, so the two
 * ends are held to the same format.
 */
#include "runtime/child_output_protocol.h"
#include "support/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtime;
using test_support::ScopedEnv;

namespace {

// Runs the call and returns what it printed. Google Test allows one capture of stdout at a time,
// so these calls must not be nested.
template <typename F>
std::string stdout_of(F&& call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

// Serves the failure messages only. The switch has no default, so a compiler can warn when a new
// kind is not listed; the question mark covers values outside the enum.
const char* kind_name(ChildLineKind kind) {
  switch (kind) {
    case ChildLineKind::ignore:
      return "ignore";
    case ChildLineKind::set_context:
      return "set_context";
    case ChildLineKind::set_progress:
      return "set_progress";
    case ChildLineKind::clear_progress:
      return "clear_progress";
    case ChildLineKind::hide_progress:
      return "hide_progress";
    case ChildLineKind::log:
      return "log";
  }
  return "?";
}

}  // namespace

// The last path part is taken, with either slash, and loses its last extension only, so
// archiv.tar.gz gives archiv_tar. Then it is lower-cased, each run of other characters becomes one
// underscore, and underscores at the ends go. In "Můj Úkol-2" the space and the Ú form one run,
// hence m_j_kol_2. If nothing is left, the name is child_script.
TEST(ContextNames, WriterRuleTakesTheFileStem) {
  struct Case {
    const char* value;
    const char* name;
  } cases[] = {
      {"/opt/Tarvo/_embedded_tasks/SouhrnMesicu.task", "souhrnmesicu"},
      {"C:\\Tarvo\\_ours\\Skripty\\posilani_sms.task", "posilani_sms"},
      {"kopirovat_data_na_server", "kopirovat_data_na_server"},
      {"Můj Úkol-2", "m_j_kol_2"},  // accented letters become underscores, not plain letters
      {"  Pripojit K VPN.task  ", "pripojit_k_vpn"},
      {"a--b  c__d", "a_b_c_d"},
      {"__x__", "x"},
      {"archiv.tar.gz", "archiv_tar"},
      {".skryty", "skryty"},
      {"slozka/", "slozka"},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // KELVIN SIGN lower-cases to an ASCII k
      {"", "child_script"},
      {"   ", "child_script"},
      {"/", "child_script"},
      {"---", "child_script"},
      {"ěščř.task", "child_script"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_log_context_name(c.value), c.name) << c.value;
  }
}

// Slash and dot are ordinary foreign characters here, so a/b.task becomes a_b_task, where the
// writer's rule would keep just b.
TEST(ContextNames, ReaderRuleHasNoPathHandling) {
  struct Case {
    const char* value;
    const char* name;
  } cases[] = {
      {"posilani_sms", "posilani_sms"}, {"a/b.task", "a_b_task"}, {"Můj Úkol-2", "m_j_kol_2"},
      {"  ", "child_script"},           {"!!!", "child_script"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_reader_context_name(c.value), c.name) << c.value;
  }
  // For a task path the file stem counts again; the space and the ú of the second name merge into
  // one underscore.
  EXPECT_EQ(context_name_for_task_path("/opt/x/_embedded_tasks/SouhrnMesicu.task"), "souhrnmesicu");
  EXPECT_EQ(context_name_for_task_path("/opt/x/Moje úloha.task"), "moje_loha");
}

// A marker counts only at the very start of the line and in exact case; otherwise the line is
// plain log text with its spaces kept. Carriage returns in front and the line end are removed
// first. A context marker without a name is ignored, but a name with no usable character still
// sets child_script.
TEST(ReadingChildLines, Table) {
  struct Case {
    const char* line;
    ChildLineKind kind;
    int progress_line;
    const char* text;
  } cases[] = {
      {"✅ Hotovo\n", ChildLineKind::log, 0, "✅ Hotovo"},
      {"✅ Hotovo\r\n", ChildLineKind::log, 0, "✅ Hotovo"},
      {"\r\rpřepsaný řádek", ChildLineKind::log, 0, "přepsaný řádek"},
      {"  odsazený  \n", ChildLineKind::log, 0, "  odsazený  "},
      {"", ChildLineKind::ignore, 0, ""},
      {"\n", ChildLineKind::ignore, 0, ""},
      {"\r\n", ChildLineKind::ignore, 0, ""},
      {"@@LOG_CONTEXT@@ posilani_sms\n", ChildLineKind::set_context, 0, "posilani_sms"},
      {"@@LOG_CONTEXT@@   Krok Jedna  ", ChildLineKind::set_context, 0, "krok_jedna"},
      {"@@LOG_CONTEXT@@a/b", ChildLineKind::set_context, 0, "a_b"},
      {"@@LOG_CONTEXT@@", ChildLineKind::ignore, 0, ""},
      {"@@LOG_CONTEXT@@    \n", ChildLineKind::ignore, 0, ""},
      {"@@LOG_CONTEXT@@ ???", ChildLineKind::set_context, 0, "child_script"},
      {"@@PROGRESS@@DONE\n", ChildLineKind::clear_progress, 0, ""},
      {"@@PROGRESS@@DONE\r\n", ChildLineKind::clear_progress, 0, ""},
      {"@@PROGRESS@@DONE!", ChildLineKind::hide_progress, 0, ""},
      {"@@PROGRESS@@1 ⏳ 15. Mirdo | 3/10 |  30.00%", ChildLineKind::set_progress, 1, "⏳ 15. Mirdo | 3/10 |  30.00%"},
      {"@@PROGRESS@@2 |████░░░░|\n", ChildLineKind::set_progress, 2, "|████░░░░|"},
      {"@@PROGRESS@@1 ", ChildLineKind::set_progress, 1, ""},
      {"@@PROGRESS@@1  dvě mezery", ChildLineKind::set_progress, 1, " dvě mezery"},
      {"@@PROGRESS@@1", ChildLineKind::hide_progress, 0, ""},
      {"@@PROGRESS@@3 třetí", ChildLineKind::hide_progress, 0, ""},
      {"@@PROGRESS@@", ChildLineKind::hide_progress, 0, ""},
      {"@@PROGRESS@@x", ChildLineKind::hide_progress, 0, ""},
      {" @@PROGRESS@@DONE", ChildLineKind::log, 0, " @@PROGRESS@@DONE"},
      {"\t@@LOG_CONTEXT@@ x", ChildLineKind::log, 0, "\t@@LOG_CONTEXT@@ x"},
      {"@@log_context@@ x", ChildLineKind::log, 0, "@@log_context@@ x"},
      {"@@progress@@DONE", ChildLineKind::log, 0, "@@progress@@DONE"},
      {"@@JINY@@", ChildLineKind::log, 0, "@@JINY@@"},
      {"@", ChildLineKind::log, 0, "@"},
  };
  for (const auto& c : cases) {
    const ChildLineAction got = handle_child_output_line(c.line);
    EXPECT_EQ(got, (ChildLineAction{c.kind, c.progress_line, c.text}))
        << "line: " << c.line << " got " << kind_name(got.kind) << " " << got.progress_line << " '" << got.text << "'";
  }
}

// Both variables get the same value in each row. Any value except an empty one or an off word
// switches the protocol on, while progress needs one of the listed names: ui3 gives the first but
// not the second. Case and surrounding spaces do not matter.
TEST(Switches, ProtocolAndProgressModeValues) {
  struct Case {
    const char* value;  // nullptr: unset
    bool protocol;
    bool progress;
  } cases[] = {
      {nullptr, false, false}, {"", false, false},       {"0", false, false},  {" Off ", false, false},
      {"no", false, false},    {"FALSE", false, false},  {"1", true, false},   {"yes", true, false},
      {"ui", true, true},      {" UI2 ", true, true},    {"ui1", true, true},  {"event", true, true},
      {"Events", true, true},  {"launcher", true, true}, {"ui3", true, false}, {"off", false, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.value) {
      env.set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", c.value).set("PROGRESS_MODE", c.value);
    } else {
      // Unset explicitly, because the environment the tests run in may already hold a value.
      env.unset("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL").unset("PROGRESS_MODE");
    }
    EXPECT_EQ(log_context_protocol_enabled(), c.protocol) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(progress_events_enabled(), c.progress) << (c.value ? c.value : "(unset)");
  }
}

TEST(Writer, AnnouncesOnlyWhenSwitchedOnAndReturnsTheNameEitherWay) {
  ScopedEnv env;
  env.set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "Off");
  std::string name;
  // The name leaves through the captured variable, since stdout_of returns only the printed text.
  // A silent writer must still return it.
  EXPECT_EQ(stdout_of([&] { name = announce_log_context("/a/SouhrnMesicu.task"); }), "");
  EXPECT_EQ(name, "souhrnmesicu");
  env.set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
  EXPECT_EQ(stdout_of([&] { name = announce_log_context("/a/SouhrnMesicu.task"); }), "@@LOG_CONTEXT@@ souhrnmesicu\n");
  EXPECT_EQ(name, "souhrnmesicu");
}

TEST(Writer, WhatTheWriterSendsTheReaderUnderstands) {
  ScopedEnv env;
  env.set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
  const std::string out = stdout_of([] {
    announce_log_context("C:\\x\\Kopirovat_Data.task");
    emit_progress_line(1, "⏳ 15. Mirdo | 3/10");
    emit_progress_line(2, "|██░░|");
    emit_progress_done();
  });
  std::vector<ChildLineAction> actions;
  for (const auto& line : split(out, '\n')) {
    // split removes the line end, so it is put back to give the reader a line as a child would
    // send it. The empty piece after the last line end is skipped; it would only add an ignore
    // action.
    if (!line.empty()) actions.push_back(handle_child_output_line(line + "\n"));
  }
  EXPECT_THAT(actions, ::testing::ElementsAre(ChildLineAction{ChildLineKind::set_context, 0, "kopirovat_data"},
                                              ChildLineAction{ChildLineKind::set_progress, 1, "⏳ 15. Mirdo | 3/10"},
                                              ChildLineAction{ChildLineKind::set_progress, 2, "|██░░|"},
                                              ChildLineAction{ChildLineKind::clear_progress, 0, ""}));
}
