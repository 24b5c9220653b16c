// Client folder names from the job sheet and their creation inside Klienti.

#include "runtime/errors.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/temp_dir.h"
#include "tasks/klienti_folders/klienti_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace tasks::klienti_folders;
using runtime::Json;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

using Kind = ClientFolderName::Kind;

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(runtime::path_to_utf8(e.path().filename()));
  return names;
}

}  // namespace

// Cells are trimmed before they are judged, so "nul." ends up as the reserved "nul" and is
// refused. A device name counts with whatever extension follows it ("CON .txt"), but not as part
// of a longer word ("COM10", "Console"). A colon right after a single leading letter reads as a
// drive ("c:Windows"), a later one as a forbidden character ("9. Mirdo:stream").
TEST(ClientFolderName, UsableEmptyAndRefused) {
  struct Case {
    const char* cell;
    Kind kind;
    const char* name_or_reason;  // the folder name, or a part of the reason
  } cases[] = {
      {"9. Mirdo Velko", Kind::usable, "9. Mirdo Velko"},
      {"  09.Hrun \t", Kind::usable, "09.Hrun"},
      {"9. Žluťoučký kůň", Kind::usable, "9. Žluťoučký kůň"},
      // Windows drops trailing dots and blanks; the folder is named without them everywhere.
      {"9. Novák ml.", Kind::usable, "9. Novák ml"},
      {"9. Dvořák . . ", Kind::usable, "9. Dvořák"},
      {"~", Kind::usable, "~"},
      {"~root", Kind::usable, "~root"},
      {"COM10", Kind::usable, "COM10"},
      {"9. NUL", Kind::usable, "9. NUL"},
      {"Console", Kind::usable, "Console"},
      {"", Kind::empty, ""},
      {"   ", Kind::empty, ""},
      {"\u00a0\u2003", Kind::empty, ""},
      {"..", Kind::refused, "mimo složku Klienti"},
      {".", Kind::refused, "jen tečky"},
      {" ... ", Kind::refused, "jen tečky"},
      {"../Venku", Kind::refused, "oddělovač cesty"},
      {"..\\Venku", Kind::refused, "oddělovač cesty"},
      {"9. Mirdo/fotky", Kind::refused, "oddělovač cesty"},
      {"/etc", Kind::refused, "oddělovač cesty"},
      {"\\\\server\\share", Kind::refused, "oddělovač cesty"},
      {"C:", Kind::refused, "označením disku"},
      {"c:Windows", Kind::refused, "označením disku"},
      {"9. Mirdo:stream", Kind::refused, "nedovolí (:)"},
      {"a<b", Kind::refused, "nedovolí (<)"},
      {"a>b", Kind::refused, "nedovolí (>)"},
      {"a\"b", Kind::refused, "nedovolí (\")"},
      {"a|b", Kind::refused, "nedovolí (|)"},
      {"kdo?", Kind::refused, "nedovolí (?)"},
      {"*", Kind::refused, "nedovolí (*)"},
      {"9. A\nB", Kind::refused, "řídicí znak"},
      {"9.\x01Mirdo", Kind::refused, "řídicí znak"},
      {"x\x7f", Kind::refused, "řídicí znak"},
      {"NUL", Kind::refused, "vyhrazený název"},
      {"con", Kind::refused, "vyhrazený název"},
      {"Aux.txt", Kind::refused, "vyhrazený název"},
      {"CON .txt", Kind::refused, "vyhrazený název"},
      {"COM1", Kind::refused, "vyhrazený název"},
      {"lpt9.log", Kind::refused, "vyhrazený název"},
      {"COM\u00b9", Kind::refused, "vyhrazený název"},
      {"conout$", Kind::refused, "vyhrazený název"},
      {"nul.", Kind::refused, "vyhrazený název"},
  };
  for (const auto& c : cases) {
    const ClientFolderName n = client_folder_name(c.cell);
    // Kinds are compared as integers, so a failure shows two plain numbers. The cell goes through
    // printable_name because some rows hold line breaks and control characters that would garble
    // the failure message.
    EXPECT_EQ(static_cast<int>(n.kind), static_cast<int>(c.kind)) << printable_name(c.cell);
    if (c.kind == Kind::usable) {
      // For a usable cell the third column is the complete folder name, so leftover blanks or dots
      // fail: "9. Dvořák . . " has to give exactly "9. Dvořák".
      EXPECT_EQ(n.name, c.name_or_reason) << printable_name(c.cell);
    } else if (c.kind == Kind::refused) {
      // Here the third column is just a fragment: "a<b" needs "nedovolí (<)" somewhere in the
      // reason, and the sentence around it may be reworded without touching the table.
      EXPECT_THAT(n.reason, HasSubstr(c.name_or_reason)) << printable_name(c.cell);
      // A refused cell must leave the name empty, so that a caller who forgets to look at the kind
      // is not handed a path fragment such as "../Venku".
      EXPECT_TRUE(n.name.empty());
    }
  }
}

TEST(ClientFolderName, PrintableForm) {
  // The literal is split before the d because a hex escape takes every hex digit that follows:
  // written together, \x7fd would be one escape and not the byte 7F and a letter.
  EXPECT_EQ(printable_name("a\nb\r\tc\x01\x7f"
                           "d"),
            "a\\nb\\r\\tc\\x01\\x7Fd");
  // Bytes of multi-byte UTF-8 letters are not control characters and pass unchanged, so Czech
  // names stay readable in messages.
  EXPECT_EQ(printable_name("9. Žluťoučký"), "9. Žluťoučký");
}

TEST(KlientiRoot, ConfiguredOrTheDataRootsFolder) {
  test_support::TestInstallation inst;  // shipped cesty.json: klienti_path "Klienti"
  const fs::path data_klienti = inst.default_data_root() / "Klienti";
  test_support::TempDir elsewhere;
  struct Case {
    Json value;  // null: key missing
    fs::path expected;
  } cases[] = {
      {Json(), data_klienti},
      {"", data_klienti},
      {"  \t", data_klienti},
      {"  Klienti/Srpen  ", data_klienti / "Srpen"},
      {"klienti\\Zari", data_klienti / "Zari"},
      {elsewhere.path().string() + "/Moji klienti ", elsewhere.path() / "Moji klienti"},
  };
  for (const auto& c : cases) {
    Json config = Json::object();
    if (!c.value.is_null()) config["klienti_path"] = c.value;
    EXPECT_EQ(klienti_root(config).lexically_normal(), c.expected.lexically_normal()) << c.value.dump();
  }
  EXPECT_EQ(klienti_root(Json::object()), runtime::get_klienti_root());
  // A number is no folder, and not "not set" either: the task ends naming it.
  for (const Json& wrong : {Json(42), Json::array({"Klienti"}), Json(true)}) {
    Json config = Json::object();
    config["klienti_path"] = wrong;
    EXPECT_THROW(
        {
          try {
            klienti_root(config);
          } catch (const runtime::UserError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Klíč 'klienti_path' v config.json musí být text"));
            throw;
          }
        },
        runtime::UserError)
        << wrong.dump();
  }
}

TEST(CreateClientFolders, OnlyPlainNamesInsideKlienti) {
  test_support::TestInstallation inst;
  test_support::TempDir tmp;
  const fs::path klienti = tmp.path() / "Data" / "Klienti";  // made with its parents
  const std::vector<std::string> names = {
      "9. Mirdo",     "",    "../Venku",    " 9. Mirdo ", "~",
      "9. Novák ml.", "NUL", "C:\\Windows", "..",         "9. Hrun\n@@LOG_CONTEXT@@ x"};
  ::testing::internal::CaptureStdout();
  const FolderRun run = create_client_folders(klienti, names, true);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(run.created, 3);
  EXPECT_EQ(run.existing, 1);
  EXPECT_EQ(run.refused, 5);
  EXPECT_EQ(entries_of(klienti), (std::set<std::string>{"9. Mirdo", "~", "9. Novák ml"}));
  EXPECT_EQ(entries_of(tmp.path()), (std::set<std::string>{"Data"}));
  EXPECT_EQ(entries_of(tmp.path() / "Data"), (std::set<std::string>{"Klienti"}));
  const auto shown = [&klienti](std::string_view name) {
    return runtime::path_to_utf8(klienti / runtime::path_from_utf8(name));
  };
  EXPECT_THAT(out, HasSubstr("📁 Vytvořena složka: " + shown("9. Mirdo") + "\n"));
  EXPECT_THAT(out, HasSubstr("✅ Složka už existuje: " + shown("9. Mirdo") + "\n"));
  EXPECT_THAT(out, HasSubstr("📁 Vytvořena složka: " + shown("9. Novák ml") + "\n"));
  EXPECT_THAT(out, HasSubstr("⚠️ Přeskakuji název složky '../Venku' (řádek 4): obsahuje oddělovač cesty"));
  EXPECT_THAT(
      out,
      HasSubstr("⚠️ Přeskakuji název složky 'NUL' (řádek 8): je ve Windows vyhrazený název zařízení.\n"));
  // A name from the sheet can never start a line of its own.
  EXPECT_THAT(
      out,
      HasSubstr(
          "⚠️ Přeskakuji název složky '9. Hrun\\n@@LOG_CONTEXT@@ x' (řádek 11): obsahuje řídicí znak"));
  EXPECT_THAT(out, Not(HasSubstr("\n@@LOG_CONTEXT@@")));

  // The second run finds them all and, without report_existing, says nothing of them.
  ::testing::internal::CaptureStdout();
  const FolderRun again = create_client_folders(klienti, {"9. Mirdo", "~"}, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(again.existing, 2);
  EXPECT_EQ(again.created, 0);
}

// Three kinds of obstacle share one Klienti folder: a plain file, a link whose target is missing
// and a link to a real folder. The first two are failures, the third counts as an existing folder.
TEST(CreateClientFolders, SomethingInTheWayIsReportedWithItsRowAndTheOthersAreStillMade) {
  test_support::TestInstallation inst;
  test_support::TempDir tmp;
  const fs::path klienti = tmp.path() / "Klienti";
  fs::create_directories(klienti);
  test_support::write_file(klienti / "9. Soubor", "x");
  fs::create_directory_symlink(tmp.path() / "cil-venku", klienti / "9. Odkaz");  // dangling
  fs::create_directory(tmp.path() / "existujici-venku");
  fs::create_directory_symlink(tmp.path() / "existujici-venku", klienti / "9. Slozka venku");

  ::testing::internal::CaptureStdout();
  const FolderRun through_link = create_client_folders(klienti, {"9. Slozka venku"}, true);
  ::testing::internal::GetCapturedStdout();
  // The folder check follows links, so a link to a real directory is accepted as already there.
  // The next line makes sure nothing was put inside its target.
  EXPECT_EQ(through_link.existing, 1);
  EXPECT_TRUE(fs::is_empty(tmp.path() / "existujici-venku"));

  for (const char* name : {"9. Soubor", "9. Odkaz"}) {
    // Both neighbours are removed before each pass, otherwise the folders of the first pass would
    // satisfy the checks of the second. Removing one that is not there is no error.
    fs::remove_all(klienti / "9. Prvni");
    fs::remove_all(klienti / "9. Dalsi");
    ::testing::internal::CaptureStdout();
    try {
      // The obstacle stands between two good names, so the checks below show that work goes on
      // after the failure and that the exception comes once the whole list is done.
      create_client_folders(klienti, {"9. Prvni", name, "9. Dalsi"}, true);
      // This failure does not leave the test, so the output capture started above is still closed
      // properly below.
      ADD_FAILURE() << name << " did not fail";
    } catch (const runtime::UserError& e) {
      EXPECT_STREQ(e.what(), "Některé složky nešlo vytvořit (řádek 3), ostatní jsou vytvořené.") << name;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("❌ Složku (řádek 3) nelze vytvořit: " + (klienti / name).string() +
                               ": pod stejným názvem už je něco jiného než složka.\n"))
        << name;
    EXPECT_TRUE(fs::is_directory(klienti / "9. Prvni")) << name;
    EXPECT_TRUE(fs::is_directory(klienti / "9. Dalsi")) << name;
  }
  // Making a folder through the dangling link would create its target outside Klienti, so the
  // target must still be missing at the end.
  EXPECT_FALSE(fs::exists(tmp.path() / "cil-venku"));
}

// A name of 300 characters, and names and paths that the system refuses for
// their length: each row is reported and passed over, the rest are made, and
// no folder of a refused row is left half made.
TEST(CreateClientFolders, NamesAndPathsTooLongForTheSystemStopOnlyTheirRow) {
  test_support::TestInstallation inst;
  test_support::TempDir tmp;
  const fs::path klienti = tmp.path() / "Klienti";
  // Three characters of prefix and 297 letters make exactly 300, the number the message has to
  // show.
  const std::string three_hundred = "9. " + std::string(297, 'N');
  const std::string widest = "9. " + std::string(252, 'W');  // 255: the most Windows takes
  // 200 characters, 400 bytes: Windows would take it, Linux (255 bytes) does not.
  std::string czech = "9. ";
  while (czech.size() < 400) czech += "č";
  std::string emoji;  // 128 characters beyond U+FFFF: 256 UTF-16 units
  // Each of these takes two UTF-16 units, so 128 of them count as 256, one over the limit of 255,
  // although a count of characters would let them through.
  for (int i = 0; i < 128; ++i) emoji += "\U0001F600";
  EXPECT_EQ(static_cast<int>(client_folder_name(widest).kind), static_cast<int>(Kind::usable));
  // One letter more than the widest name, 256 in all, is the first length refused.
  EXPECT_EQ(static_cast<int>(client_folder_name(widest + "W").kind), static_cast<int>(Kind::refused));
  EXPECT_THAT(client_folder_name(emoji).reason, HasSubstr("je dlouhý 256 znaků"));
  const std::vector<std::string> names = {"9. Prvni", three_hundred, "9. Druhy", czech, widest, "9. Treti"};
  ::testing::internal::CaptureStdout();
  FolderRun run;
  // Stays empty if nothing is thrown, and the comparison with the expected message further down
  // then fails.
  std::string error;
  try {
    run = create_client_folders(klienti, names, true);
  } catch (const runtime::UserError& e) {
    error = e.what();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("⚠️ Přeskakuji název složky '" + three_hundred +
                             "' (řádek 3): je dlouhý 300 znaků, Windows dovolí v názvu složky nejvýše 255.\n"));
  for (const char* made : {"9. Prvni", "9. Druhy", "9. Treti"}) {
    EXPECT_TRUE(fs::is_directory(klienti / made)) << made;
  }
  std::error_code ec;
  // The error_code form is needed because the system also refuses to look up a name of this
  // length, and the plain form would throw.
  EXPECT_FALSE(fs::exists(klienti / three_hundred, ec));
  EXPECT_TRUE(fs::is_directory(klienti / widest));  // 255 bytes: Linux takes it too
  EXPECT_THAT(out, HasSubstr("❌ Složku (řádek 5) nelze vytvořit: " + (klienti / czech).string() +
                             ": cesta je pro systém příliš dlouhá"));
  // Only row 5 is named. Row 3 was refused by the naming rules before the disk was touched, which
  // is a warning and not a failure of the run.
  EXPECT_EQ(error, "Některé složky nešlo vytvořit (řádek 5), ostatní jsou vytvořené.");

  // A Klienti folder deep below a path the system cannot reach: nothing of
  // it is made, not even its first levels.
  fs::path deep = tmp.path() / "hluboko";
  // Each part of 250 bytes is allowed on its own; it is the sum, 20 times 251 with the separators,
  // that passes the 4096 bytes Linux takes for a path.
  for (int i = 0; i < 20; ++i) deep /= std::string(250, 'a' + i % 26);  // about 5,000 characters
  ::testing::internal::CaptureStdout();
  try {
    create_client_folders(deep / "Klienti", {"9. Novák"}, true);
    ADD_FAILURE() << "a path of " << deep.string().size() << " bytes was made";
  } catch (const runtime::UserError& e) {
    EXPECT_STREQ(e.what(), "Některé složky nešlo vytvořit (řádek 2), ostatní jsou vytvořené.");
  }
  const std::string deep_out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(deep_out, HasSubstr("cesta je pro systém příliš dlouhá"));
  // Making the parents one after another would succeed for the first levels and then stop, leaving
  // a useless chain of folders, so even the topmost one must be missing.
  EXPECT_FALSE(fs::exists(tmp.path() / "hluboko"));
}
