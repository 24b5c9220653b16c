// The folder rules and the snapping arithmetic of otevrit_slozky; the real
// windows are the integration test's.

#include "tasks/otevrit_slozky/otevrit_slozky.h"
#include "runtime/config_utils.h"
#include "support/on_each_system.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

using runtime::Json;
using tasks::otevrit_slozky::configured_folders;
using tasks::otevrit_slozky::Placement;
using tasks::otevrit_slozky::Side;
using tasks::otevrit_slozky::snap_offsets;
using tasks::otevrit_slozky::snap_placement;

namespace {

Json config_with(std::initializer_list<std::pair<const char*, const char*>> members) {
  Json c = runtime::default_main_config();
  for (const auto& [k, v] : members) c[k] = v;
  return c;
}

}  // namespace

TEST(OtevritSlozkyFolders, PathsFromKeysRootAndOlderNames) {
  test_support::ScopedEnv env;
  const std::string home = test_support::technik_home_generic();
  env.set("HOME", test_support::technik_home_text()).set("USERPROFILE", test_support::technik_home_text());
  struct Case {
    const char* name;
    Json config;
    std::string photos;
    std::string klienti;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"root gives both", config_with({{"folders_root_path", "/data"}}), "/data/Fotky z mobilu", "/data/Klienti",
       false},
      {"keys win over the root",
       config_with(
           {{"folders_root_path", "/data"}, {"klienti_path", "/k/Klienti"}, {"fotky_mobil_external_path", "/p/Moje"}}),
       "/p/Moje", "/k/Klienti", false},
      {"blank keys count as missing", config_with({{"folders_root_path", " /data "}, {"klienti_path", "  "}}),
       "/data/Fotky z mobilu", "/data/Klienti", false},
      {"home folder in the root", config_with({{"folders_root_path", "~/Prace"}}), home + "/Prace/Fotky z mobilu",
       home + "/Prace/Klienti", false},
      {"Samsung goes beside Klienti",
       config_with({{"klienti_path", "/k/Klienti"}, {"fotky_mobil_external_path", "/old/Samsung"}}),
       "/k/Fotky z mobilu", "/k/Klienti", true},
      {"fotky mobil with a blank and a trailing separator",
       config_with({{"klienti_path", "/k/Klienti"}, {"fotky_mobil_external_path", "/old/Fotky Mobil/"}}),
       "/k/Fotky z mobilu", "/k/Klienti", true},
      {"without Klienti above the old folder itself",
       config_with({{"fotky_mobil_external_path", "/old/TELEFON_FOTKY"}}), "/old/Fotky z mobilu", "", true},
      {"Windows separators",
       config_with({{"klienti_path", "D:\\Prace\\Klienti"}, {"fotky_mobil_external_path", "D:\\x\\foto_mobil"}}),
       "D:/Prace/Fotky z mobilu", "D:/Prace/Klienti", true},
      {"a name that only contains an older one stays",
       config_with({{"klienti_path", "/k/Klienti"}, {"fotky_mobil_external_path", "/p/samsung2"}}), "/p/samsung2",
       "/k/Klienti", false},
      {"nothing configured", config_with({}), "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = configured_folders(c.config);
    EXPECT_EQ(f.photos.generic_string(), c.photos);
    EXPECT_EQ(f.klienti.generic_string(), c.klienti);
    EXPECT_EQ(f.replaced_photos.has_value(), c.replaced);
    if (f.replaced_photos) {
      EXPECT_EQ(f.replaced_photos->generic_string(), c.photos);
    }
  }
}

TEST(OtevritSlozkySnap, HalvesOfTheWorkAreaWithTheOffsets) {
  struct Case {
    const char* name;
    platform::Rect area;
    Json offsets;  // null: the defaults
    Placement left;
    Placement right;
  };
  const std::vector<Case> cases = {
      {"defaults on a 1920x1040 work area", {0, 0, 1920, 1040}, nullptr, {-10, 0, 976, 1046}, {951, 0, 976, 1046}},
      {"odd width drops the remainder", {0, 0, 1367, 768}, nullptr, {-10, 0, 699, 774}, {674, 0, 699, 774}},
      {"taskbar on the left and at the top", {60, 30, 1920, 1080}, nullptr, {50, 30, 946, 1056}, {981, 30, 946, 1056}},
      {"own offsets",
       {0, 0, 1000, 800},
       Json{{"left_fix", 0}, {"right_fix", 0}, {"gap_fix", 0}, {"top_fix", 5}, {"bottom_fix", 5}},
       {0, -5, 500, 790},
       {500, -5, 500, 790}},
      {"offset that is no number keeps its default",
       {0, 0, 1000, 800},
       Json{{"left_fix", "x"}, {"right_fix", 2.9}},
       {-10, 0, 502, 806},
       {491, 0, 502, 806}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json config = runtime::default_main_config();
    if (!c.offsets.is_null()) config["snap_offset"] = c.offsets;
    const auto o = snap_offsets(config);
    EXPECT_EQ(snap_placement(c.area, Side::left, o), c.left);
    EXPECT_EQ(snap_placement(c.area, Side::right, o), c.right);
  }
}

TEST(OtevritSlozkySnap, PlacementWithinEightPixelsIsTaken) {
  using tasks::otevrit_slozky::placement_taken;
  // Each of the four numbers is compared by itself and a difference of exactly 8 still passes: -10
  // against -2, 0 against -8, 976 against 984 and 1046 against 1038. A single difference of 9, as
  // in x = -1 or height 1055, is enough to fail.
  const Placement e{-10, 0, 976, 1046};
  EXPECT_TRUE(placement_taken(e, e));
  EXPECT_TRUE(placement_taken(e, {-2, -8, 984, 1038}));
  EXPECT_FALSE(placement_taken(e, {-1, 0, 976, 1046}));
  EXPECT_FALSE(placement_taken(e, {-10, 0, 976, 1055}));
}
