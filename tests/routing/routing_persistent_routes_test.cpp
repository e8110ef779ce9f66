/*
 * Tests how PersistentRoutes records routes as value names under kPersistentRoutesKey in a
 * registry kept in a temporary directory. Each route becomes one value whose name joins
 * destination, mask, gateway and metric with commas and whose data is empty. Lookups and deletes
 * go by that name. A PersistentRoutes::Batch, which may be nested, answers from the names held
 * when it opens plus its own changes. Those changes reach the registry only when the outermost
 * batch ends or Commit is called. Each test checks the outcome by reading the key directly through
 * the same Registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/registry.h"
#include "routing/persistent_routes.h"
#include "support/temp_dir.h"

namespace korvane::routing {
namespace {

using platform::Hive;

// The constructor creates the key because, as the test that deletes it shows, PersistentRoutes
// neither writes nor finds anything when the key is missing.
class RoutingPersistentRoutes : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir exists before registry takes its path, and
    // registry exists before routes is given it.
    RoutingPersistentRoutes() : registry(dir.path()), routes(registry) {
        registry.CreateKey(Hive::LocalMachine, kPersistentRoutesKey);
    }
    // Reads names straight from the registry rather than through PersistentRoutes, so it shows
    // what is really stored even while a batch is open.
    std::vector<std::string> Names() {
        return registry.ValueNames(Hive::LocalMachine, kPersistentRoutesKey);
    }

    test::TempDir dir;
    platform::Registry registry;
    PersistentRoutes routes;
};

TEST_F(RoutingPersistentRoutes, ValueNameJoinsTheFourTextsWithCommas) {
    routes.WritePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
    EXPECT_EQ(Names(), std::vector<std::string>{"10.1.0.0,255.255.0.0,10.0.0.1,1"});
    // The value's data is empty, so the route is carried by the name alone.
    EXPECT_EQ(registry.ReadString(Hive::LocalMachine, kPersistentRoutesKey,
                                  "10.1.0.0,255.255.0.0,10.0.0.1,1"),
              "");
}

TEST_F(RoutingPersistentRoutes, WritingTwiceLeavesOneValueWithEmptyData) {
    // Seeds the same name with non-empty data, to show that a write replaces the data rather than
    // keeping it.
    registry.WriteString(Hive::LocalMachine, kPersistentRoutesKey,
                         "10.1.0.0,255.255.0.0,10.0.0.1,1", "stale data");
    routes.WritePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
    routes.WritePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
    // The repeated write reuses the existing name, so no duplicate value appears.
    ASSERT_EQ(Names().size(), 1u);
    EXPECT_EQ(registry.ReadString(Hive::LocalMachine, kPersistentRoutesKey, Names()[0]), "");
}

TEST_F(RoutingPersistentRoutes, ARouteIsFoundOnlyUnderItsExactTexts) {
    routes.WritePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
    EXPECT_TRUE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1"));
    // Changing only the metric or only the gateway gives a different name, so neither variant is
    // found.
    EXPECT_FALSE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "2"));
    EXPECT_FALSE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.2", "1"));
    routes.DeletePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "2");  // no such value
    EXPECT_EQ(Names().size(), 1u);
    routes.DeletePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
    EXPECT_TRUE(Names().empty());
    EXPECT_FALSE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1"));
}

TEST_F(RoutingPersistentRoutes, WithoutTheKeyNothingIsWrittenOrFound) {
    // Removes the key the fixture created. Each pass then runs the three calls, once directly and
    // once inside a batch, and neither path may recreate the key.
    registry.DeleteKeyTree(Hive::LocalMachine, kPersistentRoutesKey);
    for (bool batched : {false, true}) {
        // The optional lets one loop body open a batch only on the second pass. The batch closes
        // at the end of that pass, which is when a batched write would reach the registry.
        std::optional<PersistentRoutes::Batch> batch;
        if (batched) batch.emplace(routes);
        routes.WritePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
        EXPECT_FALSE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1"));
        routes.DeletePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
    }
    EXPECT_FALSE(registry.KeyExists(Hive::LocalMachine, kPersistentRoutesKey));
}

TEST_F(RoutingPersistentRoutes, ABatchAnswersFromMemoryAndWritesOnceAtTheOutermostEnd) {
    // This route exists before the batch opens and is deleted inside the inner batch, so the batch
    // must also track names it found at the start.
    registry.WriteString(Hive::LocalMachine, kPersistentRoutesKey,
                         "10.9.0.0,255.255.0.0,10.0.0.1,1", "");
    {
        PersistentRoutes::Batch outer(routes);
        routes.WritePersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1");
        {
            // Closing this nested batch writes nothing; its changes stay pending until outer
            // closes.
            PersistentRoutes::Batch inner(routes);
            routes.DeletePersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.1", "1");
            routes.WritePersistentRoute("10.2.0.0", "255.255.0.0", "10.0.0.1", "1");
        }
        // The batch sees its own changes; the registry sees none yet.
        EXPECT_TRUE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1"));
        EXPECT_FALSE(routes.IsPersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.1", "1"));
        EXPECT_EQ(Names(), std::vector<std::string>{"10.9.0.0,255.255.0.0,10.0.0.1,1"});
    }
    // Once outer is destroyed, the seeded name is gone and both written names are present. The
    // sort removes any dependence on the order in which ValueNames lists them.
    auto names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"10.1.0.0,255.255.0.0,10.0.0.1,1",
                                               "10.2.0.0,255.255.0.0,10.0.0.1,1"}));
    // After the batch, answers come from the registry again.
    registry.DeleteValue(Hive::LocalMachine, kPersistentRoutesKey,
                         "10.1.0.0,255.255.0.0,10.0.0.1,1");
    EXPECT_FALSE(routes.IsPersistentRoute("10.1.0.0", "255.255.0.0", "10.0.0.1", "1"));
}

// Names held at the start are answered in any letter case; a copy deleted and written again in
// the batch is held; one another program adds while the batch is open stays unseen by it.
TEST_F(RoutingPersistentRoutes, ABatchFollowsHeldDeletedAndRewrittenNames) {
    registry.WriteString(Hive::LocalMachine, kPersistentRoutesKey,
                         "10.9.0.0,255.255.0.0,10.0.0.1,1", "");
    registry.WriteString(Hive::LocalMachine, kPersistentRoutesKey,
                         "IF-NAMED,255.255.0.0,10.0.0.1,1", "");
    PersistentRoutes::Batch batch(routes);
    registry.WriteString(Hive::LocalMachine, kPersistentRoutesKey,
                         "10.7.0.0,255.255.0.0,10.0.0.1,1", "");
    EXPECT_FALSE(routes.IsPersistentRoute("10.7.0.0", "255.255.0.0", "10.0.0.1", "1"));
    // The held name is upper case, yet a lower-case query finds it.
    EXPECT_TRUE(routes.IsPersistentRoute("if-named", "255.255.0.0", "10.0.0.1", "1"));
    EXPECT_FALSE(routes.IsPersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.2", "1"));

    // Deleting and then rewriting the same route inside the batch leaves it held, as the next
    // checks and the final names show.
    routes.DeletePersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.1", "1");
    EXPECT_FALSE(routes.IsPersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.1", "1"));
    routes.WritePersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.1", "1");
    EXPECT_TRUE(routes.IsPersistentRoute("10.9.0.0", "255.255.0.0", "10.0.0.1", "1"));
    // Deleting under another letter case removes the held upper-case value at commit, so that
    // value is absent from the final names.
    routes.DeletePersistentRoute("If-Named", "255.255.0.0", "10.0.0.1", "1");
    // Commit applies the pending changes before the batch object is destroyed at the end of the
    // test, so the registry can be read right after it.
    EXPECT_EQ(batch.Commit(), "");

    // The value written behind the batch's back is not removed by the commit.
    auto names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"10.7.0.0,255.255.0.0,10.0.0.1,1",
                                               "10.9.0.0,255.255.0.0,10.0.0.1,1"}));
}

// Many writes, deletes and questions in one batch, over names that differ only in letter case
// among others, agree with a plain model of the key; so does the key after the commit.
TEST_F(RoutingPersistentRoutes, ABatchAgreesWithAModelOfTheKey) {
    // Pairs such as if-a and IF-A differ only in letter case, so the batch must treat them as one
    // route, just as the model does by folding each destination to lower case.
    const std::vector<std::string> destinations = {"10.1.0.0", "10.2.0.0", "10.3.0.0", "if-a",
                                                   "IF-A",     "If-B",     "if-b",     "10.4.0.0"};
    const auto folded = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::map<std::string, bool> model;  // folded destination: held
    // A fixed seed makes every run draw the same sequence of steps, so any failure repeats.
    std::mt19937 random(7);
    // Two routes exist before the batch opens, one under an upper-case name, so names held from
    // the start are exercised too.
    for (const char* destination : {"10.2.0.0", "IF-A"}) {
        registry.WriteString(Hive::LocalMachine, kPersistentRoutesKey,
                             PersistentRouteName(destination, "255.255.0.0", "10.0.0.1", "1"), "");
        model[folded(destination)] = true;
    }
    {
        PersistentRoutes::Batch batch(routes);
        // Each step draws a destination and then one of write, delete or query, using the two
        // modulo draws.
        for (int step = 0; step < 3000; ++step) {
            const std::string& destination = destinations[random() % destinations.size()];
            // Labels any failure with its step number and destination, so the failing step can be
            // found.
            SCOPED_TRACE(std::to_string(step) + " " + destination);
            switch (random() % 3) {
                case 0:
                    routes.WritePersistentRoute(destination, "255.255.0.0", "10.0.0.1", "1");
                    model[folded(destination)] = true;
                    break;
                case 1:
                    routes.DeletePersistentRoute(destination, "255.255.0.0", "10.0.0.1", "1");
                    model[folded(destination)] = false;
                    break;
                default:
                    // A failed ASSERT returns from the test body at the first disagreement, which
                    // destroys the batch on the way out.
                    ASSERT_EQ(routes.IsPersistentRoute(destination, "255.255.0.0", "10.0.0.1", "1"),
                              model[folded(destination)]);
            }
        }
    }
    std::set<std::string> held, expected;
    // The registry's names are lower-cased as well, so a value stored as IF-A matches the name
    // built from the folded if-a. The mask, gateway and metric hold no letters, so folding leaves
    // them unchanged.
    for (const std::string& name : Names()) held.insert(folded(name));
    for (const auto& [destination, isHeld] : model)
        if (isHeld)
            expected.insert(PersistentRouteName(destination, "255.255.0.0", "10.0.0.1", "1"));
    EXPECT_EQ(held, expected);
}

}  // namespace
}  // namespace korvane::routing
