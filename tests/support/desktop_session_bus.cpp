/*
 * Starts the two helper processes and ends each with the object that owns it. The bus must be
 * created before the notification server, which finds it through the environment variable set
 * here. Both constructors block for up to ten seconds on the child's first output line; a wrong or
 * missing line is recorded as a test failure, not thrown.
 */
#include "support/desktop_session_bus.h"

#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>

#ifndef TARVO_FAKE_NOTIFICATIONS_PROGRAM
#error "TARVO_FAKE_NOTIFICATIONS_PROGRAM must name the fake notification server"
#endif

namespace test_support {

namespace {

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  // Terminating is only a request; a process that ignores it for five seconds is killed.
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace

TestSessionBus::TestSessionBus() {
  daemon_.setProgram("dbus-daemon");
  // Without forking the daemon stays a direct child that stop() can end.
  daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1"});
  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon_.start();
  address_ = test_support::first_output_line(daemon_, std::chrono::seconds(10)).trimmed().toStdString();
  if (address_.empty()) {
    ADD_FAILURE() << "dbus-daemon gave no address";
    return;
  }
  env_.set("DBUS_SESSION_BUS_ADDRESS", address_);
}

TestSessionBus::~TestSessionBus() {
  stop(daemon_);
}

std::filesystem::path FakeNotificationServer::program() {
  return TARVO_FAKE_NOTIFICATIONS_PROGRAM;
}

FakeNotificationServer::FakeNotificationServer(const std::filesystem::path& log) {
  process_.setProgram(QString::fromStdString(program().string()));
  process_.setArguments({"--log", QString::fromStdString(log.string())});
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start();
  if (test_support::first_output_line(process_, std::chrono::seconds(10)) != "ready") {
    ADD_FAILURE() << "fake notification server did not come up";
  }
}

FakeNotificationServer::~FakeNotificationServer() {
  stop(process_);
}

}  // namespace test_support
