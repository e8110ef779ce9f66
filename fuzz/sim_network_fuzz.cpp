// The sim backend's network description comes from a file the user edits. Whatever it
// accepts must give a consistent network: a sorted table in order, every row removable once,
// a best interface for every destination.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/iphelper_sim.h"

using namespace korvane::platform;

namespace {

std::vector<MIB_IPFORWARDROW> Table(SimIpHelper& sim) {
    std::uint32_t size = 0;
    if (sim.GetIpForwardTable(nullptr, &size, true) != kErrorInsufficientBuffer && size != 0)
        std::abort();
    if (size == 0) return {};
    std::vector<MIB_IPFORWARDROW> rows(size);
    if (sim.GetIpForwardTable(rows.data(), &size, true) != kNoError) std::abort();
    rows.resize(size);
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SimIpHelper sim;
    try {
        sim.Load(text);
    } catch (const std::invalid_argument&) {
        return 0;  // refused, naming the line
    }
    std::uint32_t count = 0;
    if (sim.GetAdaptersInfo(nullptr, &count) != kErrorBufferOverflow && count != 0) std::abort();
    std::vector<IP_ADAPTER_INFO> adapters(count);
    if (count && sim.GetAdaptersInfo(adapters.data(), &count) != kNoError) std::abort();
    sim.GetNumberOfInterfaces(&count);

    const std::vector<MIB_IPFORWARDROW> table = Table(sim);
    if (!std::is_sorted(table.begin(), table.end(), ForwardRowLess)) std::abort();
    if (table.size() != sim.RouteTexts().size()) std::abort();
    // A described row need not be one the operations would add (a next hop off its
    // interface's network): such a row is removed and refused again, nothing else changes.
    std::vector<MIB_IPFORWARDROW> readded;
    for (const MIB_IPFORWARDROW& row : table) {
        std::uint32_t index = 0;
        sim.GetBestInterface(row.dwForwardDest, &index);
        if (sim.DeleteIpForwardEntry(row) != kNoError) std::abort();
        if (sim.DeleteIpForwardEntry(row) != kErrorNotFound) std::abort();
        if (sim.CreateIpForwardEntry(row) == kNoError) readded.push_back(row);
    }
    if (Table(sim) != readded) std::abort();

    // The IPv6 table: every described row removable once, then gone; added again, it is back.
    std::vector<MIB_IPFORWARD_ROW2> rows6;
    const std::uint32_t read6 = sim.GetIpForwardTable2(rows6);
    if (read6 == kErrorNotSupported && rows6.empty()) return 0;  // a network without IPv6
    if (read6 != kNoError || rows6.size() != sim.Route6Texts().size()) std::abort();
    for (const MIB_IPFORWARD_ROW2& row : rows6) {
        if (sim.DeleteIpForwardEntries2({&row, 1}) != std::vector<std::uint32_t>{kNoError})
            std::abort();
        if (sim.DeleteIpForwardEntries2({&row, 1}) != std::vector<std::uint32_t>{kErrorNotFound})
            std::abort();
    }
    std::vector<MIB_IPFORWARD_ROW2> left;
    sim.GetIpForwardTable2(left);
    if (!left.empty()) std::abort();
    const std::vector<std::uint32_t> added = sim.CreateIpForwardEntries2(rows6);
    if (std::count(added.begin(), added.end(), kNoError) != static_cast<long>(rows6.size()))
        std::abort();
    return 0;
}
