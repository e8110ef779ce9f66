/*
 * Stores one key's values. Each value's folded name, its first spelling when that differs, and its
 * text lie together in one growing arena string; slots_ holds each value's offset, sizes, flags
 * and a 32-bit hash of the folded name. index_ is an open-addressing table of slot numbers with
 * linear probing, kept at most half full, serving Find, Write and Erase. Overwrites and erases
 * leave dead bytes and dead slots behind; Arrange drops dead slots, restores the NameLess order of
 * folded names, compacts the arena once more than half of it is dead, and rebuilds the index.
 */
#include "platform/registry_values.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvane::platform {
namespace {

// Eight bytes at once with the ASCII capitals made small, as FoldNameChar does byte by byte.
std::uint64_t FoldedWord(const char* bytes, std::size_t size) {
    // A shorter tail is zero-padded. Per byte, low drops the top bit so the sums cannot carry into
    // the next byte; adding 0x3F sets bit 7 when low is at least A, adding 0x25 sets it when low
    // is above Z, and ~word drops bytes with their own top bit set. Example: Q (0x51) gives 0x90
    // and 0x76, so capitals holds 0x80, shifted to 0x20 and ORed in: 0x71, q.
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, size);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t low = word & (0x7F * kOnes);
    const std::uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
    const std::uint64_t aboveZ = low + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t capitals = atLeastA & ~aboveZ & ~word & (0x80 * kOnes);
    return word | (capitals >> 2);
}

}  // namespace

std::uint64_t FoldedNameHash(std::string_view name) {
    // The length in the seed keeps a name apart from itself with NUL bytes appended, whose
    // zero-padded tail would otherwise hash alike; folding each word makes names differing only in
    // ASCII case hash alike.
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8)
        hash = (std::rotl(hash, 23) ^ FoldedWord(name.data() + i, 8)) * 0xff51afd7ed558ccdull;
    if (i < name.size())
        hash = (std::rotl(hash, 23) ^ FoldedWord(name.data() + i, name.size() - i)) *
               0xff51afd7ed558ccdull;
    hash ^= hash >> 32;
    return hash * 0x9E3779B97F4A7C15ull;
}

namespace {

std::uint32_t FoldedHash(std::string_view name) {
    // Keeps the high half; Probe takes its low bits as the name's home position.
    return static_cast<std::uint32_t>(FoldedNameHash(name) >> 32);
}

// The order of std::string's comparison, eight bytes at a time.
bool NameLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x == y) continue;
        // The swap makes the first byte most significant, so comparing the words as integers
        // matches comparing the bytes as unsigned chars.
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        return x < y;
    }
    for (; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

// Only name is folded here; slots store their names folded already.
bool EqualsFolded(std::string_view folded, std::string_view name) {
    if (folded.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (folded[i] != FoldNameChar(name[i])) return false;
    return true;
}

// Grows by half, not double: the arena of a million values is tens of megabytes.
template <typename Buffer>
void MakeRoom(Buffer& buffer, std::size_t more) {
    // Example: 100 bytes held and 10 more needed beyond the capacity reserves 150.
    const std::size_t needed = buffer.size() + more;
    if (needed > buffer.capacity())
        buffer.reserve(std::max(needed, buffer.size() + buffer.size() / 2));
}

}  // namespace

std::size_t RegistryValues::Bytes(const Slot& slot) {
    // The arena holds a value as its folded name, then its first spelling when that has capitals,
    // then a string's text; a dword keeps its number in data and takes no text bytes. Example:
    // Path with text C:\x is stored as pathPathC:\x, 12 bytes.
    return slot.nameSize * ((slot.flags & kSpelled) ? 2u : 1u) +
           ((slot.flags & kDword) ? 0u : slot.data);
}

RegistryValues::Entry RegistryValues::EntryAt(std::size_t i) const {
    const Slot& slot = slots_[i];
    const std::string_view arena(arena_);
    Entry entry{};
    entry.name =
        arena.substr(slot.at + ((slot.flags & kSpelled) ? slot.nameSize : 0), slot.nameSize);
    entry.dword = (slot.flags & kDword) != 0;
    if (entry.dword)
        entry.number = slot.data;
    else
        entry.text = arena.substr(slot.at + Bytes(slot) - slot.data, slot.data);
    return entry;
}

std::size_t RegistryValues::Probe(std::string_view name, std::uint32_t hash) const {
    // Returns the position holding the name, or the first empty position of its probe run, where
    // Write inserts. The mask works because the table size is always a power of two, and the loop
    // ends because Write keeps the table at most half full.
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t i = index_[at];
        if (i == kEmpty) return at;
        const Slot& slot = slots_[i];
        if (slot.hash == hash && EqualsFolded(FoldedName(slot), name)) return at;
    }
}

std::optional<RegistryValues::Entry> RegistryValues::Find(std::string_view name) const {
    if (index_.empty()) return std::nullopt;
    const std::uint32_t i = index_[Probe(name, FoldedHash(name))];
    if (i == kEmpty) return std::nullopt;
    return EntryAt(i);
}

void RegistryValues::Append(Slot& slot, std::string_view name, bool dword, std::string_view text,
                            std::uint32_t number) {
    bool spelled = false;
    // A name without capitals stores a single copy.
    for (char c : name) spelled = spelled || FoldNameChar(c) != c;
    MakeRoom(arena_, name.size() * (spelled ? 2 : 1) + (dword ? 0 : text.size()));
    slot.at = arena_.size();
    arena_.resize(slot.at + name.size());
    char* folded = arena_.data() + slot.at;
    for (std::size_t i = 0; i < name.size(); ++i) folded[i] = FoldNameChar(name[i]);
    if (spelled) arena_.append(name);
    if (!dword) arena_.append(text);
    slot.nameSize = static_cast<std::uint32_t>(name.size());
    slot.data = dword ? number : static_cast<std::uint32_t>(text.size());
    slot.flags = static_cast<std::uint8_t>((dword ? kDword : 0) | (spelled ? kSpelled : 0));
}

bool RegistryValues::Write(std::string_view name, const RegistryValue& value) {
    if (const auto* number = std::get_if<std::uint32_t>(&value))
        return Write(name, true, {}, *number);
    return Write(name, false, std::get<std::string>(value), 0);
}

bool RegistryValues::Write(std::string_view name, bool dword, std::string_view text,
                           std::uint32_t number) {
    if (text.size() > 0xFFFFFFFFu || name.size() > 0xFFFFFFFFu)
        throw RegistryError("A registry value name or text is too long");
    // Grows before inserting so one more live value still leaves half the table empty; an empty
    // index starts at 16. Example: 8 live in 16 gives 18 > 16, so the table doubles to 32.
    if ((live_ + 1) * 2 > index_.size()) Rehash(std::max<std::size_t>(16, index_.size() * 2));
    const std::uint32_t hash = FoldedHash(name);
    const std::size_t at = Probe(name, hash);
    if (const std::uint32_t i = index_[at]; i != kEmpty) {
        const Entry old = EntryAt(i);
        if (old.dword == dword && (dword ? old.number == number : old.text == text)) return false;
        // Written anew at the arena's end, under the name as first written.
        const std::string shown(old.name);
        // The old bytes stay in the arena as dead bytes until Arrange compacts it.
        deadBytes_ += Bytes(slots_[i]);
        Append(slots_[i], shown, dword, text, number);
        return true;
    }
    // Slot numbers must stay below kEmpty, the index's empty marker.
    if (slots_.size() >= kEmpty) throw RegistryError("Too many values in one registry key");
    Slot slot{};
    Append(slot, name, dword, text, number);
    slot.hash = hash;
    // Names that come in order (a file being read) keep the table ordered.
    if (sorted_ == slots_.size() &&
        (slots_.empty() || NameLess(FoldedName(slots_.back()), FoldedName(slot))))
        ++sorted_;
    MakeRoom(slots_, 1);
    slots_.push_back(slot);
    index_[at] = static_cast<std::uint32_t>(slots_.size() - 1);
    ++live_;
    return true;
}

bool RegistryValues::Erase(std::string_view name) {
    if (index_.empty()) return false;
    std::size_t hole = Probe(name, FoldedHash(name));
    const std::uint32_t i = index_[hole];
    if (i == kEmpty) return false;
    Slot& slot = slots_[i];
    // The slot stays in slots_, marked dead, until Arrange drops it; only its index entry goes.
    slot.flags |= kDead;
    deadBytes_ += Bytes(slot);
    --live_;
    ++dead_;
    // Later entries of the probe run move up into the hole unless their home lies after it.
    const std::size_t mask = index_.size() - 1;
    for (std::size_t next = (hole + 1) & mask; index_[next] != kEmpty; next = (next + 1) & mask) {
        const std::size_t home = slots_[index_[next]].hash & mask;
        // An entry stays only when its home lies cyclically in (hole, next]; otherwise it moves
        // into the hole, which moves to its old place. Example with 16 entries, hole 14 and next
        // 1: home 15 stays, home 13 moves into 14.
        const bool stays =
            hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        index_[hole] = index_[next];
        hole = next;
    }
    index_[hole] = kEmpty;
    return true;
}

void RegistryValues::Rehash(std::size_t capacity) const {
    // Inserts the live slots in slot order; capacity is a power of two for the mask.
    index_.assign(capacity, kEmpty);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].flags & kDead) continue;
        std::size_t at = slots_[i].hash & mask;
        while (index_[at] != kEmpty) at = (at + 1) & mask;
        index_[at] = static_cast<std::uint32_t>(i);
    }
}

void RegistryValues::Arrange() const {
    // Returns at once when the table is sorted and holds no dead slot. Otherwise it packs the live
    // slots in place, counting those from the sorted prefix, then sorts the rest and merges the
    // two runs.
    if (sorted_ == slots_.size() && dead_ == 0) return;
    std::size_t kept = 0;
    std::size_t keptSorted = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].flags & kDead) continue;
        if (i < sorted_) ++keptSorted;
        slots_[kept++] = slots_[i];
    }
    slots_.resize(kept);
    const auto before = [this](const Slot& a, const Slot& b) {
        return NameLess(FoldedName(a), FoldedName(b));
    };
    const auto middle = slots_.begin() + static_cast<std::ptrdiff_t>(keptSorted);
    std::sort(middle, slots_.end(), before);
    std::inplace_merge(slots_.begin(), middle, slots_.end(), before);
    sorted_ = slots_.size();
    dead_ = 0;

    // The arena is rebuilt in the new slot order only when dead bytes exceed half of it, e.g. 60
    // dead of 100.
    if (deadBytes_ * 2 > arena_.size()) {
        std::string compact;
        compact.reserve(arena_.size() - deadBytes_);
        for (Slot& slot : slots_) {
            const std::size_t at = compact.size();
            compact.append(arena_, slot.at, Bytes(slot));
            slot.at = at;
        }
        arena_ = std::move(compact);
        deadBytes_ = 0;
    }
    // Slot numbers changed, so the index is rebuilt at its current size, at least 16.
    Rehash(std::max<std::size_t>(16, index_.size()));
}

}  // namespace korvane::platform
