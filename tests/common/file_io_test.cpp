/*
 * Tests the file helpers on the ten-byte file "0123456789". The positional calls (ReadRange,
 * ReadFullyAt, WriteAllAt) leave the file position where it was, while ReadToEnd, ReadFully and
 * WriteAll go on from it. Data reaches the callback in pieces no larger than the caller's buffer,
 * and a failure comes back as -1 or false with errno set.
 */
#include "common/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_descriptor.h"
#include "platform/files.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

using ::testing::ElementsAre;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

class TFileIo : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir.path() / "ten", "0123456789"); }
  TFd Open(unsigned flags = platform::OpenRead) {
    return TFd(platform::OpenFile(dir.str("ten"), flags));
  }
  // What the next plain read from the file's position gives.
  static std::string NextByte(const TFd& fd) {
    char byte = 0;
    return platform::Read(fd.get(), &byte, 1) == 1 ? std::string(1, byte) : std::string();
  }

  TTempDir dir;
  std::vector<std::string> pieces;
  // Each piece is copied into a string, so the recorded pieces outlive the caller's buffer.
  const TFilePieces collect = [this](std::string_view piece) { pieces.emplace_back(piece); };
};

TEST_F(TFileIo, ReadToEndGoesFromThePositionInBufferSizedPieces) {
  const TFd fd = Open();
  EXPECT_EQ(NextByte(fd), "0");
  char buffer[4];
  // One byte has already been read, so 9 remain; a 4-byte buffer splits them into 4, 4 and 1.
  EXPECT_EQ(ReadToEnd(fd.get(), buffer, {}, collect), 9);
  EXPECT_THAT(pieces, ElementsAre("1234", "5678", "9"));
}

TEST_F(TFileIo, ReadToEndStopsBeforeReadingWhenAStopIsRequested) {
  const TFd fd = Open();
  std::stop_source stop;
  stop.request_stop();
  // A stop requested before the call throws ECancelled without reading, so the position is still
  // 0.
  EXPECT_THROW(ReadToEnd(fd.get(), stop.get_token(), collect), ECancelled);
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(NextByte(fd), "0");
}

TEST_F(TFileIo, ReadRangeReadsByOffsetAndTellsOfAFileThatEndsFirst) {
  struct Case {
    uint64_t offset, length;
    int64_t got;
    std::vector<std::string> pieces;
  };
  // Reading 5 bytes from offset 8 gets only 2, because the file ends first. Offset 10 is the end
  // and gives 0, and a length of 0 reads nothing.
  const Case cases[] = {{2, 5, 5, {"234", "56"}}, {8, 5, 2, {"89"}}, {10, 3, 0, {}}, {4, 0, 0, {}}};
  const TFd fd = Open();
  for (const Case& c : cases) {
    pieces.clear();
    char buffer[3];
    EXPECT_EQ(ReadRange(fd.get(), c.offset, c.length, buffer, {}, collect), c.got) << c.offset;
    EXPECT_EQ(pieces, c.pieces) << c.offset;
  }
  EXPECT_EQ(NextByte(fd), "0");  // the file's position stayed
}

TEST_F(TFileIo, ReadFullyFillsTheBufferOrStopsAtTheEnd) {
  const TFd fd = Open();
  std::string bytes(4, '\0');
  // At offset 7 only 3 of the 4 bytes exist. The position is not moved, so ReadFully then starts
  // at byte 0.
  EXPECT_EQ(ReadFullyAt(fd.get(), bytes, 7), 3);
  EXPECT_EQ(bytes.substr(0, 3), "789");
  EXPECT_EQ(ReadFully(fd.get(), bytes), 4);
  EXPECT_EQ(bytes, "0123");
  std::string rest(10, '\0');
  // After 4 bytes, only 6 remain for the 10-byte buffer.
  EXPECT_EQ(ReadFully(fd.get(), rest), 6);
  EXPECT_EQ(rest.substr(0, 6), "456789");
}

TEST_F(TFileIo, WriteAllAtKeepsThePositionWhereWriteAllGoesOn) {
  {
    const TFd fd = Open(platform::OpenReadWrite);
    ASSERT_TRUE(WriteAll(fd.get(), "ab"));
    // Writing at offset 8 makes the file 11 bytes long. The position stays at 2, so "cd" then
    // overwrites bytes 2 and 3.
    ASSERT_TRUE(WriteAllAt(fd.get(), "XYZ", 8));
    ASSERT_TRUE(WriteAll(fd.get(), "cd"));
  }
  EXPECT_EQ(ReadFile(dir.path() / "ten"), "abcd4567XYZ");
}

TEST_F(TFileIo, FailuresComeBackWithErrno) {
  const TFd writeOnly = Open(platform::OpenWrite);
  const TFd readOnly = Open();
  char buffer[4];
  errno = 0;
  // A read through a write-only descriptor fails with EBADF.
  EXPECT_EQ(ReadToEnd(writeOnly.get(), buffer, {}, collect), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(ReadFullyAt(writeOnly.get(), buffer, 0), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_FALSE(WriteAllAt(readOnly.get(), "x", 0));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace kvr
