#include "archive/inflater.h"

#include <gtest/gtest.h>

#include "archive/deflate.h"
#include "archive_test_support.h"

namespace kvr {
namespace {

using testing::JsonLikeText;

std::string Deflated(const std::string& text) {
  std::string out;
  TDeflater(1).Deflate(text, {}, true, out);
  return out;
}

struct TInflated {
  std::string text;
  bool isEnded = false;
};

// Inflates `data` given in pieces of `piece` bytes into a buffer of `room` bytes.
TInflated InflateAll(TInflater& inflater, std::string_view data, size_t piece, size_t room) {
  TInflated inflated;
  std::string buffer(room, '\0');
  for (size_t at = 0; at < data.size() && !inflater.isEnded(); at += piece) {
    std::string_view input = data.substr(at, piece);
    for (std::string_view made; !(made = inflater.Inflate(input, buffer.data(), room)).empty();)
      inflated.text.append(made);
    EXPECT_TRUE(input.empty() || inflater.isEnded());
  }
  inflated.isEnded = inflater.isEnded();
  return inflated;
}

TEST(TInflater, InflatesAStreamGivenInPiecesOfAnySize) {
  const std::string text = JsonLikeText(300'000);
  const std::string data = Deflated(text);
  TInflater inflater;
  for (const auto& [piece, room] :
       {std::pair<size_t, size_t>{1, 7}, {4096, 1000}, {1 << 20, 1 << 18}}) {
    inflater.Begin(text.size());
    const TInflated inflated = InflateAll(inflater, data, piece, room);
    EXPECT_TRUE(inflated.isEnded) << piece;
    EXPECT_EQ(inflated.text, text) << piece;
    EXPECT_EQ(inflater.size(), text.size()) << piece;
  }
  inflater.Begin(text.size());
  EXPECT_FALSE(
      InflateAll(inflater, std::string_view(data).substr(0, data.size() / 2), 4096, 1000).isEnded);
}

// 8 MiB of zeros deflate to a few kilobytes: what was declared, and one byte more, is all that
// is ever made of them.
TEST(TInflater, MakesNoMoreThanOneBytePastTheDeclaredSize) {
  const std::string data = Deflated(std::string(8 << 20, '\0'));
  TInflater inflater;
  inflater.Begin(1000);
  try {
    InflateAll(inflater, data, 1 << 20, 1 << 18);
    ADD_FAILURE();
  } catch (const EInflateError& error) {
    EXPECT_TRUE(error.isPastDeclaredSize());
    EXPECT_STREQ(error.what(), "its data inflate to more than its declared size of 1000 bytes");
    EXPECT_EQ(inflater.size(), 1001u);
  }
  // The first block's type set to 3, which deflate does not have.
  std::string invalid = Deflated(JsonLikeText(1000));
  invalid[0] |= 0x06;
  inflater.Begin(1000);
  try {
    InflateAll(inflater, invalid, 1 << 20, 1 << 18);
    ADD_FAILURE();
  } catch (const EInflateError& error) {
    EXPECT_FALSE(error.isPastDeclaredSize());
    EXPECT_STREQ(error.what(),
                 "its deflate data are damaged (ISA-L error -1)");  // ISAL_INVALID_BLOCK
  }
}

}  // namespace
}  // namespace kvr
