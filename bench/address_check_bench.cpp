// ClassifyAddress against a 100,000-subnet list, side by side with the same check done on the
// list's texts (each address and mask converted on every check). The address matches no subnet,
// so both scan the whole list.
#include <benchmark/benchmark.h>

#include <random>

#include "lists/address_check.h"
#include "lists/host_names.h"
#include "net/ipv4.h"

namespace {

using namespace korvane;

constexpr int kSubnets = 100'000;
const char* const kCheckedUrl = "http://user@250.1.2.3:8080/index.html";

// The list is built and parsed once, on first use, and shared by both benchmarks. Building it is
// not part of any timed loop.
const lists::SubnetList& HundredThousandSubnets() {
    static const lists::SubnetList list = [] {
        // A fixed seed gives the same 100,000 subnets on every run, so the figures stay
        // comparable.
        std::mt19937 random(20261211);
        std::vector<std::string> lines;
        lines.reserve(kSubnets);
        for (int i = 0; i < kSubnets; ++i) {
            // First octet 1..200, two random octets, then .0 and a prefix length of 16..30.
            lines.push_back(std::to_string(1 + random() % 200) + "." +
                            std::to_string(random() % 256) + "." + std::to_string(random() % 256) +
                            ".0/" + std::to_string(16 + random() % 15));
        }
        lists::SubnetList subnets;
        subnets.ParseSubnetList(lines);
        return subnets;
    }();
    return list;
}

// The peer: the first-match rule applied to the address and mask texts on every check.
struct ListTexts {
    // Parallel vectors: addresses[i] goes with masks[i].
    std::vector<std::string> addresses, masks;
};

// Parses the checked address once, then re-parses each subnet's address and mask text on every
// iteration. It returns at the first subnet whose masked address equals the masked value.
bool InExchangeByTexts(const ListTexts& texts, const std::string& address) {
    const net::AddressValue value = net::TextToAddress(address);
    for (std::size_t i = 0; i < texts.addresses.size(); ++i) {
        const net::AddressValue mask = net::TextToAddress(texts.masks[i]);
        if ((value & mask) == (net::TextToAddress(texts.addresses[i]) & mask)) {
            return true;
        }
    }
    return false;
}

void BM_ClassifyAddress(benchmark::State& state) {
    const lists::SubnetList& subnets = HundredThousandSubnets();
    platform::FakeResolver resolver;
    for (auto _ : state) {
        // Clears the resolver's record of asked names each iteration, so it does not grow across
        // iterations.
        resolver.asked.clear();
        const lists::AddressCheck check = lists::ClassifyAddress(kCheckedUrl, subnets, resolver);
        if (check.category != lists::AddressCategory::Foreign) state.SkipWithError("not foreign");
        benchmark::DoNotOptimize(check);
    }
    state.counters["subnets"] = static_cast<double>(subnets.Count());
}
BENCHMARK(BM_ClassifyAddress)->Unit(benchmark::kMicrosecond);

void BM_CheckByTextsPerCheck(benchmark::State& state) {
    const lists::SubnetList& subnets = HundredThousandSubnets();
    // The texts are taken once, outside the timed loop, so only their per-check conversion is
    // measured.
    const ListTexts texts{subnets.SubnetAddresses(), subnets.SubnetMasks()};
    platform::FakeResolver resolver;
    for (auto _ : state) {
        resolver.asked.clear();
        // Starts from the URL with its scheme and user part already removed.
        const std::string host = lists::HostFromURL("250.1.2.3:8080/index.html");
        const lists::ResolvedHost resolved = lists::ResolveHost(resolver, host);
        const bool inExchange = InExchangeByTexts(texts, resolved.address);
        if (inExchange) state.SkipWithError("matched");
        benchmark::DoNotOptimize(inExchange);
    }
    state.counters["subnets"] = static_cast<double>(subnets.Count());
}
BENCHMARK(BM_CheckByTextsPerCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
