/*
 * Drives the blob cache adapter through its ops table, with a map in the role of the application's
 * cache. The adapter calls FakeCache's static callbacks, which find their object through the user
 * pointer. A stored value is an 8-byte payload size followed by the payload, and the tests check
 * both directions of that format as well as values that break it. A load returns the payload's
 * size, and zero stands for a miss.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "programs/objects/vexa_cpom_blob_cache.h"
#include "tests/programs/cpom_fixture.h"

namespace {

// The application's cache: values by key, with a knob that makes the
// second of a pair of load calls see another size.
struct FakeCache {
    std::map<std::string, std::vector<uint8_t>> values;
    int64_t last_key_size = -1;
    int64_t shift_second_load = 0;
    // Counts only the calls that find their key, since a miss returns before the increment.
    int loads = 0;

    static void Store(const void *key, int64_t key_size, const void *value, int64_t value_size, void *user)
    {
        auto *self = static_cast<FakeCache *>(user);
        self->last_key_size = key_size;
        const auto *v = static_cast<const uint8_t *>(value);
        // The key is built from pointer and length and so needs no terminator. A second store
        // under the same key replaces the value.
        self->values[std::string(static_cast<const char *>(key), key_size)].assign(v, v + value_size);
    }
    static int64_t Load(const void *key, int64_t key_size, void *value, int64_t value_size, void *user)
    {
        auto *self = static_cast<FakeCache *>(user);
        self->last_key_size = key_size;
        auto it = self->values.find(std::string(static_cast<const char *>(key), key_size));
        if (it == self->values.end())
            return 0;
        int64_t size = static_cast<int64_t>(it->second.size());
        // An odd count marks the second call of a pair. This holds as long as each adapter load of
        // a present key makes two calls.
        if (self->loads++ % 2 == 1)
            size += self->shift_second_load;
        // The value is copied whole or not at all, but its size is returned either way. A call
        // with a null buffer is thus a size query.
        if (value != nullptr && value_size >= size)
            memcpy(value, it->second.data(), size);
        return size;
    }
    // The header is the caller's and is not derived from the payload, so a test can make the two
    // disagree.
    void Put(const std::string &key, uint64_t header, const std::string &payload)
    {
        std::vector<uint8_t> v(8 + payload.size());
        memcpy(v.data(), &header, 8);
        memcpy(v.data() + 8, payload.data(), payload.size());
        values[key] = v;
    }
};

class CpomBlobCacheTest : public CpomTest {
  protected:
    void SetUp() override
    {
        CpomTest::SetUp();
        cpom_blob_cache_adapter_init(&adapter, &callbacks, ctx);
    }
    uint64_t Load(const char *key, void *buffer, uint64_t size)
    {
        return adapter.ops->load(&adapter, key, buffer, size);
    }

    FakeCache cache;
    cpom_blob_cache_callbacks callbacks{FakeCache::Store, FakeCache::Load, &cache};
    cpom_blob_cache_adapter adapter;
    // Keys are the first 20 bytes of a longer text.
    const char *key = "0123456789abcdefghijKLMNOP";
};

TEST_F(CpomBlobCacheTest, StoredValuesCarryTheirSizeAndLoadBack)
{
    EXPECT_EQ(adapter.ops, &cpom_blob_cache_adapter_ops);
    const std::string payload = "compiled program of 32 bytes....";
    adapter.ops->store(&adapter, key, payload.data(), payload.size());
    // The key text has 26 characters, and only 20 reach the callback.
    EXPECT_EQ(cache.last_key_size, 20);
    ASSERT_EQ(cache.values.count(std::string(key, 20)), 1u);
    const std::vector<uint8_t> &value = cache.values[std::string(key, 20)];
    // The payload has 32 bytes, so the stored value has 40.
    ASSERT_EQ(value.size(), payload.size() + 8);
    uint64_t header;
    memcpy(&header, value.data(), 8);
    EXPECT_EQ(header, payload.size());

    EXPECT_EQ(Load(key, nullptr, 0), payload.size());
    char out[64] = {};
    EXPECT_EQ(Load(key, out, sizeof out), payload.size());
    EXPECT_EQ(std::string(out, payload.size()), payload);

    // A short buffer gets only its size.
    char small[5] = {'#', '#', '#', '#', '#'};
    // The limit applies to the payload without its header. The fifth byte lies outside the given
    // size and has to keep its '#'.
    EXPECT_EQ(Load(key, small, 4), 4u);
    EXPECT_EQ(std::string(small, 5), "comp#");

    EXPECT_EQ(Load("not stored at all...", out, sizeof out), 0u);
    adapter.ops->destructor(&adapter);
}

TEST_F(CpomBlobCacheTest, AValueThatChangesBetweenTheTwoLoadsIsAMiss)
{
    cache.Put(std::string(key, 20), 4, "abcd");
    // The stored value has 12 bytes, so the first call reports 12 and the second 15. With -1
    // below, the second reports 11.
    cache.shift_second_load = 3;
    char out[32];
    EXPECT_EQ(Load(key, out, sizeof out), 0u);
    cache.shift_second_load = -1;
    EXPECT_EQ(Load(key, nullptr, 0), 0u);
    cache.shift_second_load = 0;
    EXPECT_EQ(Load(key, nullptr, 0), 4u);
}

TEST_F(CpomBlobCacheTest, ValuesWhoseHeaderDoesNotMatchAreMisses)
{
    char out[64];
    const std::string k(key, 20);
    // Shorter than a header.
    cache.values[k] = {1, 2, 3};
    EXPECT_EQ(Load(key, nullptr, 0), 0u);
    EXPECT_EQ(Load(key, out, sizeof out), 0u);
    // A header claiming more, or less, than follows.
    const uint64_t headers[] = {5, 3, 0, ~0ull};
    // Four payload bytes follow each header, so 5 claims too many and 3 and 0 too few. ~0 is the
    // overflow case: adding the 8 header bytes to it wraps round to 7.
    for (uint64_t h : headers) {
        cache.Put(k, h, "abcd");
        EXPECT_EQ(Load(key, nullptr, 0), 0u) << h;
        EXPECT_EQ(Load(key, out, sizeof out), 0u) << h;
    }
    // An empty payload is a value of its own: nothing to copy.
    cache.Put(k, 0, "");
    // The result is the same zero that a miss gives, so a caller cannot tell the two apart by it.
    EXPECT_EQ(Load(key, nullptr, 0), 0u);
}

} // namespace
