/*
 * Passes each verbose message to the installed sink, or without one to standard error, under a
 * mutex so that a sink is not swapped while it runs.
 */
#include "policy/engine/logging.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

std::atomic<int> g_verbosity{0};
std::mutex g_sink_mutex;

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void SetVerbosity(int level) { g_verbosity = level; }

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  LogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

void VerboseLog(int level, std::string_view message) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  if (Sink()) {
    // The lock is still held here, so a sink must not log or replace the sink itself.
    Sink()(level, message);
  } else if (level <= g_verbosity) {
    std::fprintf(stderr, "[VERBOSE%d] %.*s\n", level, static_cast<int>(message.size()), message.data());
  }
}

}  // namespace engine
