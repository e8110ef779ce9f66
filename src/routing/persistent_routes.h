#pragma once
// Persistent static routes: values of the PersistentRoutes key in the machine hive, named
// "destination,mask,gateway,metric" with empty data. The wall never creates the key; when it
// is missing nothing is written, deleted or found. Registry failures are silent, except that
// Batch::Commit tells its caller why a batch was refused.
#include <memory>
#include <string>
#include <string_view>

namespace korvane::platform {
class Registry;
}

namespace korvane::routing {

inline constexpr char kPersistentRoutesKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\PersistentRoutes";

// "10.1.0.0,255.255.0.0,10.0.0.1,1"
std::string PersistentRouteName(std::string_view destination, std::string_view mask,
                                std::string_view gateway, std::string_view metric);

class PersistentRoutes {
  public:
    explicit PersistentRoutes(platform::Registry& registry);
    ~PersistentRoutes();

    void WritePersistentRoute(std::string_view destination, std::string_view mask,
                              std::string_view gateway, std::string_view metric);
    void DeletePersistentRoute(std::string_view destination, std::string_view mask,
                               std::string_view gateway, std::string_view metric);
    bool IsPersistentRoute(std::string_view destination, std::string_view mask,
                           std::string_view gateway, std::string_view metric);

    // While a Batch lives, the key is read once, answers come from memory and the writes and
    // deletes are collected; the outermost Batch applies them in one rewrite of the hive.
    // Batches nest; wrap every operation that touches many routes in one.
    class Batch {
      public:
        explicit Batch(PersistentRoutes& routes);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Applies the outermost batch now instead of at its end. Why the registry refused the
        // changes, or empty (also for an inner batch, whose changes the outer one applies).
        std::string Commit();

      private:
        PersistentRoutes& routes_;
        bool committed_ = false;
    };

  private:
    struct Pending;
    void Begin();
    std::string Commit();

    platform::Registry& registry_;
    int depth_ = 0;
    std::unique_ptr<Pending> pending_;
};

}  // namespace korvane::routing
