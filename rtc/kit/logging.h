// The kit's logging: one line per message, with the source file and line.
// Tests may install a sink to see the messages.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace webrtc {

enum LoggingSeverity { LS_VERBOSE, LS_INFO, LS_WARNING, LS_ERROR };

using LogSink = std::function<void(LoggingSeverity severity, const std::string& message)>;

class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  std::ostream& stream() { return text_; }

  // Replaces the sink (null restores standard error); messages reach it without
  // the file and line prefix.
  static void SetSink(LogSink sink);

 private:
  const char* file_;
  int line_;
  LoggingSeverity severity_;
  std::ostringstream text_;
};

}  // namespace webrtc

#define LOG(severity) ::webrtc::LogMessage(__FILE__, __LINE__, ::webrtc::severity).stream()
