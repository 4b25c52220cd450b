/*
 * Pins the text and the ok class of a sample of status codes. Codes without a text, negative ones
 * among them, read "unknown error", and 1026 shows that a code can be ok without having a text.
 */
#include <gtest/gtest.h>

#include "hevc/hevc.h"

TEST(StatusCodes, TextsAndClasses) {
  struct {
    int code;
    const char* text;
    bool ok;
  } const cases[] = {
      {0, "no error", true},
      {2, "unknown error", false},
      {-1, "unknown error", false},
      {-5, "unknown error", false},
      {12, "cannot free library data (not initialized", false},
      {13, "no more input data, decoder stalled", false},
      {1000, "Cannot run decoder multi-threaded because stream does not support WPP", true},
      {1025, "SPS header missing, cannot decode SEI", true},
      {1026, "unknown error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(hevc_error_text(c.code), c.text);
    EXPECT_EQ(hevc_is_ok(c.code) != 0, c.ok);
  }
}
