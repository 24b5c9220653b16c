#include "runtime/qt_message_log.h"

#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace runtime {

namespace {

std::atomic<QtLogLines> installed_lines{QtLogLines::task};

bool is_critical(QtMsgType type) {
  return type == QtCriticalMsg || type == QtFatalMsg;
}

void handle_qt_message(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
  const std::string text = message.toStdString();
  append_log_line(qt_message_log_line(type, text, installed_lines.load()));
  if (is_critical(type)) {
    std::fprintf(stderr, "Qt: %s\n", text.c_str());
    std::fflush(stderr);
  }
}

}  // namespace

std::string qt_message_log_line(QtMsgType type, std::string_view message, QtLogLines lines) {
  const bool critical = is_critical(type);
  const std::string body = (critical ? "Qt: " : "[DEBUG] Qt: ") + std::string(message);
  if (lines == QtLogLines::task) {
    return critical ? "❌ " + body : body;
  }
  namespace log = launcher_log;
  return log::format_structured_line(format_launcher_timestamp(std::time(nullptr)), log::LAUNCHER_LOG_CONTEXT,
                                     critical ? log::LogLevel::error : log::LogLevel::step, body);
}

void install_qt_message_log(QtLogLines lines) {
  installed_lines.store(lines);
  qInstallMessageHandler(handle_qt_message);
}

}  // namespace runtime
