/*
 * Exercises the registry of shared instances and the pool that destroys replaced ones. Three small
 * service types append their names to a common list as they are destroyed, so one test can compare
 * that list with the order of creation, and the other can tell on which thread a replaced instance
 * died. Both tests begin with resetAll and then empty the list, because registry and list outlive
 * a single test.
 */
#include "core/Logging.h"
#include "core/ServiceRegistry.h"
#include "core/SharedInstance.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace mivo::registrytest {

std::vector<std::string> destroyed;
// Written by Alpha's destructor alone, so it names the thread of the latest Alpha destruction.
std::thread::id destroyedOn;

struct Alpha;
struct Beta : SharedInstance<Beta> {
    ~Beta() { destroyed.push_back("Beta"); }
};
struct Alpha : SharedInstance<Alpha> {
    ~Alpha()
    {
        destroyed.push_back("Alpha");
        destroyedOn = std::this_thread::get_id();
        Beta::shared(); // reaches for a service dropped before it: made anew
    }
};
struct Gamma : SharedInstance<Gamma> {
    ~Gamma() { destroyed.push_back("Gamma"); }
};

int cachedState = 0;

} // namespace mivo::registrytest

using namespace mivo;
using namespace mivo::registrytest;

TEST(ServiceRegistryTest, ResetAllDropsServicesInReverseOrderOfCreationThenClearsRegisteredState)
{
    ServiceRegistry::resetAll();
    // The static makes the registration run once per process, even when the test is repeated.
    static const bool registered = ServiceRegistry::registerStateReset("test state", [] { cachedState = 0; });
    (void)registered;
    destroyed.clear();

    Alpha::create();
    Beta::create();
    Gamma::create();
    cachedState = 42;
    EXPECT_EQ(ServiceRegistry::alive(), (std::vector<std::string>{ServiceRegistry::typeName(typeid(Alpha)),
                                                                  ServiceRegistry::typeName(typeid(Beta)),
                                                                  ServiceRegistry::typeName(typeid(Gamma))}));

    const auto dropped = ServiceRegistry::resetAll();
    // Alpha's destructor made Beta again; the next round took it down too.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Gamma", "Beta", "Alpha", "Beta"}));
    // Three services created plus the Beta that Alpha's destructor made anew: 3 + 1 = 4.
    EXPECT_EQ(dropped.size(), 4u);
    EXPECT_TRUE(ServiceRegistry::alive().empty());
    EXPECT_FALSE(Alpha::hasShared());
    EXPECT_FALSE(Beta::hasShared());
    EXPECT_EQ(cachedState, 0);
}

TEST(ServiceRegistryTest, ReplacedInstanceHeldByAWorkerDiesOnTheMainThreadAfterTheWorkerLetsGo)
{
    ServiceRegistry::resetAll();
    ReleasePool::shared(); // the pool's owner is the test's main thread
    destroyed.clear();
    destroyedOn = {};

    std::promise<void> held, release, dropped;
    std::thread worker([&] {
        std::shared_ptr<Alpha> alpha = Alpha::sharedPtr();
        // Signalled only once the worker owns a reference, so the replacement below cannot come
        // first.
        held.set_value();
        release.get_future().wait();
        alpha.reset();
        dropped.set_value();
    });
    held.get_future().wait();
    Alpha::setShared(std::make_shared<Alpha>()); // replaces the one the worker is using
    EXPECT_TRUE(destroyed.empty());              // not under the worker
    release.set_value();
    dropped.get_future().wait();
    worker.join();
    EXPECT_TRUE(destroyed.empty()); // the worker's drop was not the last
    // The pool holds the last reference by now, so the replaced Alpha's destructor runs inside
    // this call.
    ReleasePool::shared().collect();
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    ServiceRegistry::resetAll();
}
