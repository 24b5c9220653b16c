# One INTERFACE target carries the language standard, warnings and sanitiser
# flags for every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(TARVO_CCACHE ccache)
if(TARVO_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TARVO_CCACHE})
endif()

add_library(tarvo_project_options INTERFACE)
target_compile_features(tarvo_project_options INTERFACE cxx_std_20)
# Qt's own guards: no silent narrowing of arguments in signal connections, and
# none of the API that Qt had deprecated by the version we build against
# (Debian 12 ships 6.4; Qt 6.5 and later read the second name).
target_compile_definitions(tarvo_project_options INTERFACE
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)

if(WIN32)
  # The wide forms of the Windows calls everywhere, as the platform layer's
  # own checks and tests build them.
  target_compile_definitions(tarvo_project_options INTERFACE UNICODE _UNICODE)
endif()

if(MSVC)
  target_compile_options(tarvo_project_options INTERFACE /W4 /utf-8 /permissive-)
  if(TARVO_WARNINGS_AS_ERRORS)
    target_compile_options(tarvo_project_options INTERFACE /WX)
  endif()
else()
  target_compile_options(tarvo_project_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(TARVO_WARNINGS_AS_ERRORS)
    target_compile_options(tarvo_project_options INTERFACE -Werror)
  endif()
  if(MINGW AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # MinGW's GCC 12 takes `"text" + std::string` for an overlapping copy once
    # it is inlined (a false -Wrestrict, fixed in GCC 13); the same code
    # builds clean with the Linux compiler, which keeps the warning on.
    target_compile_options(tarvo_project_options INTERFACE -Wno-restrict)
  endif()
  if(TARVO_FUZZ)
    # Coverage for libFuzzer in every library; the targets link the driver.
    target_compile_options(tarvo_project_options INTERFACE
      -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(tarvo_project_options INTERFACE -fsanitize=address,undefined)
  endif()
  if(TARVO_SANITIZE)
    target_compile_options(tarvo_project_options INTERFACE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tarvo_project_options INTERFACE -fsanitize=address,undefined)
  endif()
endif()
