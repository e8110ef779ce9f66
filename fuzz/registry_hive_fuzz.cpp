// Whatever the hive parser accepts, it writes so that reading and writing again gives the same
// file: a value that does not survive two saves is lost or changed on disk.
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
            std::fprintf(stderr, "written:\n%s\nread back and written again:\n%s\n",
                         written.c_str(), again.c_str());
            std::abort();
        }
    } catch (const RegistryError& error) {
        std::fprintf(stderr, "the written file does not read: %s\n%s\n", error.what(),
                     written.c_str());
        std::abort();
    }
    return 0;
}
