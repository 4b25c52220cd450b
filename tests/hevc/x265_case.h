// Test helper: parameterised tests over named x265 streams, skipped where
// x265 or ffmpeg is not installed.
#ifndef VORLAN_TESTS_HEVC_X265_CASE_H
#define VORLAN_TESTS_HEVC_X265_CASE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "x265_stream.h"

struct x265_case {
  const char* name;
  x265_stream::options options;
};

inline void PrintTo(const x265_case& c, std::ostream* os) { *os << c.name; }

inline std::string x265_case_name(const ::testing::TestParamInfo<x265_case>& info) { return info.param.name; }

class x265_case_test : public ::testing::TestWithParam<x265_case> {
 protected:
  void SetUp() override {
    if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not on PATH";
  }
};

#endif
