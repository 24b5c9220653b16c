# Test programs the Windows test build leaves out, each with its reason (no
# semicolon in it: these are CMake lists), in
# one place. tarvo_add_gtest reads these lists: on Windows it skips the
# program; on Linux a program of the first list carries the label linux_only.
#
# What these programs check exists on Linux only.
set(TARVO_LINUX_ONLY_TESTS
  posix_platform_test "the POSIX implementation of the platform layer (its Windows twin runs as win32_platform_under_wine)"
  desktop_test "the X11 desktop module against an Xvfb, Xlib helper windows and a D-Bus session bus of its own"
  launcher_theme_choice_test "the theme choice read from a desktop portal on a D-Bus session bus"
  launcher_screens_test "the window on an Xvfb of its own (xcb), screenshots read with X tools"
  launcher_migration_e2e_test "the real launcher on an Xvfb of its own, its windows found and clicked with X tools"
  wizard_e2e_test "the real wizard on an Xvfb of its own, typed into with X tools"
  otevrit_slozky_integration_test "real windows placed by the X11 desktop module on an Xvfb"
  pripojit_k_vpn_integration_test "a fake tray icon on an Xvfb, found and clicked through the X11 desktop module"
  update_e2e_test "the /bin/sh update helper (the Windows helper is a PowerShell script, which Wine lacks)"
  release_e2e_test "release.sh, install.sh and the reference update server on the build machine"
  shipped_files_test "configures and builds a small project with the build machine's CMake"
  kopirovat_data_na_server_photos_test "checks the photos with cjpeg, jpegtran, ImageMagick and exiftool of the build machine"
)

# Programs that test portable behaviour but whose harness is still POSIX
# only; they wait for a port of it to the platform layer.
set(TARVO_NOT_YET_ON_WINDOWS_TESTS
  concurrent_runs_integration_test "tasks started with posix_spawn into files and ended with signals (task_setup.h)"
  outside_values_integration_test "tasks started with posix_spawn into files and ended with signals (task_setup.h)"
  kopirovat_data_na_server_integration_test "a task on a pseudo-terminal, interrupted with signals, and a full share mounted as tmpfs"
)

# Single tests the Windows build leaves out of a program it builds: the
# program, its tests (a GoogleTest filter, ":" between patterns), the reason.
set(TARVO_NOT_YET_ON_WINDOWS_CASES
)

# The reason a test program is left out of this build, or nothing.
function(tarvo_windows_skip_reason target out_var)
  set(_reason "")
  foreach(_list TARVO_LINUX_ONLY_TESTS TARVO_NOT_YET_ON_WINDOWS_TESTS)
    list(FIND ${_list} ${target} _at)
    if(_at GREATER_EQUAL 0)
      math(EXPR _at "${_at} + 1")
      list(GET ${_list} ${_at} _reason)
    endif()
  endforeach()
  set(${out_var} "${_reason}" PARENT_SCOPE)
endfunction()
