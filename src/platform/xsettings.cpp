/*
 * Finds one integer setting in the raw bytes of an XSETTINGS property. Reader walks the bytes with
 * a cursor, and every read checks the remaining length first, so short input gives nullopt instead
 * of reading past the end. XSettingsInteger reads the header and then skips setting by setting.
 * Each setting's size is known only from its type, so it stops at the first match or at the first
 * type it cannot measure.
 */
#include "platform/xsettings.h"

#include <cstddef>

namespace korvane::platform {

namespace {

enum SettingType : std::uint8_t { kInteger = 0, kString = 1, kColor = 2 };

// Reads the property front to back in the byte order its first byte names.
class Reader {
  public:
    Reader(std::string_view bytes, bool mostSignificantFirst)
        : bytes_(bytes), msbFirst_(mostSignificantFirst) {}

    bool Skip(std::size_t count) {
        // The test compares the remaining length instead of computing at_ + count. at_ never
        // passes size, so the subtraction cannot wrap.
        if (bytes_.size() - at_ < count) return false;
        at_ += count;
        return true;
    }
    std::optional<std::uint32_t> Card(std::size_t size) {
        if (bytes_.size() - at_ < size) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte =
                static_cast<std::uint8_t>(bytes_[at_ + (msbFirst_ ? i : size - 1 - i)]);
            value = (value << 8) | byte;
        }
        at_ += size;
        return value;
    }
    std::optional<std::string_view> Text(std::size_t length) {
        if (bytes_.size() - at_ < length) return std::nullopt;
        const std::string_view text = bytes_.substr(at_, length);
        at_ += length;
        return text;
    }

  private:
    std::string_view bytes_;
    bool msbFirst_;
    std::size_t at_ = 0;
};

// Rounds a length up to a multiple of four: 5 gives 3, 8 gives 0, and 0 gives 0.
std::size_t Padding(std::size_t length) { return (4 - length % 4) % 4; }

}  // namespace

std::optional<std::int32_t> XSettingsInteger(std::string_view property, std::string_view name) {
    if (property.empty()) return std::nullopt;
    // A nonzero first byte means most significant byte first, and zero means least significant
    // first.
    Reader reader(property, property[0] != 0);
    // The first Skip covers the byte-order byte and its three unused bytes. The second covers the
    // serial.
    if (!reader.Skip(4) || !reader.Skip(4)) return std::nullopt;  // byte order, serial
    const std::optional<std::uint32_t> count = reader.Card(4);
    if (!count) return std::nullopt;
    // count comes from the bytes themselves, but each pass consumes input, so a large count with
    // short data still ends at nullopt.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> type = reader.Card(1);
        if (!type || !reader.Skip(1)) return std::nullopt;
        const std::optional<std::uint32_t> nameLength = reader.Card(2);
        if (!nameLength) return std::nullopt;
        const std::optional<std::string_view> settingName = reader.Text(*nameLength);
        if (!settingName || !reader.Skip(Padding(*nameLength)) || !reader.Skip(4)) {
            return std::nullopt;  // the last-change serial follows the name
        }
        switch (*type) {
            case kInteger: {
                const std::optional<std::uint32_t> value = reader.Card(4);
                if (!value) return std::nullopt;
                // The CARD32 is reinterpreted as signed, so 0xFFFFFFFF gives -1.
                if (*settingName == name) return static_cast<std::int32_t>(*value);
                break;
            }
            case kString: {
                const std::optional<std::uint32_t> length = reader.Card(4);
                if (!length || !reader.Skip(*length) || !reader.Skip(Padding(*length)))
                    return std::nullopt;
                break;
            }
            case kColor:
                if (!reader.Skip(8)) return std::nullopt;
                break;
            default:
                return std::nullopt;  // a type nobody knows: its size neither
        }
        // A match on a string or color setting ends the search. A later integer with the same name
        // is never reached.
        if (*settingName == name) return std::nullopt;  // there, but not an integer
    }
    // All count settings were read and none had the name.
    return std::nullopt;
}

}  // namespace korvane::platform
