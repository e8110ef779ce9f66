/*
 * Tests RegistryValues, a table of named values in which names match regardless of ASCII case but
 * keep the spelling they were first written with. Write reports whether anything changed, Erase
 * whether anything was removed, and Find returns an optional Entry holding the stored name and its
 * value. The random test drives the table and a std::map model, keyed by folded name, with the
 * same operations and expects identical return values. It then uses ForEach to compare contents in
 * the map's ascending order.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/registry_values.h"

namespace korvane::platform {
namespace {

// Lowers only ASCII A–Z, the same folding that the model's keys use.
std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// What the table must hold: by folded name, the name as first written and the value.
using Model = std::map<std::string, std::pair<std::string, RegistryValue>>;

// Walks the model in key order alongside ForEach, so it passes only when the table holds the same
// number of entries and visits them in ascending folded-name order, with the same names and
// values.
void ExpectSame(const RegistryValues& table, const Model& model) {
    ASSERT_EQ(table.Size(), model.size());
    auto expected = model.begin();
    table.ForEach([&](const RegistryValues::Entry& entry) {
        ASSERT_NE(expected, model.end());
        EXPECT_EQ(entry.name, expected->second.first);
        EXPECT_EQ(entry.Value(), expected->second.second) << expected->first;
        ++expected;
    });
    EXPECT_EQ(expected, model.end());
}

TEST(RegistryValuesTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegistryValues table;
    EXPECT_TRUE(table.Write("Period", RegistryValue(10u)));
    // Writing the same value under another spelling is no change, so Write returns false.
    EXPECT_FALSE(table.Write("PERIOD", RegistryValue(10u)));  // the same value: no change
    // Changing the value's type counts as a change.
    EXPECT_TRUE(table.Write("period", RegistryValue(std::string("ten"))));
    EXPECT_TRUE(table.Write("", RegistryValue(std::string("default"))));
    const std::optional<RegistryValues::Entry> found = table.Find("pErIoD");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Period");
    EXPECT_EQ(found->Value(), RegistryValue(std::string("ten")));
    EXPECT_EQ(table.Find("")->Value(), RegistryValue(std::string("default")));
    EXPECT_FALSE(table.Find("Perio"));
    EXPECT_TRUE(table.Erase("PERIOD"));
    EXPECT_FALSE(table.Erase("period"));
    EXPECT_FALSE(table.Find("Period"));
    // Once erased, the name is written anew and keeps the new spelling.
    EXPECT_TRUE(table.Write("PERIOD", RegistryValue(3u)));  // a new value: the new spelling
    EXPECT_EQ(table.Find("period")->name, "PERIOD");
}

// Random writes, rewrites and deletions over a small name space, so that probe runs collide,
// holes are filled and the arena is compacted, checked against a map after every round.
TEST(RegistryValuesTest, ManyChangesLeaveWhatAMapWouldHold) {
    // A fixed seed makes every run perform the same sequence of changes.
    std::mt19937 random(20261212);
    RegistryValues table;
    Model model;
    for (int round = 0; round < 40; ++round) {
        for (int step = 0; step < 500; ++step) {
            // 700 names against 500 steps per round means names recur often, so rewrites and
            // deletions hit entries that exist.
            const int n = static_cast<int>(random() % 700);
            std::string name = "Route" + std::to_string(n) + ",255.255.255.0";
            // Half the names are lowered, so one entry is reached under two spellings. try_emplace
            // keeps whichever spelling added it first, as the table should.
            if (random() % 2) name = Folded(name);
            const std::string folded = Folded(name);
            // Case 0 erases, case 1 writes a DWORD from 0 to 2, and cases 2 and 3 write a string
            // of 0 to 2 'x' characters, so half the steps write strings.
            switch (random() % 4) {
                case 0: {
                    const bool erased = model.erase(folded) > 0;
                    EXPECT_EQ(table.Erase(name), erased) << name;
                    break;
                }
                case 1: {
                    const RegistryValue value(static_cast<std::uint32_t>(random() % 3));
                    auto [it, added] = model.try_emplace(folded, name, value);
                    // A write counts as a change when the name is new or its value differs, which
                    // is what Write must return.
                    const bool changed = added || it->second.second != value;
                    it->second.second = value;
                    EXPECT_EQ(table.Write(name, value), changed) << name;
                    break;
                }
                default: {
                    const RegistryValue value(std::string(random() % 3, 'x'));
                    auto [it, added] = model.try_emplace(folded, name, value);
                    const bool changed = added || it->second.second != value;
                    it->second.second = value;
                    EXPECT_EQ(table.Write(name, value), changed) << name;
                    break;
                }
            }
        }
        // Look-ups between rounds, before the visit rearranges the table.
        for (const auto& [folded, entry] : model) {
            // Looks up by the lowered name, so each hit also shows that case is ignored.
            const std::optional<RegistryValues::Entry> found = table.Find(folded);
            ASSERT_TRUE(found) << folded;
            EXPECT_EQ(found->Value(), entry.second);
        }
        ExpectSame(table, model);
    }
}

}  // namespace
}  // namespace korvane::platform
