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

# Single tests the Windows build leaves out of a program it builds: the
# program, its tests (a GoogleTest filter, ":" between patterns), the reason.
# -DTARVO_WINDOWS_RUN_LEFT_OUT_CASES=ON runs them all the same, to see which
# pass by now.
# (A run under Wine failed these; those whose cause is named need the test
# ported, the others a look first.)
set(TARVO_NOT_YET_ON_WINDOWS_CASES
  SouhrnMesicu_test
    "ServerMonthTest.ClientsAreSubFoldersWithoutIgnoreWordsWithEveryFileBelowThem"
    "makes a folder symbolic link, which Wine does not implement"
  google_script_browser_test
    "OpenWebAddress.SystemHandlerIsXdgOpen"
    "the system handler is xdg-open on PATH (on Windows it is ShellExecuteW, which would open the real default browser)"
  google_script_klienti_folders_test
    "CreateClientFolders.NamesAndPathsTooLongForTheSystemStopOnlyTheirRow:CreateClientFolders.SomethingInTheWayIsReportedWithItsRowAndTheOthersAreStillMade"
    "limits of the Linux file system (a name of 400 bytes, which NTFS takes, and a path of 5,000 characters, which a real Windows makes through the extended-length form while Wine meets the host limit and says General failure), and folder symbolic links (Wine does not implement them)"
  gui_message_box_test
    "MessageBoxTest.AnErrorBoxWithoutWindowIsRecordedOrRefusedButNeverWaits"
    "without a window the box is refused at once where no display can show it, but Windows always shows its native MessageBoxW, which waits for its OK as a start failure should (under Wine the test then ran out of time)"
  kopirovat_data_na_server_integration_test
    "KopirovatDataNaServer.ShareLostBetweenClientFoldersStopsTheRunAndTheNextRunCopiesEachFileOnce:KopirovatDataNaServer.FullOrReadOnlyShareNamesTheCopyInCzechAndTheNextRunCopiesTheRestOnce:KopirovatDataNaServer.OnALiveTerminalTheBarOverwritesItsWrappedRows"
    "Linux only: the lost share holds the task between two folders on a FIFO in the place of its resume file (Windows named pipes live outside the folders, and the Windows way, an oplock on that file, Wine answers with ERROR_NOT_SUPPORTED), the full and the read-only share are small file systems that root mounts (on Windows a volume of a chosen size is a virtual disk only an administrator attaches, and Wine has none), and the live terminal is a pseudo-terminal whose bytes the test reads (the Windows pseudo console draws the screen anew instead of passing them on)."
  launcher_e2e_test
    "LauncherExecutable.BrokenInstallationStopsWithTheFirstMessageAndStatusOne:LauncherExecutable.FirstRunStartsTheWizardAndEndsWithZero:LauncherExecutable.LinksNoWidgetsItself:LauncherExecutable.MissingGuiModuleIsReported"
    "reads the executable with readelf, Linux start failures"
  logging_integration_test
    "Secrets.AValueProtectedForSomeoneElseCountsAsMissing"
    "stands in for another user with XDG_CONFIG_HOME, the Linux key file's place (the Windows data protection follows the logon, which a test cannot switch)"
  posilani_sms_integration_test
    "PosilaniSms.AKeyFileOthersCouldReadIsMadeTheUsersAloneAndSaidSo"
    "the POSIX permission bits of the Linux key file (Windows protects with DPAPI and keeps no key file)"
  safe_write_test
    "SafeWrite.PermissionsGivenKeptOrDefault:ProcessIds.StartTimesTellProcessesApart:NewFile.ExistingNamesAndLinksAreNeverOpened"
    "POSIX permission bits and the umask, process 1 as a process that started before this one (Linux init, which Windows has under no fixed id), and a file symbolic link (Wine does not implement them)"
  secrets_test
    "Secrets.BrokenKeyFileIsNeverReplacedAndErrorsCarryNoSecret:Secrets.KeyFileIsCreatedOnFirstProtectionWithModeSixHundred:Secrets.SimultaneousFirstUseAgreesOnOneKey:Secrets.ValueProtectedWithAnotherKeyCountsAsEmpty"
    "the Linux key file (Windows protects with DPAPI and keeps no key file, checked by win32_platform_under_wine)"
  setup_wizard_window_test
    "WindowTest.OpenTechnikUsesTheSystemHandlerAndReportsWhenThereIsNone"
    "the folder opener is xdg-open on PATH (on Windows it is ShellExecuteW, which would open a real Explorer window)"
  task_mode_integration_test
    "RealExecutable.RunTaskWithoutAnIdIsTheLauncherMode"
    "the launcher mode ends at once only without a display (QT_QPA_PLATFORM=xcb and no DISPLAY), which a Windows program does not lack: there the wizard opens on the desktop and waits for the technician"
  ui_material3_widgets_test
    "LogConsoleFindTest.CtrlFOpensCountsStepsThroughMatchesAndEscCloses:M3LogConsoleTest.FollowsTheEndOnlyAtTheBottom:M3LogConsoleTest.LongLinesCutOrWrappedUnderTheMessageAndTheLastLineInView"
    "pixel sizes of the fonts Wine has"
  update_helper_script_test
    "ShHelperTest.ACopyThatKeepsFailingStopsBeforeTheRestart:ShHelperTest.ALauncherThatNeverEndsCancelsTheUpdate:ShHelperTest.ALegacyTargetDropsTheDataRootPointerAfterCopying:ShHelperTest.AnExecutableThatCannotStartIsReportedAsFailure:ShHelperTest.AnUpdateWithNothingToCopyStillRestarts:ShHelperTest.CopiesRestartsAndRecordsSuccess:ShHelperTest.ReplacesFilesWithoutWritingIntoThem:ShHelperTest.WaitsUntilTheLauncherHasEnded:UpdateHelperLiterals.ShellLiteralsReadBackAsTheValue"
    "the /bin/sh update helper (Windows uses the PowerShell helper, which Wine lacks)"
  update_package_test
    "UpdatePackageFolder.AFreshPrivateFolderEveryTime:UpdatePackageFolder.StaleFoldersOfFailedAttemptsAreRemoved:UpdatePackageSignature.OnlyTheBytesTheKeySignedPass"
    "a private folder told by its POSIX mode, folder symbolic links (Wine does not implement them), and keys made with the openssl program of the build machine"
  update_window_test
    "UpdateInstallTest.ALegacyReleaseStopsWhenTheDataRootHasNoTechnik:UpdateInstallTest.ALegacyReleaseTakesTheTechnikFolderBesideTheExecutable:UpdateInstallTest.AVerifiedPackageIsHandedToTheHelperAndTheLauncherEnds:UpdateInstallTest.AnAnswerWithoutDigestInstallsAndTheLogSaysHowItWasChecked:UpdateInstallTest.TheSmsTemplatesAreReplacedOnlyWhenTheConfigurationSaysSo:UpdateInstallTest.WithAShippedKeyOnlyASignedPackageIsUnpacked"
    "the update helper is a PowerShell script, which Wine lacks"
  writers_killed_test
    "Writers/KilledWriter.LeavesAWholeFileAndItsNextWriteNoSideFile/key"
    "Linux only: the key writer writes the Linux key file, and Windows has none (DPAPI keeps the key: platform::secret_key_file_path() is empty there)"
)

# The reason a test program is left out of this build, or nothing.
function(tarvo_windows_skip_reason target out_var)
  set(_reason "")
  foreach(_list TARVO_LINUX_ONLY_TESTS)
    list(FIND ${_list} ${target} _at)
    if(_at GREATER_EQUAL 0)
      math(EXPR _at "${_at} + 1")
      list(GET ${_list} ${_at} _reason)
    endif()
  endforeach()
  set(${out_var} "${_reason}" PARENT_SCOPE)
endfunction()
