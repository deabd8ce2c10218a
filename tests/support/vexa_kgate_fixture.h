#ifndef VEXA_KGATE_FIXTURE_H
#define VEXA_KGATE_FIXTURE_H

// Fixture for tests that reach the GPU through the kgate stand-in: a fresh
// default device 0 for every test, and a check that the test left no device
// descriptor, allocation or GPU thread behind.
//
// Tests that keep the process-wide device context open on purpose clear
// check_leaks_.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kgate/vexa_kgate.h"

class KgateTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // CTest sets it; a binary started by hand gets the same device.
        setenv("VEXA_KGATE_STANDIN", "1", 0);
        kgate_reset();
    }

    void TearDown() override
    {
        if (check_leaks_) {
            EXPECT_EQ(kgate_open_count(), 0u) << "device descriptors left open";
            EXPECT_EQ(kgate_alloc_count(), 0u) << "GPU allocations left behind";
            EXPECT_FALSE(kgate_gpu_thread_running()) << "the GPU thread outlived the descriptors";
        }
        kgate_reset();
    }

    // Device `index` with the default model, and the same with a product id.
    static void add_device(uint32_t index) { ASSERT_EQ(kgate_device_add(index), 0u); }
    static void add_device(uint32_t index, uint32_t product_id)
    {
        ASSERT_EQ(kgate_device_add(index), 0u);
        ASSERT_EQ(kgate_device_set_prop(index, 1, product_id, 2), 0u);
    }

    bool check_leaks_ = true;
};

#endif
