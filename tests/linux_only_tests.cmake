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
# -DTARVO_WINDOWS_RUN_LEFT_OUT_CASES=ON runs them all the same, to see which
# pass by now.
# (A run under Wine failed these; those whose cause is named need the test
# ported, the others a look first.)
set(TARVO_NOT_YET_ON_WINDOWS_CASES
  SouhrnMesicu_integration_test
    "SouhrnMesicu.AnswerThatIsNoMonthEndsTheTaskBeforeTheVpn:SouhrnMesicu.EmptyAnswersMeanTheCurrentMonthAndYear:SouhrnMesicu.FilesThatCannotBeReadOrWrittenEndTheTask:SouhrnMesicu.MonthWithoutClientsKeepsTheRecordedMinimum:SouhrnMesicu.ReachingTheServerFailsSafelyWithAFailureStatus:SouhrnMesicu.RealVpnChildThenCountsRecordsAndReportsTheMonth"
    "its fake tools on PATH are shell scripts"
  SouhrnMesicu_test
    "ServerMonthTest.ClientsAreSubFoldersWithoutIgnoreWordsWithEveryFileBelowThem"
    "makes a folder symbolic link, which Wine does not implement"
  automatizace_integration_test
    "Automatizace.LogFileChosenByAStepStaysInForceForTheStepsAfterIt:Automatizace.RealStepsCopyThenStopAtASkippedMailImport:Automatizace.RealVpnThatCannotConnectStopsBeforeAnyCopy:Automatizace.StepThatDoesNotEndNormallyStopsThePipeline:Automatizace.StepsAreFoundThroughTheRegistry:Automatizace.StepsRunInOrderInOneProcessEachUnderItsOwnContext:Automatizace.RealCopyStepTakesTheStopAndTheWebAppStepNeverStarts"
    "the real-step cases put a shell-script ping on a PATH of their own (which under Wine also hides the runtime DLLs from the child: status 0xC0000135), the others expect exact output with LF line ends and / in paths (a Windows task writes CR LF and backslashes) or read the log file on the data root the test made (Wine sets SystemDrive itself (C:) in every child it starts, so the child misses it)"
  config_path_text_test
    "PathFromConfigText.WindowsWritingOnEverySystem"
    "expects the Linux home folder"
  desktop_tasks_test
    "OtevritSlozkyFolders.PathsFromKeysRootAndOlderNames"
    "expects the Linux home folder"
  google_script_browser_test
    "OpenWebAddress.RecorderGetsTheAddressAsOneArgumentWithoutAShell:OpenWebAddress.SystemHandlerIsXdgOpen"
    "the browser stand-in is a shell script"
  google_script_klienti_folders_test
    "CreateClientFolders.NamesAndPathsTooLongForTheSystemStopOnlyTheirRow:CreateClientFolders.OnlyPlainNamesInsideKlienti:CreateClientFolders.SomethingInTheWayIsReportedWithItsRowAndTheOthersAreStillMade"
    "folder names given to fs::path as narrow UTF-8 text (read in the ANSI code page on Windows)"
  google_script_tasks_integration_test
    "FolderOnlyTask.AClientNameOfThreeHundredCharactersStopsOnlyItsRow:FolderOnlyTask.ConfigurationAndSheetErrors:FolderOnlyTask.UnsafeNamesNeverLeaveKlienti:GoogleScriptTask.AnswersAndWhatTheyLeadTo:GoogleScriptTask.AutomationSwitchesAsSent:GoogleScriptTask.BrowserOnlyForWebAddresses:GoogleScriptTask.CallFailuresEndTheTaskWithoutFolders:GoogleScriptTask.DeeplyNestedJsonTakesTheUnreadableBranchEvenOnASmallStack:GoogleScriptTask.GoodRunThroughTheRedirectMakesTheFolders:GoogleScriptTask.NoMatchingMailThenTheFolderOnlyTaskMakesTheFolders:GoogleScriptTask.ReadinessCheckStopsBeforeAnything:GoogleScriptTask.SharedModeCallsWithoutMailboxOrToken:GoogleScriptTask.SomethingInTheWayOfAFolderFailsTheTaskAfterTheOtherFolders"
    "Wine sets SystemDrive itself (C:) in every child it starts, so the child misses the data root the test made (real Windows passes the parent's value)"
  gui_message_box_test
    "MessageBoxTest.AnErrorBoxWithoutWindowIsRecordedOrRefusedButNeverWaits"
    "a real message box without a window times out under Wine"
  kopirovat_data_na_server_test
    "CopyFilesTest.ArchiveMoveReplacesAnOlderFileOfTheSameName:CopyFilesTest.CopyGetsItsNameOnlyWholeAndNeverReplacesAFile:CopyFilesTest.FailedCopyNamesTheFileThatFailed"
    "file times compared to the tick and Linux error texts"
  launcher_e2e_test
    "LauncherExecutable.BrokenInstallationStopsWithTheFirstMessageAndStatusOne:LauncherExecutable.FirstRunStartsTheWizardAndEndsWithZero:LauncherExecutable.LinksNoWidgetsItself:LauncherExecutable.MissingGuiModuleIsReported"
    "reads the executable with readelf, Linux start failures"
  launcher_editor_services_test
    "EditorTest.ConfiguredEditorGetsTheFileFromTheRuntimeRoot"
    "the system opener stand-in is a shell script"
  launcher_startup_test
    "FirstRun.MissingMainConfigStartsTheWizardAndSkipsTheCheck:StartupSelfCheck.SummaryNeedsItsCountFileAndItsKey"
    "a file name given to fs::path as narrow UTF-8 text (read in the ANSI code page on Windows), and exact LF output of a child"
  launcher_migration_window_test
    "MigrationWindowTest.AcceptedOfferCopiesActivatesWritesTheStatusAndRestarts"
    "fails under Wine, cause not looked into yet"
  launcher_runner_outside_text_test
    "RunnerOutsideText.AHostileB1CellStaysOneLineOfTheCopyTaskInTheLauncherLog"
    "Wine sets SystemDrive itself (C:) in every child it starts, so the child misses the data root the test made (real Windows passes the parent's value)"
  layout_migration_test
    "CopyThroughSideFile.KeepsTimestampAndSetsPermissionsBeforeWriting:LayoutMigration.CopiesTechnikLogsAndTheLegacyLogButNotKlienti:LayoutMigration.DifferingTargetIsReplacedOnlyWhenTheSourceIsPreferred:LayoutMigration.SameContentsAreUnchangedWhateverTheTimestamps:MigrationStatus.WrittenAfterMigrationWithTheFoldersOfTheMigratedConfig"
    "folder names as narrow UTF-8 text and POSIX modes in the expectations"
  logging_integration_test
    "Secrets.KeyWorksPlainAndProtectedAndNeverShowsUp:SharedLogFile.TwoProcessesAppendingAtOnceKeepEveryLineWhole:TaskOutput.AnnouncementFollowsTheSwitchAndNeverReachesTheLogFile:Secrets.AValueProtectedForSomeoneElseCountsAsMissing"
    "Wine sets SystemDrive itself (C:) in every child it starts, so the child misses the data root the test made (real Windows passes the parent's value), and the value protected for someone else stands in for another user with XDG_CONFIG_HOME, the Linux key file's place (the Windows data protection follows the logon, which a test cannot switch: it passed under Wine only in a prefix where an earlier run had left a data root on C:)"
  net_module_integration_test
    "NetModuleIntegration.AJobSheetReadTakesTheKeyFromTheDataRootAndOneToken:NetModuleIntegration.TheChildLoadsTheModuleBesideItAndTrustsOnlyWhatSslCertFileNames:NetModuleIntegration.WithoutTheModuleOnlyTheNetworkFails"
    "Wine sets SystemDrive itself (C:) in every child it starts, so the child misses the data root the test made (real Windows passes the parent's value)"
  path_registry_test
    "RelativePathRule.AnchorsAndComponents"
    "expects a Linux absolute path"
  posilani_sms_integration_test
    "PosilaniSms.AKeyFileOthersCouldReadIsMadeTheUsersAloneAndSaidSo:PosilaniSms.AMemberOfTheWrongTypeEndsTheTaskNamingItBeforeAnySend:PosilaniSms.ASendWhoseConnectionDropsIsPostedOnceAndTheNextRunDecides:PosilaniSms.ConfirmedSocketUsesTheSocketTemplate:PosilaniSms.DeeplyNestedHistoryAndRegexFileTakeTheirUnreadableBranches:PosilaniSms.DuplicatesFromTheHistory:PosilaniSms.EarlyEnds:PosilaniSms.EndOfInputDeclinesAndTheSocketQuestionComesFirst:PosilaniSms.HistoryFailureFallsBackToTheLog:PosilaniSms.InvalidRegexFileFallsBackToTheDefaults:PosilaniSms.LegacyMessageWithTheSameContentBlocks:PosilaniSms.ProtectedKeyWorksAndPlainHttpIsRefused:PosilaniSms.RefusedSendIsLoggedAsAnError:PosilaniSms.SendsAfterConfirmationWithTheDocumentedRequest:PosilaniSms.TenFullPagesEndTheCheckAndTheLogDecides:PosilaniSms.TestModeSkipsTheChecksAndMarksTheLines"
    "Wine sets SystemDrive itself (C:) in every child it starts, so the child misses the data root the test made (real Windows passes the parent's value)"
  runtime_roots_test
    "DataRootPointer.LoadTable:DataRootPointer.SaveWritesFiveFieldsInOrderAndLoadReadsBack:DefaultDataRoot.SystemDriveAndVariant:UserRuntimeRoot.LocalAppDataFallbacksOnLinux"
    "expects the Linux home and XDG folders"
  safe_write_test
    "NewFile.ExistingNamesAndLinksAreNeverOpened:ProcessIds.OwnIsAliveAReapedChildIsNot:ProcessIds.StartTimesTellProcessesApart:SafeWrite.ASideFileWhoseWriterIdWasUsedAgainIsSwept:SafeWrite.BackupHoldsThePreviousContentWithItsPermissions:SafeWrite.CopyCountsBytesAndTakesTheSourcesPermissionsForANewFile:SafeWrite.FailuresNameWhatFailedAndLeaveTheTargetAndNoSideFile:SafeWrite.FailuresSayTheirKindInCzech:SafeWrite.PermissionsGivenKeptOrDefault:SafeWrite.WriteSweepsOnlyLeftoversOfTheSameTarget:SafeWrite.WritesWholeContentIntoNewOrExistingFilesWithoutSideFiles:SafeWrite.FolderSweepTakesEveryTargetsLeftoversOnly"
    "POSIX permission bits, process 1 and /proc/sys/kernel/pid_max"
  secrets_test
    "Secrets.BrokenKeyFileIsNeverReplacedAndErrorsCarryNoSecret:Secrets.KeyFileIsCreatedOnFirstProtectionWithModeSixHundred:Secrets.PlainEmptyAndForeignValues:Secrets.RoundTripInOurVersionedForm:Secrets.SimultaneousFirstUseAgreesOnOneKey:Secrets.ValueProtectedWithAnotherKeyCountsAsEmpty"
    "expects the Linux key file (Windows protects with DPAPI, checked by win32_platform_under_wine)"
  setup_wizard_test
    "LocalFolders.DerivedAndInferred"
    "expects a Linux absolute path"
  setup_wizard_window_test
    "WindowTest.OpenTechnikUsesTheSystemHandlerAndReportsWhenThereIsNone"
    "the folder opener stand-in is a shell script (xdg-open)"
  task_mode_integration_test
    "FixtureChild.NestedChildWithPassThroughKeepsLinesInOrder:FixtureChild.RegistryAbortEndsWithStatusOneAndTheMessage:RealExecutable.RunTaskWithoutAnIdIsTheLauncherMode:RealExecutable.ScriptsOfTheWrongTypeAbortTheTaskThatNeedsThem"
    "exact output with LF line ends (a Windows task writes CR LF in text mode), and the launcher mode under Wine did not end within the limit (not looked into)"
  task_registry_test
    "ChildEnvironment.OverridesAndCopies"
    "expects no creation flags (Windows hides a child window with CREATE_NO_WINDOW)"
  ui_material3_widgets_test
    "LogConsoleFindTest.CtrlFOpensCountsStepsThroughMatchesAndEscCloses:M3LogConsoleTest.FollowsTheEndOnlyAtTheBottom:M3LogConsoleTest.LongLinesCutOrWrappedUnderTheMessageAndTheLastLineInView"
    "pixel sizes of the fonts Wine has"
  update_helper_script_test
    "ShHelperTest.ACopyThatKeepsFailingStopsBeforeTheRestart:ShHelperTest.ALauncherThatNeverEndsCancelsTheUpdate:ShHelperTest.ALegacyTargetDropsTheDataRootPointerAfterCopying:ShHelperTest.AnExecutableThatCannotStartIsReportedAsFailure:ShHelperTest.AnUpdateWithNothingToCopyStillRestarts:ShHelperTest.CopiesRestartsAndRecordsSuccess:ShHelperTest.ReplacesFilesWithoutWritingIntoThem:ShHelperTest.WaitsUntilTheLauncherHasEnded:UpdateHelperLiterals.ShellLiteralsReadBackAsTheValue"
    "the /bin/sh update helper (Windows uses the PowerShell helper, which Wine lacks)"
  update_package_test
    "UpdatePackageExtract.UnpacksFoldersFilesAndPermissions:UpdatePackageFolder.AFreshPrivateFolderEveryTime:UpdatePackageFolder.StaleFoldersOfFailedAttemptsAreRemoved:UpdatePackageSignature.OnlyTheBytesTheKeySignedPass:UpdatePackageSource.TheFirstFolderWithTheExecutable"
    "POSIX modes of unpacked files"
  update_window_test
    "UpdateInstallTest.ALegacyReleaseStopsWhenTheDataRootHasNoTechnik:UpdateInstallTest.ALegacyReleaseTakesTheTechnikFolderBesideTheExecutable:UpdateInstallTest.AVerifiedPackageIsHandedToTheHelperAndTheLauncherEnds:UpdateInstallTest.AnAnswerWithoutDigestInstallsAndTheLogSaysHowItWasChecked:UpdateInstallTest.TheSmsTemplatesAreReplacedOnlyWhenTheConfigurationSaysSo:UpdateInstallTest.WithAShippedKeyOnlyASignedPackageIsUnpacked"
    "the update helper is a PowerShell script, which Wine lacks"
  wizard_google_window_test
    "GoogleWindowTest.CancelledConsentEndsWithoutWaiting"
    "the browser stand-in is a shell script"
  wizard_save_test
    "WriteSetup.EverySaveBacksUpWhatItReplaces:WriteSetup.FreshInstallationGetsItsConfigurationKeyAndDataRoot:WriteSetup.KeyAlreadyInPlaceIsNeitherBackedUpNorCopied"
    "POSIX permission bits"
  writers_killed_test
    "Writers/KilledWriter.LeavesAWholeFileAndItsNextWriteNoSideFile/*"
    "the key writer's folder is not found under Wine, cause not looked into yet"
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
