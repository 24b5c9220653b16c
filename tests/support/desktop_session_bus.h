#pragma once

// A session bus of the test's own (dbus-daemon) with DBUS_SESSION_BUS_ADDRESS
// pointing at it, and optionally a fake notification server on it that logs
// every notification.

#include "support/scoped_env.h"

#include <QProcess>

#include <filesystem>
#include <string>

namespace test_support {

class TestSessionBus {
 public:
  TestSessionBus();
  ~TestSessionBus();
  TestSessionBus(const TestSessionBus&) = delete;
  TestSessionBus& operator=(const TestSessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  QProcess daemon_;
  std::string address_;
  ScopedEnv env_;
};

class FakeNotificationServer {
 public:
  // Serves on the bus of DBUS_SESSION_BUS_ADDRESS, logging into the file.
  explicit FakeNotificationServer(const std::filesystem::path& log);
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  static std::filesystem::path program();

 private:
  QProcess process_;
};

}  // namespace test_support
