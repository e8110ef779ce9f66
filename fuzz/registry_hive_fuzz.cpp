// Whatever the hive parser accepts, it writes so that reading and writing again gives the same
// file: a value that does not survive two saves is lost or changed on disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_hive.h"

using korvane::platform::HiveContent;
using korvane::platform::RegistryError;

namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HiveContent read;
    try {
        read = HiveContent::Parse(text, kRoot, "fuzz.reg");
    } catch (const RegistryError&) {
        return 0;  // refused with a message: fine
    }
    const std::string written = read.Serialize(kRoot);
    try {
        const std::string again =
            HiveContent::Parse(written, kRoot, "written.reg").Serialize(kRoot);
        if (again != written) {
            const auto [w, a] =
                std::mismatch(written.begin(), written.end(), again.begin(), again.end());
            const auto at = static_cast<std::size_t>(w - written.begin());
            std::fprintf(stderr, "written again differs at byte %zu of %zu:\n", at, written.size());
            std::fwrite(written.data(), 1, written.size(), stderr);
            std::fputs("\n---- read back and written again:\n", stderr);
            std::fwrite(again.data(), 1, again.size(), stderr);
            std::abort();
        }
    } catch (const RegistryError& error) {
        std::fprintf(stderr, "the written file does not read: %s\n%s\n", error.what(),
                     written.c_str());
        std::abort();
    }
    return 0;
}
