// The engine's verbose log: numbered levels, written to standard error when the
// level is within the configured verbosity, or handed to a sink that replaces it.
#pragma once

#include <functional>
#include <string_view>

namespace engine {

using LogSink = std::function<void(int level, std::string_view message)>;

// Messages up to `level` are written to standard error; 0 (the default) keeps the
// verbose log quiet.
void SetVerbosity(int level);
// Receives every verbose message regardless of verbosity; an empty sink restores
// standard error. Returns the previous sink.
LogSink SetLogSink(LogSink sink);

void VerboseLog(int level, std::string_view message);

}  // namespace engine
