// The channel between the program and its plug-in runner: records survive any split into
// reads, and garbage stops the reader instead of growing it without end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/plugin_runner.h"
#include "plugins/runner_channel.h"

namespace korvane::plugins {
namespace {

// Four records are encoded into one byte string: one with a newline and a colon inside fields, one
// with empty fields and an embedded NUL, and one with no fields at all. The string is then
// replayed in chunks of 1, 2 and 7 bytes and in one piece, so record boundaries fall inside
// counts, lengths and field bodies.
TEST(RunnerChannel, RecordsArriveWholeHoweverTheBytesAreSplit) {
    const std::vector<ChannelRecord> sent = {
        {"alive"},
        {"box", "Line one\nline two", "Caption: with colon", "4", "2", "7"},
        {"result", "done", "", std::string("a\0b", 3), "", "", "", "", ""},
        {},
    };
    std::string bytes;
    for (const ChannelRecord& record : sent) bytes += EncodeRecord(record);
    // With 7-byte chunks the last substr is shorter than 7, because substr stops at the end of the
    // string.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, bytes.size()}) {
        SCOPED_TRACE(chunk);
        RecordReader reader;
        std::vector<ChannelRecord> received;
        // Next is drained after every Feed, because one chunk may complete none, one or several
        // records.
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            reader.Feed(std::string_view(bytes).substr(at, chunk));
            while (auto record = reader.Next()) received.push_back(*record);
        }
        // The whole list must match in order, including the empty record and the three-byte field
        // "a\0b".
        EXPECT_EQ(received, sent);
        EXPECT_FALSE(reader.Malformed());
    }
}

// Each case is fed in one piece. The last case never ends its count, so the reader must give up
// once a count grows too long instead of waiting for more bytes.
TEST(RunnerChannel, MalformedInputStopsTheReader) {
    const std::string cases[] = {
        "x\n",                       // no count
        "1\nabc:",                   // no length
        "99\n",                      // too many fields
        "1\n99999999999:",           // a field larger than any record
        "123456789012345678901234",  // a count that never ends
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        RecordReader reader;
        reader.Feed(bytes);
        EXPECT_FALSE(reader.Next().has_value());
        EXPECT_TRUE(reader.Malformed());
        // A valid record fed after the garbage still yields nothing, so the malformed state stays
        // set.
        reader.Feed(EncodeRecord({"alive"}));
        EXPECT_FALSE(reader.Next().has_value());  // nothing after garbage is trusted
    }
}

TEST(RunnerChannel, ResultsRoundTripAndNonsenseIsRefused) {
    // The texts are read back by position: "Text" is the description and "Line" is the line.
    const UseResult result{UseOutcome::Done, "", {"Name", "Author", "1.0", "Dec", "Text", "Line"}};
    const std::optional<UseResult> back = ResultFromRecord(ResultRecord(result));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->outcome, UseOutcome::Done);
    EXPECT_EQ(back->texts.description, "Text");
    EXPECT_EQ(back->texts.line, "Line");

    ChannelRecord unknown = ResultRecord(result);
    // Index 1 holds the outcome word; an unknown word is refused rather than mapped to some
    // outcome.
    unknown[1] = "exploded";
    EXPECT_FALSE(ResultFromRecord(unknown).has_value());
    // A result record with too few fields is refused as well.
    EXPECT_FALSE(ResultFromRecord({"result", "done"}).has_value());
}

// Arguments are the folder, the library and the entry name. Switch entries add the flag as "1" or
// "0" and an address only when one is given, so an empty address still becomes an argument and
// nullopt adds none. Describe takes neither. The true flag puts "--windows" first, and a lists
// folder adds "--lists" and its path before the folder.
TEST(RunnerChannel, ArgumentsCarryTheSwitchArgumentsAndANullAddress) {
    const std::filesystem::path folder = "/opt/korvane/";
    EXPECT_EQ(RunnerArguments(folder, {"a.so", UseEntry::TurnWorldOff, true, ""}, false),
              (std::vector<std::string>{"/opt/korvane/", "a.so", "TurnWorldOff", "1", ""}));
    EXPECT_EQ(RunnerArguments(folder, {"a.so", UseEntry::TurnWorldOn, false, std::nullopt}, true),
              (std::vector<std::string>{"--windows", "/opt/korvane/", "a.so", "TurnWorldOn", "0"}));
    EXPECT_EQ(RunnerArguments(folder, {"a.so", UseEntry::Describe, true, "10.0.0.1"}, false),
              (std::vector<std::string>{"/opt/korvane/", "a.so", "Describe"}));
    EXPECT_EQ(RunnerArguments(folder, {"a.so", UseEntry::TurnWorldOn, false, std::nullopt}, true,
                              "/var/lib/korvane/Lists/"),
              (std::vector<std::string>{"--windows", "--lists", "/var/lib/korvane/Lists/",
                                        "/opt/korvane/", "a.so", "TurnWorldOn", "0"}));
}

}  // namespace
}  // namespace korvane::plugins
