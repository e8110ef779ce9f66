/*
 * Splits list texts into lines, writes lines back as CR LF file bytes, and parses lines into
 * SubnetList entries: an IPv4 address with a host-order mask, or an IPv6 prefix. A parse fills the
 * spare Entries and swaps it with the current ones only when at least one entry came out, so a
 * text with no entries leaves the previous list as it was. LoadSubnetList stats the file, reads it
 * whole, parses the text and only then records the file's modification time. The count and
 * last-update captions are formatted here, the latter with the locale's date and time separators.
 */
#include "lists/subnet_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/ipv4.h"
#include "platform/atomic_file.h"
#include "platform/locale_time.h"

namespace korvane::lists {
namespace {

// Seconds and nanoseconds are summed first, then cast to TimePoint's unit, truncating if that unit
// is coarser than nanoseconds.
platform::TimePoint ToTimePoint(const timespec& time) {
    return platform::TimePoint(std::chrono::duration_cast<platform::TimePoint::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

std::tm LocalTime(platform::TimePoint when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    // Zero-initialised, so a failed localtime_r returns all-zero fields instead of indeterminate
    // ones.
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Calls visit(line) for each line of a list text: CR LF, a lone CR and a lone LF each end
// a line; a NUL ends the text; a last line without its line end counts.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    // Everything from the first NUL on is dropped; with no NUL, find gives npos and substr keeps
    // the whole text.
    text = text.substr(0, text.find('\0'));
    const char* const end = text.data() + text.size();
    const char* start = text.data();
    for (const char* p = start; p != end; ++p) {
        if (*p != '\r' && *p != '\n') continue;
        visit(std::string_view(start, static_cast<std::size_t>(p - start)));
        // A CR directly followed by LF is one line end, so "a\r\nb" visits "a" then "b", while
        // "a\n\nb" visits "a", "" and "b": empty lines are passed on.
        if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
        start = p + 1;
    }
    // A text that ends with a line end adds no empty last line here.
    if (start != end) visit(std::string_view(start, static_cast<std::size_t>(end - start)));
}

// Enough room for the lines of a CR LF or LF text: growing vectors of millions of entries
// costs more than this extra scan.
std::size_t ExpectedLineCount(std::string_view text) {
    // Counts only LFs, so "a\r\nb" gives 2 but a CR-only text gives 1; the result is a reservation
    // hint, not an exact count.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    lines.reserve(ExpectedLineCount(text));
    ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    // Each line takes its own size plus 2 bytes for CR LF, so the reservation is exact; an empty
    // vector gives an empty string.
    for (const std::string& line : lines) size += line.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

std::string ListFileBytes(std::string_view text) {
    std::string bytes;
    // An LF line end grows by one byte when rewritten as CR LF, and a last line without a line end
    // grows by two, hence one extra byte per LF plus 2.
    bytes.reserve(text.size() + ExpectedLineCount(text) + 2);
    ForEachLine(text, [&](std::string_view line) {
        bytes.append(line);
        bytes += "\r\n";
    });
    return bytes;
}

template <typename ForEachEntryLine>
bool SubnetList::Parse(std::size_t expectedLines, ForEachEntryLine&& forEachLine) {
    // next aliases spare_, and clear keeps its capacity, so refilling reuses the memory of the
    // list before the current one.
    Entries& next = spare_;
    next.addressValues.clear();
    next.maskValues.clear();
    next.ipv6.clear();
    // Only the IPv4 vectors are reserved; IPv6 entries grow on demand.
    next.addressValues.reserve(expectedLines);
    next.maskValues.reserve(expectedLines);

    forEachLine([&](std::string_view line) {
        std::uint32_t address;
        std::uint8_t prefix;
        if (line.empty()) return;
        // IPv4 is tried first. A line with a colon is tried as IPv6 only when the IPv4 parse
        // fails, and any other line, blank-only ones included, is skipped silently.
        if (net::ParseAddressSpecValue(line, address, prefix)) {
            next.addressValues.push_back(address);
            // Stored in host order; prefix 24 becomes 0xFFFFFF00.
            next.maskValues.push_back(net::PrefixToMaskHostOrder(prefix));
        } else if (line.find(':') != std::string_view::npos) {
            if (const std::optional<net::Prefix6> entry = net::ParsePrefix6(line))
                next.ipv6.push_back(*entry);
        }
    });
    // On failure current_ is untouched and spare_ is left cleared, which the next parse clears
    // again anyway.
    if (next.addressValues.empty() && next.ipv6.empty()) return false;
    // After the swap spare_ holds the storage of the list just replaced.
    std::swap(current_, spare_);
    return true;
}

std::vector<std::string> SubnetList::SubnetAddresses() const {
    std::vector<std::string> texts;
    // Count() includes IPv6 entries, though only the IPv4 ones are formatted here.
    texts.reserve(Count());
    for (std::uint32_t address : current_.addressValues)
        texts.push_back(net::HostOrderToText(address));
    return texts;
}

std::vector<std::string> SubnetList::SubnetMasks() const {
    std::vector<std::string> texts;
    texts.reserve(Count());
    for (std::uint32_t mask : current_.maskValues)
        texts.push_back(net::MaskTextOfPrefix(static_cast<std::uint8_t>(std::popcount(mask))));
    return texts;
}

bool SubnetList::ParseSubnetList(const std::vector<std::string>& lines) {
    return Parse(lines.size(), [&](auto&& visit) {
        for (const std::string& line : lines) visit(line);
    });
}

bool SubnetList::ParseSubnetListText(std::string_view text) {
    return Parse(ExpectedLineCount(text), [&](auto&& visit) { ForEachLine(text, visit); });
}

bool SubnetList::LoadSubnetList(const std::filesystem::path& listFile) {
    struct stat st {};
    // Stat runs before the read so that a missing file yields false instead of an exception. Its
    // modification time is kept for use after a successful parse.
    if (stat(listFile.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        throw platform::FileError("Cannot read \"" + listFile.string() +
                                  "\": " + std::strerror(errno));
    }
    if (!ParseSubnetListText(platform::ReadWholeFile(listFile))) return false;
    // The time is set only when the parse accepted the text. It is taken from the stat done before
    // reading.
    lastUpdate_ = ToTimePoint(st.st_mtim);
    return true;
}

void WriteListFile(const std::filesystem::path& listFile, const std::vector<std::string>& lines) {
    platform::WriteFileAtomically(listFile, JoinLinesCrLf(lines));
}

std::string SubnetsCountCaption(std::size_t count) { return std::to_string(count); }

std::string LastUpdatedCaption(const std::optional<platform::TimePoint>& lastUpdate,
                               platform::TimePoint now) {
    return LastUpdatedCaption(lastUpdate, now, platform::TimeConventionsOfLocale());
}

std::string LastUpdatedCaption(const std::optional<platform::TimePoint>& lastUpdate,
                               platform::TimePoint now,
                               const platform::TimeConventions& conventions) {
    // An absent time gives a fixed text regardless of now.
    if (!lastUpdate) return "не было";
    const std::tm when = LocalTime(*lastUpdate);
    const std::tm today = LocalTime(now);
    const char d = conventions.dateSeparator;
    const char t = conventions.timeSeparator;
    char buffer[64];
    // Both times are in local time, and the same year and day of year means the same calendar day.
    // So a time from just before midnight yesterday shows its full date.
    if (when.tm_year == today.tm_year && when.tm_yday == today.tm_yday)
        std::snprintf(buffer, sizeof buffer, "%02d%c%02d", when.tm_hour, t, when.tm_min);
    else
        std::snprintf(buffer, sizeof buffer, "%d%c%02d%c%04d, %02d%c%02d", when.tm_mday, d,
                      when.tm_mon + 1, d, when.tm_year + 1900, when.tm_hour, t, when.tm_min);
    return buffer;
}

}  // namespace korvane::lists
