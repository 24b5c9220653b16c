/*
 * Starts an Xvfb server and helper windows as child processes and ties their lives to C++ objects.
 * XvfbDisplay reads the display number from the server's output and puts it into DISPLAY, so a
 * TestWindow made afterwards inherits it and opens there; the window's id comes back as the
 * helper's first output line. Failures to come up are recorded with ADD_FAILURE and leave an empty
 * name or an id of 0, without throwing.
 */
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <fstream>
#include <thread>

#ifndef TARVO_TEST_WINDOW_PROGRAM
#error "TARVO_TEST_WINDOW_PROGRAM must name the helper window program"
#endif

namespace test_support {

XvfbDisplay::XvfbDisplay(int width, int height) : width_(width), height_(height) {
  // -noreset keeps root properties that a short-lived client set (xprop)
  // after it disconnects; -displayfd 1 makes the server pick a free number
  // and print it once it accepts clients.
  server_.setProgram("Xvfb");
  server_.setArguments(
      {"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(width).arg(height), "-nolisten", "tcp", "-noreset"});
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.start();
  if (!server_.waitForStarted(10000)) {
    ADD_FAILURE() << "Xvfb does not start: " << server_.errorString().toStdString();
    return;
  }
  QByteArray number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!number.contains('\n') && std::chrono::steady_clock::now() < deadline) {
    server_.waitForReadyRead(200);
    number += server_.readAllStandardOutput();
    if (server_.state() == QProcess::NotRunning) break;
  }
  if (!number.contains('\n')) {
    ADD_FAILURE() << "Xvfb gave no display number: " << server_.readAllStandardError().toStdString();
    return;
  }
  // The server prints a bare number: "99\n" becomes ":99".
  name_ = ":" + number.trimmed().toStdString();
  // Without WAYLAND_DISPLAY, toolkits that prefer Wayland use this X display; XAUTHORITY belongs
  // to whatever display was set before.
  env_.set("DISPLAY", name_).unset("WAYLAND_DISPLAY").unset("XAUTHORITY");
}

XvfbDisplay::~XvfbDisplay() {
  // The server ends in this body, before env_ is destroyed and DISPLAY gets its earlier value
  // back.
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished(5000);
    }
  }
}

std::filesystem::path test_window_program() {
  return TARVO_TEST_WINDOW_PROGRAM;
}

TestWindow::TestWindow(const TestWindowOptions& o) {
  QStringList args{"--title",  QString::fromStdString(o.title),
                   "--x",      QString::number(o.x),
                   "--y",      QString::number(o.y),
                   "--w",      QString::number(o.width),
                   "--h",      QString::number(o.height),
                   "--colour", QString::fromStdString(o.colour)};
  if (!o.mapped) args << "--unmapped";
  // This replaces the whole list, --unmapped included; a click log is still appended afterwards.
  if (o.refusing_window_manager) args = QStringList{"--refuse-placement"};
  if (!o.click_log.empty()) args << "--clicks" << QString::fromStdString(o.click_log.string());
  process_.setProgram(QString::fromStdString(test_window_program().string()));
  process_.setArguments(args);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start();
  bool ok = false;
  id_ = first_output_line(process_, std::chrono::seconds(10)).trimmed().toULongLong(&ok);
  // An empty line, as after a timeout, fails the conversion too.
  if (!ok) {
    id_ = 0;
    ADD_FAILURE() << "helper window '" << o.title << "' did not come up";
  }
}

TestWindow::~TestWindow() {
  close();
}

void TestWindow::close() {
  if (process_.state() == QProcess::NotRunning) return;
  // The end of its input is the helper's cue to quit; kill is the fallback after five seconds.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Output read beyond the first line is dropped, so "7\nrest" gives "7" and the rest cannot be
// fetched later.
QByteArray first_output_line(QProcess& process, std::chrono::milliseconds limit) {
  QByteArray text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!text.contains('\n') && std::chrono::steady_clock::now() < deadline &&
         process.state() != QProcess::NotRunning) {
    process.waitForReadyRead(200);
    text += process.readAllStandardOutput();
  }
  return text.contains('\n') ? text.left(text.indexOf('\n')) : QByteArray();
}

std::vector<std::string> wait_for_lines(const std::filesystem::path& file, std::size_t count,
                                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> lines;
  for (;;) {
    // Each pass reads the file from its start, so the old lines go first; a file that does not
    // exist yet counts as no lines.
    lines.clear();
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test_support
