/*
 * Records static routes as value names under a registry key. Outside a batch, each call goes
 * straight to the registry. While a batch is open, writes and deletes are collected in one
 * RegistryBatch and applied when the outermost commit comes. Begin reads, once, whether the key
 * exists and the hashes of its value names. Questions are then answered by Pending::Holds: the
 * batch's own latest change for a name decides first, and the start-of-batch hashes second. Batch
 * pairs Begin with Commit and commits from its destructor when nobody did.
 */
#include "routing/persistent_routes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/registry.h"

namespace korvane::routing {
namespace {

using platform::Hive;
using platform::RegistryError;

// One std::string copy of kPersistentRoutesKey, built on first use and shared by every batched
// call that passes the path as a string.
const std::string& KeyPath() {
    static const std::string path = kPersistentRoutesKey;
    return path;
}

}  // namespace

std::string PersistentRouteName(std::string_view destination, std::string_view mask,
                                std::string_view gateway, std::string_view metric) {
    std::string name;
    // The four lengths plus the three commas, so the appends below never reallocate.
    name.reserve(destination.size() + mask.size() + gateway.size() + metric.size() + 3);
    name.append(destination).append(",").append(mask).append(",").append(gateway).append(",");
    return name.append(metric);
}

// The key as the open batch will leave it. The names the key held at the start are kept as
// hashes only, in a set (16 to 32 bytes a copy); a hash found there is confirmed in the
// registry, as another name may share it. The batch's own changes are found through a table of
// their names' hashes that points into the batch and holds no names itself; a change is taken
// in only when a question comes after it: an activation writes many and asks nothing after.
struct PersistentRoutes::Pending {
    explicit Pending(platform::Registry& registry) : registry(registry) {}

    platform::Registry& registry;
    // False when the key was missing at Begin or reading it failed. Writes, deletes and questions
    // then do nothing or answer false for the whole batch.
    bool keyExists = false;
    std::vector<std::uint64_t> heldAtStart;  // open addressing; 0 marks a free place
    // The collected writes and deletes in call order. `latest` refers to them by their index in
    // Changes().
    platform::RegistryBatch changes;

    // A hash of 0 would read as a free place, so it is stored as 1. A name hashing to 0 and one
    // hashing to 1 then share a value, which Holds settles by asking the registry.
    static std::uint64_t NonZero(std::uint64_t hash) { return hash ? hash : 1; }
    void HoldAtStart(const std::vector<std::uint64_t>& hashes) {
        // Size is the smallest power of two that is at least 64 and at least twice the count, so
        // the table stays at most half full and `& (size - 1)` picks a place. For example, 100
        // hashes go 64 → 128 → 256.
        std::size_t size = 64;
        while (size < hashes.size() * 2) size *= 2;
        heldAtStart.assign(size, 0);
        for (std::uint64_t hash : hashes) {
            std::size_t at = NonZero(hash) & (size - 1);
            // Linear probing. An equal hash already present stops the walk, so duplicate hashes
            // are stored once.
            while (heldAtStart[at] != 0 && heldAtStart[at] != NonZero(hash))
                at = (at + 1) & (size - 1);
            heldAtStart[at] = NonZero(hash);
        }
    }
    bool MaybeHeldAtStart(std::uint64_t hash) const {
        // Empty when the key was missing or Begin failed before filling it.
        if (heldAtStart.empty()) return false;
        const std::size_t mask = heldAtStart.size() - 1;
        // The walk ends, because the half-full table always has a free place. A match only says
        // "maybe", as different names can share a hash.
        for (std::size_t at = NonZero(hash) & mask; heldAtStart[at] != 0; at = (at + 1) & mask)
            if (heldAtStart[at] == NonZero(hash)) return true;
        return false;
    }

    // Change index marking a free entry, so change indices must stay below it.
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Entry {
        std::uint64_t hash = 0;
        std::uint32_t change = kEmpty;  // the latest change of this name
    };
    std::vector<Entry> latest;  // open addressing, at most half full
    // Occupied entries, counted so TakeIn can grow the table before it passes half full.
    std::size_t used = 0;
    std::size_t known = 0;  // changes that `latest` reflects

    // Walks from the hash to the entry of the same name (equal hash and names equal under folding,
    // using the name stored in the batch) or to the first free entry, where a new name belongs.
    // Needs a non-empty table with a free place, which TakeIn's growth keeps true.
    Entry& Find(std::string_view name, std::uint64_t hash) {
        const std::size_t mask = latest.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Entry& entry = latest[at];
            if (entry.change == kEmpty ||
                (entry.hash == hash &&
                 platform::NamesEqualFolded(changes.Name(changes.Changes()[entry.change]), name)))
                return entry;
        }
    }

    void TakeIn(std::uint32_t change) {
        // Grows before inserting when one more entry would pass half full. With 32 of 64 used,
        // (33) * 2 = 66 > 64 gives 128. Rehashing uses the stored hashes, so no names are read and
        // no comparisons are needed.
        if ((used + 1) * 2 > latest.size()) {
            std::vector<Entry> old(std::max<std::size_t>(64, latest.size() * 2));
            old.swap(latest);
            for (const Entry& entry : old) {
                if (entry.change == kEmpty) continue;
                std::size_t at = entry.hash & (latest.size() - 1);
                while (latest[at].change != kEmpty) at = (at + 1) & (latest.size() - 1);
                latest[at] = entry;
            }
        }
        const std::string_view name = changes.Name(changes.Changes()[change]);
        const std::uint64_t hash = platform::FoldedNameHash(name);
        Entry& entry = Find(name, hash);
        // A later change of the same name overwrites the entry, so it always points at the latest
        // change, and `used` grows only for new names.
        if (entry.change == kEmpty) ++used;
        entry = {hash, change};
    }

    bool Holds(const std::string& name) {
        using Kind = platform::RegistryBatch::Change::Kind;
        const auto& all = changes.Changes();
        // Takes in only the changes added since the last question, so a run of writes with no
        // questions costs no hashing.
        for (; known < all.size(); ++known) TakeIn(static_cast<std::uint32_t>(known));
        const std::uint64_t hash = platform::FoldedNameHash(name);
        if (!latest.empty()) {
            const Entry& entry = Find(name, hash);
            // The batch's latest change for the name decides: a write means present, a delete
            // means absent.
            if (entry.change != kEmpty) return all[entry.change].kind == Kind::Write;
        }
        // Only a name whose hash was seen at Begin is asked of the registry; a registry failure
        // counts as absent.
        if (!MaybeHeldAtStart(hash)) return false;
        try {
            return registry.ValueExists(Hive::LocalMachine, KeyPath(), name);
        } catch (const RegistryError&) {
            return false;
        }
    }
};

PersistentRoutes::PersistentRoutes(platform::Registry& registry) : registry_(registry) {}
PersistentRoutes::~PersistentRoutes() = default;

void PersistentRoutes::Begin() {
    // Only the outermost Begin reads the key; nested ones just deepen the count.
    if (depth_++ > 0) return;
    pending_ = std::make_unique<Pending>(registry_);
    try {
        pending_->keyExists = registry_.KeyExists(Hive::LocalMachine, kPersistentRoutesKey);
        if (pending_->keyExists) {
            std::vector<std::uint64_t> held;
            registry_.ForEachValueName(
                Hive::LocalMachine, kPersistentRoutesKey,
                [&](std::string_view name) { held.push_back(platform::FoldedNameHash(name)); });
            pending_->HoldAtStart(held);
        }
    } catch (const RegistryError&) {
        // Any registry error, including one in the middle of enumerating names, leaves the batch
        // treating the key as missing.
        pending_->keyExists = false;
    }
}

std::string PersistentRoutes::Commit() {
    // Inner commits only decrease the depth, and their changes wait for the outermost one.
    if (--depth_ > 0) return {};
    // Takes Pending away before applying, so later calls go straight to the registry even when
    // Apply fails.
    std::unique_ptr<Pending> pending = std::move(pending_);
    // A batch with no changes never touches the registry.
    if (pending->changes.Empty()) return {};
    try {
        registry_.Apply(Hive::LocalMachine, pending->changes);
    } catch (const RegistryError& error) {
        return error.what();
    }
    return {};
}

// Pairs with the Commit in the destructor or in Batch::Commit. The destructor drops the error
// text.
PersistentRoutes::Batch::Batch(PersistentRoutes& routes) : routes_(routes) { routes_.Begin(); }

PersistentRoutes::Batch::~Batch() {
    if (!committed_) routes_.Commit();
}

std::string PersistentRoutes::Batch::Commit() {
    // A second call returns empty without touching the depth, so an explicit Commit and the
    // destructor never count down twice.
    if (committed_) return {};
    committed_ = true;
    return routes_.Commit();
}

void PersistentRoutes::WritePersistentRoute(std::string_view destination, std::string_view mask,
                                            std::string_view gateway, std::string_view metric) {
    std::string name = PersistentRouteName(destination, mask, gateway, metric);
    if (pending_) {
        // Like the direct path, nothing is written when the key was missing at Begin.
        if (!pending_->keyExists) return;
        // Writing over an existing value leaves exactly one value with empty data.
        pending_->changes.WriteString(KeyPath(), std::move(name), {});
        return;
    }
    try {
        if (registry_.KeyExists(Hive::LocalMachine, kPersistentRoutesKey))
            registry_.WriteString(Hive::LocalMachine, kPersistentRoutesKey, name, "");
    } catch (const RegistryError&) {
    }
}

void PersistentRoutes::DeletePersistentRoute(std::string_view destination, std::string_view mask,
                                             std::string_view gateway, std::string_view metric) {
    std::string name = PersistentRouteName(destination, mask, gateway, metric);
    if (pending_) {
        // Only names the key holds by then are queued, so deleting an absent name adds no change.
        if (pending_->keyExists && pending_->Holds(name))
            pending_->changes.DeleteValue(KeyPath(), name);
        return;
    }
    try {
        if (registry_.ValueExists(Hive::LocalMachine, kPersistentRoutesKey, name))
            registry_.DeleteValue(Hive::LocalMachine, kPersistentRoutesKey, name);
    } catch (const RegistryError&) {
    }
}

bool PersistentRoutes::IsPersistentRoute(std::string_view destination, std::string_view mask,
                                         std::string_view gateway, std::string_view metric) {
    const std::string name = PersistentRouteName(destination, mask, gateway, metric);
    // Answered from memory, with a registry query only for names whose hash was held at Begin.
    if (pending_) return pending_->keyExists && pending_->Holds(name);
    try {
        return registry_.ValueExists(Hive::LocalMachine, kPersistentRoutesKey, name);
    } catch (const RegistryError&) {
        return false;
    }
}

}  // namespace korvane::routing
