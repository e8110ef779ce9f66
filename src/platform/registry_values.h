#pragma once
// The values of one registry key, by name, matched case-insensitively (ASCII). Names and texts
// lie in one buffer, found through an open-addressing index: a key with a million values (the
// persistent routes of a large wall) takes some 70 bytes a value instead of a tree node, two
// strings and a variant each. Values are visited in the order of their folded names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace korvane::platform {

class RegistryValues {
  public:
    // One value as stored; the views point into the table and live until its next change.
    struct Entry {
        std::string_view name;  // as first written
        bool dword;
        std::string_view text;  // REG_SZ
        std::uint32_t number;   // REG_DWORD

        RegistryValue Value() const {
            return dword ? RegistryValue(number) : RegistryValue(std::string(text));
        }
    };

    bool Empty() const { return live_ == 0; }
    std::size_t Size() const { return live_; }
    std::optional<Entry> Find(std::string_view name) const;
    // True when the table changed: a new name, or another value for a name held.
    bool Write(std::string_view name, const RegistryValue& value);
    bool Write(std::string_view name, bool dword, std::string_view text, std::uint32_t number);
    bool Erase(std::string_view name);

    // Every value, by folded name.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        Arrange();
        for (std::size_t i = 0; i < slots_.size(); ++i) visit(EntryAt(i));
    }

  private:
    enum Flags : std::uint8_t { kDword = 1, kSpelled = 2, kDead = 4 };
    // Arena at `at`: the folded name, then the name as written when it differs, then the text.
    struct Slot {
        std::uint64_t at;
        std::uint32_t nameSize;
        std::uint32_t data;  // the text's size, or the dword
        std::uint32_t hash;
        std::uint8_t flags;
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    Entry EntryAt(std::size_t slot) const;
    std::string_view FoldedName(const Slot& slot) const {
        return std::string_view(arena_).substr(slot.at, slot.nameSize);
    }
    // The position in index_ of the name's slot, or of the free place where it would go.
    std::size_t Probe(std::string_view name, std::uint32_t hash) const;
    void Append(Slot& slot, std::string_view name, bool dword, std::string_view text,
                std::uint32_t number);
    static std::size_t Bytes(const Slot& slot);
    void Rehash(std::size_t capacity) const;
    // Sorts the slots by folded name, drops dead ones and compacts the arena when half of it
    // is dead; the index is rebuilt.
    void Arrange() const;

    // Ordering is a representation detail: visiting in order may rearrange.
    mutable std::string arena_;
    mutable std::vector<Slot> slots_;
    mutable std::vector<std::uint32_t> index_;  // slot numbers; kEmpty for a free place
    mutable std::size_t sorted_ = 0;            // slots_ before this are in order and alive
    std::size_t live_ = 0;
    mutable std::size_t dead_ = 0;
    mutable std::size_t deadBytes_ = 0;
};

}  // namespace korvane::platform
