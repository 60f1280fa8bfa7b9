#include "base/flat_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {
namespace {

// Keys added past several growths, in steps that share their low bits and at random, agree with
// an ordered map: every key finds the value it was first given, and no other key is found.
TEST(FlatMap, AgreesWithAnOrderedMapThroughGrowth) {
  std::mt19937 rng(7);
  const struct {
    const char* what;
    std::vector<uint32_t> keys;
  } cases[] = {
      {"counted", [] { std::vector<uint32_t> k; for (uint32_t i = 0; i < 5000; ++i) k.push_back(i); return k; }()},
      {"in steps of 2^20", [] { std::vector<uint32_t> k; for (uint32_t i = 0; i < 4000; ++i) k.push_back(i << 20); return k; }()},
      {"random with repeats", [&] { std::vector<uint32_t> k; for (int i = 0; i < 6000; ++i) k.push_back(rng() % 3000); return k; }()},
  };
  for (const auto& c : cases) {
    FlatMap<uint32_t, size_t> flat;
    std::map<uint32_t, size_t> reference;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const auto [value, fresh] = flat.try_emplace(c.keys[i], i);
      const bool reference_fresh = reference.try_emplace(c.keys[i], i).second;
      ASSERT_EQ(fresh, reference_fresh) << c.what << " key " << c.keys[i];
      EXPECT_EQ(*value, reference.at(c.keys[i])) << c.what;
    }
    EXPECT_EQ(flat.size(), reference.size()) << c.what;
    for (const auto& [key, value] : reference) {
      const size_t* found = flat.find(key);
      ASSERT_NE(found, nullptr) << c.what << " key " << key;
      EXPECT_EQ(*found, value) << c.what;
    }
    for (uint32_t absent : {1u << 31, 0xFFFFFFFFu, 3001u << 20}) {
      if (!reference.contains(absent)) {
        EXPECT_FALSE(flat.contains(absent)) << c.what << " key " << absent;
      }
    }
  }
}

// Names as keys: a repeated name finds its first entry, whatever string it is viewed from.
TEST(FlatMap, NamesAreComparedByTheirText) {
  const std::vector<std::string> names = {"l1", "l2", "arm", "l1", "", "arm"};
  FlatMap<std::string_view, size_t> flat(2);
  std::vector<bool> fresh;
  for (size_t i = 0; i < names.size(); ++i) fresh.push_back(flat.try_emplace(names[i], i).second);
  EXPECT_EQ(fresh, (std::vector<bool>{true, true, true, false, true, false}));
  const std::string again = "arm";
  ASSERT_NE(flat.find(again), nullptr);
  EXPECT_EQ(*flat.find(again), 2u);
  EXPECT_FALSE(flat.contains("l3"));
}

}  // namespace
}  // namespace palvex
