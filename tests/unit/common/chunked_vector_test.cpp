/*
 * Tests ChunkedVector against a std::vector holding the same "item-i" strings, using a small chunk
 * parameter so that modest counts already span several chunks. The tests cover indexing and
 * random-access iteration across chunk edges, and addresses staying put while the vector grows.
 * They also cover truncate, pop_back and clear followed by refilling, deep copies and emptied
 * moved-from sources. Finally they check exactly-once destruction, counted through shared_ptr use
 * counts, and append_moved.
 */
#include "core/common/chunked_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Chunks of four, so that a few elements already cross several chunks.
using Small = ChunkedVector<std::string, 2>;

// Element i is "item-i", the same text expected builds, so a misplaced element shows up as a
// mismatched string.
Small filled(std::size_t count) {
  Small v;
  for (std::size_t i = 0; i < count; ++i) v.push_back("item-" + std::to_string(i));
  return v;
}

std::vector<std::string> expected(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("item-" + std::to_string(i));
  return out;
}

TEST(ChunkedVector, IndexAndIterationAcrossChunkEdges) {
  // Counts just below, on and past the chunk edges, plus 0 for the empty case.
  for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 17u}) {
    SCOPED_TRACE(count);
    const Small v = filled(count);
    const std::vector<std::string> want = expected(count);
    ASSERT_EQ(v.size(), count);
    EXPECT_EQ(v.empty(), count == 0);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(v[i], want[i]) << i;
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()), want);
    EXPECT_EQ(v.end() - v.begin(), static_cast<std::ptrdiff_t>(count));
    // front and back need an element, so the empty case stops here.
    if (count == 0) continue;
    EXPECT_EQ(v.front(), want.front());
    EXPECT_EQ(v.back(), want.back());
    // Backwards, and by jumps that land on either side of an edge.
    EXPECT_EQ(std::vector<std::string>(std::make_reverse_iterator(v.end()), std::make_reverse_iterator(v.begin())),
              std::vector<std::string>(want.rbegin(), want.rend()));
    for (std::size_t from = 0; from < count; ++from) {
      auto it = v.begin() + static_cast<std::ptrdiff_t>(from);
      EXPECT_EQ(*it, want[from]);
      EXPECT_EQ(it - v.begin(), static_cast<std::ptrdiff_t>(from));
      EXPECT_EQ(v.begin()[static_cast<std::ptrdiff_t>(from)], want[from]);
    }
  }
}

TEST(ChunkedVector, ElementsStayWhereTheyAreWhileItGrows) {
  Small v = filled(3);
  const std::string* first = &v[0];
  const std::string* third = &v[2];
  // Forty more elements add many chunks; earlier elements must not move, as they could in a
  // std::vector on reallocation.
  for (int i = 0; i < 40; ++i) v.emplace_back("more");
  EXPECT_EQ(first, &v[0]);
  EXPECT_EQ(third, &v[2]);
  EXPECT_EQ(*third, "item-2");
}

TEST(ChunkedVector, TruncateClearAndRefill) {
  struct Case {
    std::size_t size;
    std::size_t keep;
  };
  // A keep at or above the size, as in {4, 9}, leaves everything: min(4, 9) = 4 elements remain.
  const Case cases[] = {{9, 8}, {9, 4}, {9, 3}, {9, 0}, {4, 4}, {4, 9}, {17, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " -> " << c.keep);
    Small v = filled(c.size);
    v.truncate(c.keep);
    const std::size_t left = std::min(c.size, c.keep);
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()), expected(left));
    // Growing again after a cut reuses and adds chunks correctly.
    for (std::size_t i = left; i < 11; ++i) v.push_back("item-" + std::to_string(i));
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()), expected(11));
  }
  Small v = filled(6);
  v.pop_back();
  EXPECT_EQ(v.back(), "item-4");
  v.clear();
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.begin(), v.end());
}

TEST(ChunkedVector, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  Small a = filled(6);
  Small b = a;
  b[1] = "changed";
  b.push_back("extra");
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.end()), expected(6));
  EXPECT_EQ(b[1], "changed");
  EXPECT_EQ(b.size(), 7u);

  Small c = std::move(b);
  EXPECT_EQ(c.size(), 7u);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty by contract
  // A moved-from list must also be usable again.
  b.push_back("reused");
  EXPECT_EQ(b[0], "reused");

  c = a;
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.end()), expected(6));
  a = std::move(c);
  EXPECT_EQ(a.size(), 6u);
}

TEST(ChunkedVector, EveryElementIsDestroyedOnce) {
  const auto counter = std::make_shared<int>(0);
  {
    ChunkedVector<std::shared_ptr<int>, 2> v;
    for (int i = 0; i < 10; ++i) v.push_back(counter);
    // One reference is held by counter and ten by the list, giving 11. Truncating to 5 drops five
    // (6), the copy adds five (11), and leaving the scope must bring the count back to 1.
    EXPECT_EQ(counter.use_count(), 11);
    v.truncate(5);
    EXPECT_EQ(counter.use_count(), 6);
    ChunkedVector<std::shared_ptr<int>, 2> copy = v;
    EXPECT_EQ(counter.use_count(), 11);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(ChunkedVector, AppendMovedTakesTheElements) {
  Small v = filled(3);
  std::vector<std::string> more{"item-3", "item-4", "item-5", "item-6"};
  // The four moved strings follow the existing three, giving item-0 to item-6 in order.
  v.append_moved(more);
  EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()), expected(7));
}

}  // namespace
}  // namespace ostrel
