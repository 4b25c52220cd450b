// Test helper: the headers ffmpeg's trace_headers bitstream filter prints for
// a stream, section by section in stream order.
#ifndef VORLAN_TESTS_HEVC_TRACE_HEADERS_H
#define VORLAN_TESTS_HEVC_TRACE_HEADERS_H

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "x265_stream.h"

struct trace_section {
  std::string kind;
  std::map<std::string, long> values;  // first occurrence of each name
};

// Parsed syntax elements by their traced names, in parsing order.
using fields = std::vector<std::pair<std::string, long>>;

inline std::string indexed(const char* name, int i) { return std::string(name) + "[" + std::to_string(i) + "]"; }

// Every parsed field is traced in the section, with the same value; `where`
// names the section in failure messages. Call it under ASSERT_NO_FATAL_FAILURE.
inline void expect_traced(const fields& parsed, const trace_section& section, const std::string& where) {
  for (const auto& [name, value] : parsed) {
    auto found = section.values.find(name);
    ASSERT_NE(found, section.values.end()) << where << ": " << name << " not traced";
    EXPECT_EQ(value, found->second) << where << ": " << name;
  }
}

inline const std::set<std::string> kParameterSetKinds = {"Video Parameter Set", "Sequence Parameter Set",
                                                         "Picture Parameter Set"};

// The sections of the given kinds, skipping the extradata copy printed before
// the first packet.
inline std::vector<trace_section> trace_headers(const std::string& path, const std::set<std::string>& kinds) {
  const std::string trace = x265_stream::run("timeout 60 ffmpeg -nostdin -hide_banner -i " + path +
                                             " -c copy -bsf:v trace_headers -f null - 2>&1");
  std::vector<trace_section> sections;
  std::istringstream lines(trace);
  std::string line;
  bool in_packets = false;
  trace_section* current = nullptr;
  while (std::getline(lines, line)) {
    const size_t tag = line.find("[trace_headers @ ");
    if (tag == std::string::npos) continue;
    const std::string text = line.substr(line.find("] ", tag) + 2);
    if (text.rfind("Packet:", 0) == 0) {
      in_packets = true;
      continue;
    }
    if (!in_packets) continue;
    if (!isdigit(static_cast<unsigned char>(text[0]))) {
      current = nullptr;
      if (kinds.count(text)) {
        sections.push_back({text, {}});
        current = &sections.back();
      }
      continue;
    }
    const size_t equals = text.rfind(" = ");
    if (!current || equals == std::string::npos) continue;
    std::istringstream words(text);
    std::string position, name;
    words >> position >> name;
    current->values.emplace(name, std::stol(text.substr(equals + 3)));
  }
  return sections;
}

#endif
