#include "routing/persistent_routes.h"

#include <unordered_set>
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

// The key as the open batch will leave it. The names written are looked up in the batch's own
// changes, and taken into the set only when a question comes after them: an activation writes
// many and asks nothing afterwards.
struct PersistentRoutes::Pending {
    bool keyExists = false;
    std::unordered_set<std::string> names;  // folded
    platform::RegistryBatch changes;
    std::size_t known = 0;  // changes whose names the set reflects

    std::unordered_set<std::string>& Names() {
        const auto& all = changes.Changes();
        for (; known < all.size(); ++known)
            if (all[known].kind == platform::RegistryBatch::Change::Kind::Write)
                names.insert(Folded(std::string(changes.Name(all[known]))));
        return names;
    }
};

PersistentRoutes::PersistentRoutes(platform::Registry& registry) : registry_(registry) {}
PersistentRoutes::~PersistentRoutes() = default;

void PersistentRoutes::Begin() {
    if (depth_++ > 0) return;
    pending_ = std::make_unique<Pending>();
    try {
        pending_->keyExists = registry_.KeyExists(Hive::LocalMachine, kPersistentRoutesKey);
        if (pending_->keyExists) {
            std::vector<std::string> names =
                registry_.ValueNames(Hive::LocalMachine, kPersistentRoutesKey);
            pending_->names.reserve(names.size());
            for (std::string& name : names) pending_->names.insert(Folded(std::move(name)));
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
        if (pending_->keyExists && pending_->Names().erase(Folded(name)))
            pending_->changes.DeleteValue(KeyPath(), std::move(name));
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
    if (pending_) return pending_->keyExists && pending_->Names().contains(Folded(name));
    try {
        return registry_.ValueExists(Hive::LocalMachine, kPersistentRoutesKey, name);
    } catch (const RegistryError&) {
        return false;
    }
}

}  // namespace korvane::routing
