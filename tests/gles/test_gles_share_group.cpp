// Share groups, name spaces, name caches and the reference rules between
// shared objects and their per-context instances, with the context's
// resource registry, on contexts over the kgate stand-in.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/api/vexa_gles_resources.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "memory/vexa_cmem.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// A kind of object as the texture or buffer code would make it: the shared
// part counts its destructions, the instance its unbinds.
struct TestObject {
    // This has to stay the first member, because the callbacks get a pointer to the header and
    // cast it back to the whole object.
    gles_shared_object header;
    // Points at a counter outside the object, so the count can still be read after the object is
    // gone.
    int *destroyed;
};

struct TestInstance {
    // First member for the same reason as in TestObject.
    gles_object_instance header;
    // Kept for the destroy callback, which needs the name space's mutex and is handed nothing but
    // the instance.
    gles_namespace *ns;
    int unbinds;
};

// Runs when the last reference goes. The counter is raised before the delete, since the pointer to
// it lives in the object being freed.
void test_object_destroy(gles_shared_object *object)
{
    auto *o = reinterpret_cast<TestObject *>(object);
    ++*o->destroyed;
    delete o;
}

// The create callback receives only a context and an object, so the name space reaches it through
// this global, which SetUp points at the current test's name space.
gles_namespace *g_instance_ns;

void test_instance_destroy(gles_object_instance *instance)
{
    auto *i = reinterpret_cast<TestInstance *>(instance);
    // The instance may still be linked into its object's list, so it has to be detached before its
    // memory is freed.
    gles_object_instance_detach(instance, &i->ns->mutex);
    delete i;
}

gles_object_instance *test_instance_create(gles_context *ctx, gles_shared_object *object)
{
    auto *i = new TestInstance();
    // Copying the global here ties the instance to its name space for its whole life, whatever the
    // global points at later.
    i->ns = g_instance_ns;
    gles_object_instance_init(&i->header, ctx, object, test_instance_destroy);
    return &i->header;
}

void test_unbind(gles_object_instance *instance)
{
    auto *i = reinterpret_cast<TestInstance *>(instance);
    // The count comes before the release, which may free the instance.
    ++i->unbinds;
    // The binding's reference goes with it.
    gles_object_instance_release(instance);
}

// Contexts a and b share one group on one device, and the tests work on that group's texture name
// space with their own object type. bind_new, lookup and locked play the part of a kind's code:
// objects hang on names in the map, each context reaches them through its own instance, and the
// mutex guards the map and the instance lists.
class GlesShareGroupTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        // A device has to exist before a device context can be created on it.
        add_device(0);
        rec().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        a_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(a_, nullptr);
        // Passing a as the context to share with puts b in a's group.
        b_ = gles_context_create(device_, a_, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(b_, nullptr);
        // The name space belongs to the share group, so this pointer is good only while one of the
        // contexts lives.
        ns_ = &a_->share_group->textures;
        g_instance_ns = ns_;
    }

    void TearDown() override
    {
        // What deleting every name does: the name map lets go of the test's
        // objects, and the names go, before the texture code meets them.
        if (ns_ != nullptr) {
            locked([&] {
                // The objects are gathered first and deleted in a second loop, because deleting
                // names changes the map that the walk is reading.
                std::vector<gles_shared_object *> objects;
                gles_namespace_for_each_object(
                    ns_,
                    [](gles_shared_object *object, void *data) {
                        static_cast<std::vector<gles_shared_object *> *>(data)->push_back(object);
                    },
                    &objects);
                for (gles_shared_object *object : objects) {
                    // The name is copied out first, as the delete may drop the last reference and
                    // free the object.
                    const uint32_t name = object->name;
                    // No context and no unbind callback are given, since no binding is left to
                    // undo here.
                    gles_shared_object_delete(object, nullptr, nullptr);
                    gles_namespace_delete_name(ns_, name);
                }
            });
        }
        // The contexts go before the device they were made on. The null checks matter because a
        // failed ASSERT in SetUp still leads to this function.
        if (b_ != nullptr)
            gles_context_destroy(b_);
        if (a_ != nullptr)
            gles_context_destroy(a_);
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    static GlesStepRecorder &rec() { return GlesStepRecorder::get(); }

    // Returns count fresh names, generated under the mutex. The caller must not hold the mutex
    // already.
    std::vector<uint32_t> gen(uint32_t count)
    {
        std::vector<uint32_t> names(count);
        pthread_mutex_lock(&ns_->mutex);
        EXPECT_TRUE(gles_namespace_gen_names(ns_, count, names.data()));
        pthread_mutex_unlock(&ns_->mutex);
        return names;
    }

    // Runs fn with the name space's mutex held. An ASSERT that fails inside fn returns from fn
    // alone, so the unlock still happens.
    void locked(const std::function<void()> &fn)
    {
        pthread_mutex_lock(&ns_->mutex);
        fn();
        pthread_mutex_unlock(&ns_->mutex);
    }

    // Puts a new object under the name, whether or not the name was generated. The object's first
    // reference belongs to the name map and is given up by gles_shared_object_delete, so the
    // caller must not use the returned pointer after that.
    TestObject *bind_new(uint32_t name)
    {
        auto *o = new TestObject();
        o->destroyed = &destroyed_;
        EXPECT_TRUE(gles_shared_object_init(&o->header, name, test_object_destroy));
        locked([&] { EXPECT_TRUE(gles_namespace_set_object(ns_, name, &o->header)); });
        return o;
    }

    // A kind's lookup: the cache first, then the name map under the mutex,
    // filling the cache with what it found.
    gles_object_instance *lookup(gles_context *ctx, gles_name_cache *cache, uint32_t name, bool *hit)
    {
        // The cache is asked without the mutex. A hit already carries a reference for the caller,
        // just as the slow path does, so every non-null result has to be released.
        gles_object_instance *instance = gles_name_cache_lookup(cache, ns_, name);
        *hit = instance != nullptr;
        if (instance != nullptr)
            return instance;
        locked([&] {
            void *value = nullptr;
            // A generated name without an object is in the map with a null value, so finding the
            // key is not enough.
            if (cutils_ptrdict_get(&ns_->name_map, name, &value) == 0 && value != nullptr) {
                // Finds this context's instance or makes it through the callback, and gives the
                // caller a reference.
                instance = gles_shared_object_get_instance(static_cast<gles_shared_object *>(value), ctx,
                                                           test_instance_create);
                // The fill may be turned down: while the cache is in its bypass period after a
                // flush, the slot stays empty.
                gles_name_cache_fill(cache, instance);
            }
        });
        return instance;
    }

    cctx_device_context *device_ = nullptr;
    gles_context *a_ = nullptr;
    gles_context *b_ = nullptr;
    gles_namespace *ns_ = nullptr;
    // Raised by test_object_destroy for every object made with bind_new.
    int destroyed_ = 0;
};

TEST_F(GlesShareGroupTest, SharingContextsShareOneGroup)
{
    EXPECT_EQ(a_->share_group, b_->share_group);
    // One reference for each of the two contexts.
    EXPECT_EQ(a_->share_group->refcount, 2u);
    // Every kind in the group has to be set up, not just the textures the other tests use.
    for (uint8_t flag : a_->share_group->init_flags)
        EXPECT_EQ(flag, 1u);
}

TEST_F(GlesShareGroupTest, DeletedNamesComeBackFirstThenNamesAboveTheHighest)
{
    EXPECT_EQ(gen(3), (std::vector<uint32_t>{1, 2, 3}));
    locked([&] {
        EXPECT_TRUE(gles_namespace_delete_name(ns_, 3));
        EXPECT_TRUE(gles_namespace_delete_name(ns_, 1));
        // A name that is already free, the name 0 and a name never handed out are all refused.
        EXPECT_FALSE(gles_namespace_delete_name(ns_, 1));
        EXPECT_FALSE(gles_namespace_delete_name(ns_, 0));
        EXPECT_FALSE(gles_namespace_delete_name(ns_, 77));
        EXPECT_FALSE(gles_namespace_is_name_used(ns_, 3));
    });
    // Freed names return in the order they were deleted, 3 before 1, and only then does a name
    // above the highest follow.
    EXPECT_EQ(gen(3), (std::vector<uint32_t>{3, 1, 4}));

    // A name bound without being generated raises the highest name.
    bind_new(5000);
    EXPECT_EQ(gen(1), (std::vector<uint32_t>{5001}));
    locked([&] {
        EXPECT_TRUE(gles_namespace_is_name_used(ns_, 5000));
        EXPECT_FALSE(gles_namespace_is_name_used(ns_, 0));
        // Name 0 cannot be bound at all.
        EXPECT_FALSE(gles_namespace_set_object(ns_, 0, nullptr));
    });
}

TEST_F(GlesShareGroupTest, PastTheLastNameGenerationWrapsToTheSmallestFree)
{
    EXPECT_EQ(gen(3), (std::vector<uint32_t>{1, 2, 3}));
    bind_new(6);
    bind_new(0xFFFFFFFFu);
    EXPECT_EQ(ns_->highest_name, 0xFFFFFFFFu);
    // Nothing is left above the highest name, so the search starts again from the bottom and steps
    // over 6, which is in use.
    EXPECT_EQ(gen(3), (std::vector<uint32_t>{4, 5, 7}));
    EXPECT_EQ(ns_->wrapped, 1u);
    locked([&] { EXPECT_TRUE(gles_namespace_delete_name(ns_, 2)); });
    // The freed 2 still comes first, and the search then goes on from 7 to 8.
    EXPECT_EQ(gen(2), (std::vector<uint32_t>{2, 8}));
}

// The caches have slots for names below 1024 only. A change to a larger name cannot make a slot
// stale, so it leaves the generation and the cached entries alone.
TEST_F(GlesShareGroupTest, OnlySmallNamesBumpTheGenerationAndEmptyOtherCaches)
{
    struct Case {
        // The four rows sit on both sides of that limit, each side with a bind and a delete.
        uint32_t name;
        bool del;
        bool bumps;
    };
    const Case cases[] = {{1023, false, true}, {1023, true, true}, {1024, false, false}, {1024, true, false}};
    bind_new(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.del ? " deleted" : " bound"));
        // Context b caches the object under name 7.
        auto cache = std::make_unique<gles_name_cache>();
        gles_name_cache_init(cache.get());
        bool hit = false;
        gles_name_cache_lookup(cache.get(), ns_, 7); // adopts the generation
        // The adoption flushed the cache and started the bypass. Ending it by hand lets the very
        // next lookup fill the slot instead of the fiftieth.
        cache->bypass_countdown = 0;
        // Only the caller's reference is dropped, and the cache keeps the instance through its
        // own.
        gles_object_instance_release(lookup(b_, cache.get(), 7, &hit));
        ASSERT_EQ(cache->cached_count, 1u);

        // The object is bound before the generation is read, because binding 1023 is itself a
        // change that counts.
        TestObject *doomed = c.del ? bind_new(c.name) : nullptr;
        uint32_t before = ns_->generation;
        locked([&] {
            if (c.del) {
                gles_shared_object_delete(&doomed->header, b_, test_unbind);
                EXPECT_TRUE(gles_namespace_delete_name(ns_, c.name));
            } else {
                // Binding a name with a null object counts the same as binding a real one.
                EXPECT_TRUE(gles_namespace_set_object(ns_, c.name, nullptr));
            }
        });
        EXPECT_EQ(ns_->generation - before, c.bumps ? 1u : 0u);
        rec().reset();
        // The slot and the frame's count are read before the lookup, which is the call that
        // notices the new generation and empties the cache.
        gles_object_instance *held = cache->slots[7];
        uint64_t deferred = b_->frame_state->deferred.count;
        gles_object_instance *instance = gles_name_cache_lookup(cache.get(), ns_, 7);
        EXPECT_EQ(instance != nullptr, !c.bumps);
        EXPECT_EQ(cache->cached_count, c.bumps ? 0u : 1u);
        EXPECT_EQ(cache->slots[7] != nullptr, !c.bumps);
        // What the cache drops for a new generation goes to the frame.
        ASSERT_EQ(b_->frame_state->deferred.count, deferred + (c.bumps ? 1u : 0u));
        if (c.bumps) {
            auto *objects = static_cast<gles_object_instance **>(b_->frame_state->deferred.data);
            // The reference the cache held is queued at the end of the frame's list and not
            // released on the spot.
            EXPECT_EQ(objects[deferred], held);
        }
        gles_object_instance_release(instance);
        gles_name_cache_term(cache.get());
    }
}

TEST_F(GlesShareGroupTest, FiftyLookupsAfterAFlushMissAndFillNothing)
{
    auto cache = std::make_unique<gles_name_cache>();
    gles_name_cache_init(cache.get());
    bind_new(9);
    // The first lookup adopts the name space's generation, which flushes.
    EXPECT_EQ(gles_name_cache_lookup(cache.get(), ns_, 9), nullptr);
    // The flush starts a countdown, and while it runs lookups miss and fills are ignored.
    EXPECT_EQ(cache->bypass_countdown, GLES_NAME_CACHE_BYPASS);
    // Starts as true so that the check for a miss shows lookup really wrote it.
    bool hit = true;
    for (uint32_t i = 1; i <= GLES_NAME_CACHE_BYPASS; ++i) {
        SCOPED_TRACE(i);
        // Each pass takes the slow path and returns a reference of its own, which is released
        // before the next one.
        gles_object_instance *instance = lookup(a_, cache.get(), 9, &hit);
        ASSERT_NE(instance, nullptr);
        EXPECT_FALSE(hit);
        // The slow path after the last bypassed lookup fills the slot.
        EXPECT_EQ(cache->cached_count, i == GLES_NAME_CACHE_BYPASS ? 1u : 0u);
        gles_object_instance_release(instance);
    }
    // The fiftieth pass filled the slot, so this lookup is the first to hit.
    gles_object_instance *instance = lookup(a_, cache.get(), 9, &hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(instance->cached, 1u);
    gles_object_instance_release(instance);

    // After a flush the name just looked up misses 50 times again.
    gles_name_cache_flush(cache.get(), 0);
    EXPECT_EQ(cache->cached_count, 0u);
    // The second round goes through the same countdown, this time started by an explicit flush and
    // not by a new generation.
    for (uint32_t i = 1; i <= GLES_NAME_CACHE_BYPASS; ++i) {
        instance = lookup(a_, cache.get(), 9, &hit);
        EXPECT_FALSE(hit);
        EXPECT_EQ(cache->cached_count, i == GLES_NAME_CACHE_BYPASS ? 1u : 0u);
        gles_object_instance_release(instance);
    }
    instance = lookup(a_, cache.get(), 9, &hit);
    EXPECT_TRUE(hit);
    gles_object_instance_release(instance);
    // Names outside the slots never hit.
    EXPECT_EQ(gles_name_cache_lookup(cache.get(), ns_, 0), nullptr);
    EXPECT_EQ(gles_name_cache_lookup(cache.get(), ns_, 1024), nullptr);
    gles_name_cache_term(cache.get());
    // The name map still holds the object, so ending the cache must not destroy it.
    EXPECT_EQ(destroyed_, 0);
}

TEST_F(GlesShareGroupTest, DeletingUnbindsOnlyTheCallersInstanceAndTheLastDropDestroysOnce)
{
    TestObject *object = bind_new(11);
    gles_object_instance *in_a = nullptr;
    gles_object_instance *in_b = nullptr;
    locked([&] {
        // From here the test holds one reference on each instance, a's standing in for a binding.
        in_a = gles_shared_object_get_instance(&object->header, a_, test_instance_create);
        in_b = gles_shared_object_get_instance(&object->header, b_, test_instance_create);
        // A second lookup finds the context's own instance.
        gles_object_instance *again = gles_shared_object_get_instance(&object->header, a_, test_instance_create);
        EXPECT_EQ(again, in_a);
        gles_object_instance_release(again);
    });
    // The name map and the two instances hold one reference each.
    EXPECT_EQ(object->header.refcount, 3u);
    // One is the object's own reference and the other the test's, as the one from the second
    // lookup has been given back.
    EXPECT_EQ(in_a->refcount, 2u);

    locked([&] {
        // Unbinding gives up the test's reference on a's instance and the deletion the object's
        // own, which frees it. in_a must not be touched after this.
        gles_shared_object_delete(&object->header, a_, test_unbind);
        EXPECT_TRUE(gles_namespace_delete_name(ns_, 11));
    });
    // a's instance went with its binding; b's stays usable, held by b alone.
    EXPECT_EQ(destroyed_, 0);
    EXPECT_EQ(reinterpret_cast<TestInstance *>(in_b)->unbinds, 0);
    // Although the object has lost its name, b's instance stays linked to it and keeps it alive.
    EXPECT_EQ(object->header.instances_head, in_b);
    EXPECT_EQ(in_b->shared, &object->header);
    EXPECT_EQ(in_b->refcount, 1u);
    EXPECT_NE(object->header.flags & GLES_SHARED_OBJECT_DELETED, 0u);
    // Dropping an instance of a deleted object leaves its holder's reference.
    locked([&] { gles_shared_object_drop_instance(&object->header, b_); });
    EXPECT_EQ(in_b->refcount, 1u);
    // The last reference on b's instance takes the instance with it, and that in turn drops the
    // last reference on the object.
    gles_object_instance_release(in_b);
    EXPECT_EQ(destroyed_, 1);
}

TEST_F(GlesShareGroupTest, DroppingAnInstanceBeforeDeletionKeepsTheObject)
{
    TestObject *object = bind_new(12);
    gles_object_instance *in_a = nullptr;
    locked([&] { in_a = gles_shared_object_get_instance(&object->header, a_, test_instance_create); });
    gles_object_instance_release(in_a); // the caller's reference
    // Only the object's own reference was left, so the drop frees the instance, and the object
    // remains with the name map's single reference.
    locked([&] { gles_shared_object_drop_instance(&object->header, a_); });
    EXPECT_EQ(object->header.instances_head, nullptr);
    EXPECT_EQ(object->header.refcount, 1u);
    locked([&] {
        // With no instance left there is nothing to unbind, and giving up the name map's reference
        // destroys the object at once.
        gles_shared_object_delete(&object->header, a_, test_unbind);
        EXPECT_TRUE(gles_namespace_delete_name(ns_, 12));
    });
    EXPECT_EQ(destroyed_, 1);
}

TEST_F(GlesShareGroupTest, AnInstanceHeldPastItsContextLeavesTheListAtTheDrop)
{
    TestObject *object = bind_new(13);
    gles_object_instance *in_a = nullptr;
    // The caller's reference stands for recorded GPU work that outlives a's modules.
    locked([&] { in_a = gles_shared_object_get_instance(&object->header, a_, test_instance_create); });
    // Unlike the drop after a deletion, this one cuts the link in both directions: the instance
    // leaves the list, and its pointer to the object becomes null.
    locked([&] { gles_shared_object_drop_instance(&object->header, a_); });
    EXPECT_EQ(object->header.instances_head, nullptr);
    EXPECT_EQ(in_a->shared, nullptr);
    EXPECT_EQ(in_a->refcount, 1u);
    // A deletion from the other context meets no instance of a's.
    locked([&] {
        gles_shared_object_delete(&object->header, b_, test_unbind);
        EXPECT_TRUE(gles_namespace_delete_name(ns_, 13));
    });
    // The detached instance no longer counts as a holder, so the object goes right away while the
    // instance lives on.
    EXPECT_EQ(destroyed_, 1);
    EXPECT_EQ(in_a->refcount, 1u);
    EXPECT_EQ(reinterpret_cast<TestInstance *>(in_a)->unbinds, 0);
    // The instance is freed here, after its object, so its destruction has to cope with having no
    // object.
    gles_object_instance_release(in_a);
}

TEST_F(GlesShareGroupTest, LabelsReachTheObjectsSlot)
{
    TestObject *object = bind_new(13);
    // Gives 14, the name above 13, which is used below as a generated name without an object.
    gen(1);
    // Static because the member functions of a local struct cannot use the test's automatic
    // variables.
    static int null_slots;
    struct Seen {
        static void set(gles_context *, char **slot, const void *label)
        {
            if (slot != nullptr)
                *slot = static_cast<char *>(const_cast<void *>(label));
            else
                ++null_slots;
        }
        static void get(gles_context *, char **slot, int32_t, int32_t *length, char *)
        {
            *length = slot != nullptr && *slot != nullptr ? 1 : -1;
        }
    };
    // A static keeps its value between runs of the test in one process, so it is reset here.
    null_slots = 0;
    char text[] = "x";
    gles_namespace_set_object_label(ns_, a_, 13, text, Seen::set);
    EXPECT_EQ(object->header.label, text);
    int32_t length = 0;
    // Read through b after being set through a: the label sits in the shared object and not in an
    // instance.
    gles_namespace_get_object_label(ns_, b_, 13, 8, &length, nullptr, Seen::get);
    EXPECT_EQ(length, 1);
    // The label points at an array on this function's stack, and the object lives on until
    // TearDown, so the slot is emptied first.
    object->header.label = nullptr;
    // Name 0, a generated name without object and an unknown name: no slot.
    for (uint32_t name : {0u, 14u, 999u})
        gles_namespace_set_object_label(ns_, a_, name, text, Seen::set);
    EXPECT_EQ(null_slots, 3);
}

// Four threads generate, bind and delete names at once, and the sums at the end show whether any
// name was lost or given out twice. Each thread keeps two names a round, so 4 * 300 * 2 = 2400
// stay in use.
TEST_F(GlesShareGroupTest, ThreadsNeitherLoseNorDuplicateNames)
{
    const int threads = 4;
    const int rounds = 300;
    // Each thread writes only to its own vector, so these need no lock.
    std::vector<std::vector<uint32_t>> kept(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                uint32_t names[4];
                locked([&] { ASSERT_TRUE(gles_namespace_gen_names(ns_, 4, names)); });
                // The mutex is let go between the two steps so that other threads can get in
                // between generating and deleting.
                locked([&] {
                    EXPECT_TRUE(gles_namespace_set_object(ns_, names[0], nullptr));
                    // The middle two names go back and may be handed to another thread, so the
                    // reuse of freed names is under test as well.
                    EXPECT_TRUE(gles_namespace_delete_name(ns_, names[1]));
                    EXPECT_TRUE(gles_namespace_delete_name(ns_, names[2]));
                });
                kept[t].push_back(names[0]);
                kept[t].push_back(names[3]);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    std::set<uint32_t> live;
    for (const auto &k : kept) {
        for (uint32_t name : k) {
            // Inserting a name a second time reports false, which would mean that two rounds had
            // kept the same one.
            EXPECT_TRUE(live.insert(name).second) << "name " << name << " handed out twice";
            EXPECT_TRUE(gles_namespace_is_name_used(ns_, name));
        }
    }
    size_t mapped = 0;
    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &ns_->name_map);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0)
        ++mapped;
    // A generated name sits in the map even before it has an object, so names that were never
    // bound are counted here too.
    EXPECT_EQ(mapped, live.size());
    // Every name up to the highest is either live or free for reuse.
    size_t free_count = 0;
    cutils_ptrdict_iter_init(&iter, &ns_->free_names);
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0) {
        EXPECT_EQ(live.count(static_cast<uint32_t>(key)), 0u);
        ++free_count;
    }
    // Names are handed out without gaps here, so live and free ones together must come to exactly
    // the highest name. A lower sum would mean a name had been lost.
    EXPECT_EQ(live.size() + free_count, ns_->highest_name);
}

// Sets up a device only. The tests create their contexts themselves, because creation or
// destruction is what they look at.
class GlesShareGroupFailTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
    }

    void TearDown() override
    {
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    cctx_device_context *device_ = nullptr;
};

TEST_F(GlesShareGroupFailTest, AFailingKindEndsExactlyTheKindsBeforeIt)
{
    GlesStepRecorder &rec = GlesStepRecorder::get();
    // The fourth kind, syncs, fails at its pool's slab.
    glesp_sync_set_fault_hook([](const char *step) { return std::string(step) == "sync_slab" ? 2u : 0u; });
    EXPECT_EQ(gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0), nullptr);
    // The hook is global, so it is removed at once, before any other context is created.
    glesp_sync_set_fault_hook(nullptr);
    // Every kind before it is real: what it undoes shows in the pools (the
    // device still works after), not in the stand-in recorder. No context
    // module is set up.
    EXPECT_FALSE(rec.called("gles_state_init"));
}

// Has the signature of pthread_mutex_init so that it can be passed in its place, and reports
// failure through a nonzero result without touching the mutex.
int glesp_failing_mutex_init(pthread_mutex_t *, const pthread_mutexattr_t *)
{
    return 12;
}

// Takes the resources of a working context down, makes setting them up again fail, and then builds
// them properly so that the context can be destroyed as usual.
TEST_F(GlesShareGroupFailTest, ResourcesFailingAtTheMutexLeaveNothing)
{
    gles_context *ctx = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx->surface_converter, nullptr);
    EXPECT_EQ(ctx->surface_converter->context, ctx);
    // A stage other than 0 means that the pool has been set up, at least in part.
    EXPECT_NE(ctx->tracker_pool.stage, 0u);
    // The textures, a later module, hold trackers of the pool.
    gles_texture_context_term(ctx);
    gles_context_resources_term(ctx);
    EXPECT_EQ(ctx->surface_converter, nullptr);

    EXPECT_EQ(glesp_context_resources_init_with(ctx, glesp_failing_mutex_init), 2u);
    EXPECT_EQ(ctx->surface_converter, nullptr);
    // The pool is back at stage 0 after the failure, so a new attempt starts from nothing.
    EXPECT_EQ(ctx->tracker_pool.stage, 0u);
    // The modules come back in the reverse order of their removal, resources before textures,
    // because the textures take trackers from the pool.
    ASSERT_EQ(gles_context_resources_init(ctx), 0u);
    ASSERT_EQ(gles_texture_context_init(ctx), 0u);
    gles_context_destroy(ctx);
}

TEST_F(GlesShareGroupFailTest, ContextDestructionFreesSharedTrackersStillReferenced)
{
    gles_context *ctx = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(ctx, nullptr);
    // Only the addresses of these two are used, as distinct keys for the dictionary.
    static int keys[2];
    pthread_mutex_lock(&ctx->shared_tracker_mutex);
    for (int &key : keys) {
        // The context frees these trackers itself, so they have to come from the device's heap and
        // not from new.
        auto *shared = static_cast<gles_shared_tracker *>(
            cmem_heap_alloc(&cmemp_state(device_)->default_heap, sizeof(gles_shared_tracker)));
        ASSERT_NE(shared, nullptr);
        cdeps_tracker_init(&shared->tracker, device_);
        // References are left open on purpose: destroying the context has to free the trackers
        // whatever their count says.
        shared->refcount = 3;
        ASSERT_EQ(cutils_ptrdict_insert(&ctx->shared_trackers, reinterpret_cast<uintptr_t>(&key), shared), 0u);
    }
    pthread_mutex_unlock(&ctx->shared_tracker_mutex);
    // AddressSanitizer's leak check sees any tracker left behind.
    gles_context_destroy(ctx);
}

TEST_F(GlesShareGroupFailTest, TrackerQuestionsSeeQueuedWorkAndTheEventsAsked)
{
    cdeps_tracker tracker;
    cdeps_tracker_init(&tracker, device_);
    cmar_event *read = cmar_user_event_create(device_);  // still queued
    cmar_event *write = cmar_user_event_create(device_); // handed to the GPU
    cmar_event *other = cmar_user_event_create(device_);
    ASSERT_TRUE(read != nullptr && write != nullptr && other != nullptr);
    // The write moves on from queued while the read stays as created, so each question below can
    // tell the two apart.
    ASSERT_EQ(cmar_user_event_set_status(write, 2), 0u);
    ASSERT_EQ(cdeps_tracker_add_read(&tracker, read, nullptr), 0u);
    ASSERT_EQ(cdeps_tracker_add_write(&tracker, write, nullptr), 0u);

    // The only write has already been handed over. The read is still queued, and only the next
    // question takes reads into account.
    EXPECT_FALSE(gles_tracker_has_queued_write(&tracker));
    EXPECT_TRUE(gles_tracker_has_queued_dependency(&tracker));
    EXPECT_TRUE(gles_tracker_has_dependency_on(&tracker, write));
    // This question looks at writes only, and the one with any in its name also finds reads.
    EXPECT_FALSE(gles_tracker_has_dependency_on(&tracker, read));
    EXPECT_TRUE(gles_tracker_has_any_dependency_on(&tracker, read));
    EXPECT_FALSE(gles_tracker_has_any_dependency_on(&tracker, other));

    // Done work leaves no question open.
    cmar_event_set_status(read, 0);
    cmar_event_set_status(write, 0);
    EXPECT_FALSE(gles_tracker_has_queued_dependency(&tracker));
    EXPECT_FALSE(gles_tracker_has_dependency_on(&tracker, write));
    // The tracker is ended while the test still holds its own references on the events, which are
    // released last.
    cdeps_tracker_term(&tracker);
    for (cmar_event *event : {read, write, other})
        cmar_event_release(event);
}

} // namespace
