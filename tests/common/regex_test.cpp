/*
 * Checks that the regex matcher never reads past the end of its subject. The subject is placed
 * right before an inaccessible page, so any stray read faults and the test fails instead of
 * passing unnoticed. TTextBeforeAGuardPage maps two pages and protects the second. Place copies a
 * text so that it ends on the last readable byte. MatchOffsets turns each match into its offset
 * from the start of the subject.
 */
#include "common/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kvr {
namespace {

using ::testing::ElementsAre;

// Two pages, the second inaccessible: a text placed at the end of the first is followed by
// memory whose reading faults.
class TTextBeforeAGuardPage {
 public:
#ifdef _WIN32
  // Both pages are committed read-write, then the second is made no-access; if allocation fails,
  // FMapping stays null and Ready reports false.
  TTextBeforeAGuardPage() : FPage(PageSize()) {
    FMapping = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * FPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (FMapping) VirtualProtect(FMapping + FPage, FPage, PAGE_NOACCESS, &old);
  }
  ~TTextBeforeAGuardPage() {
    if (FMapping) VirtualFree(FMapping, 0, MEM_RELEASE);
  }
  static size_t PageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
#else
  TTextBeforeAGuardPage() : FPage(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* mapping =
        mmap(nullptr, 2 * FPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so it is turned into nullptr for Ready and the destructor to test.
    FMapping = mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping);
    if (FMapping) mprotect(FMapping + FPage, FPage, PROT_NONE);
  }
  ~TTextBeforeAGuardPage() {
    if (FMapping) munmap(FMapping, 2 * FPage);
  }
#endif
  TTextBeforeAGuardPage(const TTextBeforeAGuardPage&) = delete;
  TTextBeforeAGuardPage& operator=(const TTextBeforeAGuardPage&) = delete;
  bool Ready() const { return FMapping != nullptr; }
  std::string_view Place(std::string_view text) {
    // The text starts at FPage minus its size: the three bytes of "a \xE2" take the last three
    // readable bytes. Callers keep the text no longer than a page.
    char* start = FMapping + FPage - text.size();
    std::copy(text.begin(), text.end(), start);
    return {start, text.size()};
  }

 private:
  size_t FPage;
  char* FMapping = nullptr;
};

std::vector<size_t> MatchOffsets(const TRegex& pattern, std::string_view subject) {
  std::vector<size_t> offsets;
  pattern.ForEachMatch(subject, [&](const TRegex::TMatch& m) {
    // Each match view points into the subject, so the pointer difference is the match's offset.
    offsets.push_back(static_cast<size_t>(m.whole.data() - subject.data()));
  });
  return offsets;
}

TEST(TRegex, NeverReadsPastTheEndOfASubjectEndingInsideACharacter) {
  TTextBeforeAGuardPage memory;
  ASSERT_TRUE(memory.Ready());
  const TRegex boundary(R"(\b)", TRegex::CaseInsensitive | TRegex::DotAll);
  // "\xE2" starts a three-byte character that the text does not finish.
  const std::string_view subject = memory.Place("a \xE2");
  // Boundaries are expected only before and after "a"; the unfinished byte adds none, and removing
  // the empty boundary matches leaves the text unchanged.
  EXPECT_THAT(MatchOffsets(boundary, subject), ElementsAre(0u, 1u));
  EXPECT_EQ(boundary.RemoveAll(subject), "a \xE2");
}

}  // namespace
}  // namespace kvr
