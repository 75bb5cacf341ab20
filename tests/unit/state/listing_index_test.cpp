// The listing's objects and prefixes with their key tables: first
// occurrences win, repeats are dropped across pages, and lookups hold while
// the tables grow through many pages.

#include "app/state/listing_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// Only key and size are set. The size defaults to 1, so tests that check which duplicate won set
// it explicitly.
ObjectEntry object(const std::string& key, std::int64_t size = 1) {
  ObjectEntry e;
  e.key = key;
  e.size = size;
  return e;
}

// Gives the keys in listing order, repeats included, so whole sequences can be compared.
std::vector<std::string> keys(const ListingIndex& listing) {
  std::vector<std::string> out;
  for (const ObjectEntry& o : listing.objects()) out.push_back(o.key);
  return out;
}

TEST(ListingIndex, AssignKeepsRepeatsButLooksUpTheFirst) {
  ListingIndex listing;
  // assign stores both lists as given, duplicates and all. Only the lookup tables take the first
  // occurrence, so find_object("a") gives the size-1 entry, not the size-3 one.
  listing.assign({object("a", 1), object("b", 2), object("a", 3)}, {"d/", "d/"});
  EXPECT_EQ(keys(listing), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(listing.prefixes(), (std::vector<std::string>{"d/", "d/"}));
  ASSERT_NE(listing.find_object("a"), nullptr);
  EXPECT_EQ(listing.find_object("a")->size, 1);
  EXPECT_TRUE(listing.has_prefix("d/"));
  EXPECT_FALSE(listing.has_key("d/")) << "prefixes and keys are looked up apart";
  EXPECT_FALSE(listing.has_prefix("a"));
  EXPECT_EQ(listing.find_object("c"), nullptr);
}

TEST(ListingIndex, AppendAddsOnlyWhatIsNew) {
  ListingIndex listing;
  listing.assign({object("a", 1)}, {"p/"});
  // Against the existing a and p/, this batch keeps b (size 2), the empty key and c. It drops the
  // second a and the second b, and adds q/ once, giving a, b, "", c.
  listing.append_new({object("b", 2), object("a", 9), object("b", 9), object(""), object("c", 3)}, {"p/", "q/", "q/"});
  EXPECT_EQ(keys(listing), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(listing.prefixes(), (std::vector<std::string>{"p/", "q/"}));
  EXPECT_EQ(listing.find_object("a")->size, 1);
  EXPECT_EQ(listing.find_object("b")->size, 2);
  EXPECT_TRUE(listing.has_key("")) << "the empty key is a key like any other";
}

TEST(ListingIndex, ManyPagesStayFindableAsTheTablesGrow) {
  ListingIndex listing;
  listing.assign({}, {});
  constexpr int kPages = 60;
  constexpr int kPage = 500;
  for (int page = 0; page < kPages; ++page) {
    std::vector<ObjectEntry> objects;
    std::vector<std::string> prefixes;
    for (int i = 0; i < kPage; ++i) {
      const int n = page * kPage + i;
      objects.push_back(object("k/" + std::to_string(n), n));
      prefixes.push_back("f/" + std::to_string(n) + "/");
    }
    // Each page repeats a key of the one before: dropped, the first stays.
    if (page > 0) objects.push_back(object("k/" + std::to_string(page * kPage - 1), -1));
    listing.append_new(std::move(objects), std::move(prefixes));
  }
  ASSERT_EQ(listing.objects().size(), static_cast<std::size_t>(kPages * kPage));
  ASSERT_EQ(listing.prefixes().size(), static_cast<std::size_t>(kPages * kPage));
  for (int n = 0; n < kPages * kPage; ++n) {
    const std::string key = "k/" + std::to_string(n);
    const ObjectEntry* found = listing.find_object(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found->size, n) << key;
    // Pointer equality shows that the lookup returns the element at index n of objects() itself,
    // even after 60 appends have grown the vector.
    EXPECT_EQ(&listing.objects()[static_cast<std::size_t>(n)], found) << key;
    EXPECT_TRUE(listing.has_prefix("f/" + std::to_string(n) + "/")) << n;
  }
  EXPECT_FALSE(listing.has_key("k/" + std::to_string(kPages * kPage)));
  // k/ is only a shared start of keys, never a key itself.
  EXPECT_FALSE(listing.has_key("k/"));
}

TEST(ListingIndex, ClearAndAssignForgetWhatWasListed) {
  ListingIndex listing;
  listing.assign({object("a")}, {"p/"});
  // base_revision changes only when the listing is replaced. An append keeps it, while clear (and
  // assign) give a new one.
  const std::uint64_t before = listing.base_revision();
  listing.append_new({object("b")}, {});
  EXPECT_EQ(listing.base_revision(), before) << "an append only grows the listing";
  listing.clear();
  EXPECT_NE(listing.base_revision(), before);
  EXPECT_TRUE(listing.objects().empty());
  EXPECT_FALSE(listing.has_key("a"));
  EXPECT_FALSE(listing.has_prefix("p/"));
  // After clear the tables are empty, so a key seen before counts as new again and its new size 5
  // is kept.
  listing.append_new({object("a", 5)}, {});
  EXPECT_EQ(listing.find_object("a")->size, 5);

  listing.assign({object("z")}, {});
  EXPECT_FALSE(listing.has_key("a"));
  EXPECT_TRUE(listing.has_key("z"));
}

}  // namespace
}  // namespace ostrel
