// XSETTINGS property bytes as a settings daemon writes them, in both byte orders.
#include <gtest/gtest.h>

#include <string>

#include "platform/xsettings.h"

namespace korvane::platform {
namespace {

// Builds the bytes of an XSETTINGS property in either byte order. The header is a byte-order byte,
// three zero bytes, a serial and a setting count. Each setting is a type byte, a zero byte, a
// 2-byte name length, the name padded to four bytes, a last-change serial and then its value. The
// methods chain, so each call appends one setting.
class Property {
  public:
    explicit Property(bool msbFirst) : msbFirst_(msbFirst) {
        // 1 marks multi-byte numbers as most significant byte first, and 0 as least significant
        // first.
        bytes_ += static_cast<char>(msbFirst ? 1 : 0);
        bytes_ += std::string(3, '\0');
        Card(4, 7);  // serial
        Card(4, 0);  // the count, set by each setting
    }
    Property& Integer(const std::string& name, std::int32_t value) {
        Head(0, name);
        Card(4, static_cast<std::uint32_t>(value));
        return Counted();
    }
    Property& Text(const std::string& name, const std::string& value) {
        Head(1, name);
        Card(4, static_cast<std::uint32_t>(value.size()));
        bytes_ += value;
        Pad(value.size());
        return Counted();
    }
    Property& Color(const std::string& name) {
        Head(2, name);
        // Eight opaque value bytes; the search has to step over them by their type's fixed size.
        bytes_ += std::string(8, '\x40');
        return Counted();
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string Encoded(int size, std::uint32_t value) const {
        std::string bytes;
        for (int i = 0; i < size; ++i) {
            // With size 4 and value 650 (0x28A), least-significant-first gives 8A 02 00 00 and
            // most-significant-first gives 00 00 02 8A.
            const int shift = 8 * (msbFirst_ ? size - 1 - i : i);
            bytes += static_cast<char>((value >> shift) & 0xFF);
        }
        return bytes;
    }
    void Card(int size, std::uint32_t value) { bytes_ += Encoded(size, value); }
    // Pads to a multiple of four: "Net/ThemeName" has 13 bytes and gets 3 zeros; a length of 8
    // gets none, since (4 - 0) % 4 is 0.
    void Pad(std::size_t length) { bytes_ += std::string((4 - length % 4) % 4, '\0'); }
    void Head(std::uint8_t type, const std::string& name) {
        bytes_ += static_cast<char>(type);
        bytes_ += '\0';
        Card(2, static_cast<std::uint32_t>(name.size()));
        bytes_ += name;
        Pad(name.size());
        Card(4, 3);  // last-change serial
    }
    Property& Counted() {
        // The count sits at offset 8, after the byte-order byte, three pad bytes and the 4-byte
        // serial. It is rewritten after each setting so that Bytes() is complete at any point.
        bytes_.replace(8, 4, Encoded(4, ++count_));
        return *this;
    }

    bool msbFirst_;
    std::string bytes_;
    std::uint32_t count_ = 0;
};

TEST(XSettingsTest, FindsTheIntegerAmongOtherSettingsInEitherByteOrder) {
    for (const bool msbFirst : {false, true}) {
        SCOPED_TRACE(msbFirst);
        Property property(msbFirst);
        property.Text("Net/ThemeName", "Greybird")
            .Color("Gtk/Color")
            .Integer("Net/DndDragThreshold", 8)
            .Integer("Net/DoubleClickTime", 650)
            .Integer("Net/DoubleClickDistance", 5);
        EXPECT_EQ(XSettingsInteger(property.Bytes(), "Net/DoubleClickTime"), 650);
        EXPECT_EQ(XSettingsInteger(property.Bytes(), "Net/DndDragThreshold"), 8);
        EXPECT_EQ(XSettingsInteger(property.Bytes(), "Net/DoubleClickDistance"), 5);
        // Absent names, a text setting and a name that is only a prefix of a stored one
        // ("Net/DoubleClick") all give nothing.
        EXPECT_EQ(XSettingsInteger(property.Bytes(), "Net/CursorBlinkTime"), std::nullopt);
        EXPECT_EQ(XSettingsInteger(property.Bytes(), "Net/ThemeName"), std::nullopt);  // text
        EXPECT_EQ(XSettingsInteger(property.Bytes(), "Net/DoubleClick"), std::nullopt);
    }
}

TEST(XSettingsTest, BytesCutShortAnywhereGiveNothing) {
    Property property(false);
    property.Text("Net/ThemeName", "Adwaita").Integer("Net/DoubleClickTime", 400);
    const std::string& whole = property.Bytes();
    ASSERT_EQ(XSettingsInteger(whole, "Net/DoubleClickTime"), 400);
    // Every proper prefix, from empty up to one byte short of whole, must give nullopt rather than
    // read past the end.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_EQ(XSettingsInteger(whole.substr(0, length), "Net/DoubleClickTime"), std::nullopt)
            << length << " bytes";
    }
}

TEST(XSettingsTest, AnUnknownTypeEndsTheSearch) {
    Property property(false);
    property.Integer("Net/DoubleClickTime", 400);
    std::string bytes = property.Bytes();
    // Offset 12 is the first setting's type byte, just after the 12-byte header; 9 is none of the
    // three types built here.
    bytes[12] = 9;  // the setting's type
    EXPECT_EQ(XSettingsInteger(bytes, "Net/DoubleClickTime"), std::nullopt);
}

}  // namespace
}  // namespace korvane::platform
