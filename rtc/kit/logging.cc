#include "rtc/kit/logging.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace webrtc {

namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

const char* SeverityName(LoggingSeverity severity) {
  switch (severity) {
    case LS_VERBOSE: return "VERBOSE";
    case LS_INFO: return "INFO";
    case LS_WARNING: return "WARNING";
    case LS_ERROR: return "ERROR";
  }
  return "";
}

}  // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    Sink()(severity_, text_.str());
    return;
  }
  const char* base = std::strrchr(file_, '/');
  std::fprintf(stderr, "(%s:%d): %s: %s\n", base ? base + 1 : file_, line_, SeverityName(severity_),
               text_.str().c_str());
}

void LogMessage::SetSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace webrtc
