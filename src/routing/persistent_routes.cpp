#include "routing/persistent_routes.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"

namespace korvane::routing {
namespace {

using platform::Hive;
using platform::RegistryError;

const std::string& KeyPath() {
    static const std::string path = kPersistentRoutesKey;
    return path;
}

// Value names are case-insensitive (ASCII, as the registry folds them).
std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

std::string PersistentRouteName(std::string_view destination, std::string_view mask,
                                std::string_view gateway, std::string_view metric) {
    std::string name;
    name.reserve(destination.size() + mask.size() + gateway.size() + metric.size() + 3);
    name.append(destination).append(",").append(mask).append(",").append(gateway).append(",");
    return name.append(metric);
}

// The key as the open batch will leave it. The names the key held at the start are kept as
// sorted hashes only (a million copies take 8 bytes each); a hash that matches is confirmed
// in the registry, as another name may share it. The names written are looked up in the
// batch's own changes, and taken in only when a question comes after them: an activation
// writes many and asks nothing afterwards.
struct PersistentRoutes::Pending {
    explicit Pending(platform::Registry& registry) : registry(registry) {}

    platform::Registry& registry;
    bool keyExists = false;
    std::vector<std::size_t> heldAtStart;
    std::unordered_map<std::string, bool> changed;  // folded name: held after this batch
    platform::RegistryBatch changes;
    std::size_t known = 0;  // changes whose names `changed` reflects

    static std::size_t Hash(const std::string& folded) { return std::hash<std::string>{}(folded); }

    bool Holds(const std::string& name, const std::string& folded) {
        const auto& all = changes.Changes();
        for (; known < all.size(); ++known)
            if (all[known].kind == platform::RegistryBatch::Change::Kind::Write)
                changed[Folded(std::string(changes.Name(all[known])))] = true;
        if (const auto it = changed.find(folded); it != changed.end()) return it->second;
        if (!std::binary_search(heldAtStart.begin(), heldAtStart.end(), Hash(folded))) return false;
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
    if (depth_++ > 0) return;
    pending_ = std::make_unique<Pending>(registry_);
    try {
        pending_->keyExists = registry_.KeyExists(Hive::LocalMachine, kPersistentRoutesKey);
        if (pending_->keyExists) {
            std::vector<std::size_t>& held = pending_->heldAtStart;
            registry_.ForEachValueName(Hive::LocalMachine, kPersistentRoutesKey,
                                       [&](std::string_view name) {
                                           held.push_back(Pending::Hash(Folded(std::string(name))));
                                       });
            std::sort(held.begin(), held.end());
        }
    } catch (const RegistryError&) {
        pending_->keyExists = false;
    }
}

std::string PersistentRoutes::Commit() {
    if (--depth_ > 0) return {};
    std::unique_ptr<Pending> pending = std::move(pending_);
    if (pending->changes.Empty()) return {};
    try {
        registry_.Apply(Hive::LocalMachine, pending->changes);
    } catch (const RegistryError& error) {
        return error.what();
    }
    return {};
}

PersistentRoutes::Batch::Batch(PersistentRoutes& routes) : routes_(routes) { routes_.Begin(); }

PersistentRoutes::Batch::~Batch() {
    if (!committed_) routes_.Commit();
}

std::string PersistentRoutes::Batch::Commit() {
    if (committed_) return {};
    committed_ = true;
    return routes_.Commit();
}

void PersistentRoutes::WritePersistentRoute(std::string_view destination, std::string_view mask,
                                            std::string_view gateway, std::string_view metric) {
    std::string name = PersistentRouteName(destination, mask, gateway, metric);
    if (pending_) {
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
        std::string folded = Folded(name);
        if (pending_->keyExists && pending_->Holds(name, folded)) {
            pending_->changed[std::move(folded)] = false;
            pending_->changes.DeleteValue(KeyPath(), name);
        }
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
    if (pending_) return pending_->keyExists && pending_->Holds(name, Folded(name));
    try {
        return registry_.ValueExists(Hive::LocalMachine, kPersistentRoutesKey, name);
    } catch (const RegistryError&) {
        return false;
    }
}

}  // namespace korvane::routing
