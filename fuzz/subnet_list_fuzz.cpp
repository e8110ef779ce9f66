// The subnet list is parsed from a downloaded text at once and from a file's lines one by one;
// both must give the same list, and the list file written from the lines must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lists/subnet_list.h"

using korvane::lists::JoinLinesCrLf;
using korvane::lists::SplitLines;
using korvane::lists::SubnetList;

namespace {

bool SameEntries(const SubnetList& a, const SubnetList& b) {
    return a.SubnetAddresses() == b.SubnetAddresses() && a.SubnetMasks() == b.SubnetMasks() &&
           a.AddressValues() == b.AddressValues() && a.MaskValues() == b.MaskValues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SubnetList fromText, fromLines, fromFile;
    const bool textAccepted = fromText.ParseSubnetListText(text);
    const auto lines = SplitLines(text);
    const bool linesAccepted = fromLines.ParseSubnetList(lines);
    if (textAccepted != linesAccepted || !SameEntries(fromText, fromLines)) std::abort();
    if (fromText.SubnetAddresses().size() != fromText.SubnetMasks().size()) std::abort();

    const bool fileAccepted = fromFile.ParseSubnetListText(JoinLinesCrLf(lines));
    if (fileAccepted != textAccepted || !SameEntries(fromFile, fromText)) std::abort();
    return 0;
}
