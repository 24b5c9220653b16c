# Libraries come from Debian's packages (scripts/install-deps.sh installs them);
# for Windows from the prefix of scripts/build-windows-deps.sh.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # pkg-config of the build machine, reading only the prefix's files.
  set(ENV{PKG_CONFIG_LIBDIR} "${TARVO_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(_tarvo_qt_components Core Gui Widgets Test)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Only the Linux window start warms up the session bus.
  list(APPEND _tarvo_qt_components DBus)
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS ${_tarvo_qt_components})
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)

set(CMAKE_AUTOMOC OFF)
