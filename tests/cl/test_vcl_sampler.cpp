// Sampler objects through the entry points: both creation paths with their
// checks and defaults, the state each device builds, information, retain
// and release.

#include <gtest/gtest.h>

#include <string.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_sampler.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Adds one context to the base fixture's device, and a checked reader for sampler queries that
// return four bytes.
class VclSamplerTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check make() would still run on a half-built fixture.
        if (HasFatalFailure())
            return;
        context_ = make();
    }
    // Also checks that the query succeeds and reports four bytes. The checks are EXPECT because
    // gtest's ASSERT macros return without a value and cannot stand in a function that returns
    // one.
    cl_uint u32(cl_sampler s, cl_sampler_info name)
    {
        cl_uint v = 0xDEAD;
        size_t size = 0;
        EXPECT_EQ(clGetSamplerInfo(s, name, sizeof v, &v, &size), CL_SUCCESS);
        EXPECT_EQ(size, sizeof v);
        return v;
    }
    cl_context context_ = nullptr;
};

TEST_F(VclSamplerTest, CreateSamplerChecks)
{
    struct Case {
        cl_bool normalized;
        cl_addressing_mode addressing;
        cl_filter_mode filter;
        cl_int error;
    };
    // Unnormalized coordinates are refused with either repeat mode, though mode and filter are
    // valid in themselves. The other refusals sit just outside the enumerations: one below
    // CL_ADDRESS_NONE, one above CL_ADDRESS_MIRRORED_REPEAT, and one on each side of the two
    // filter modes.
    const Case cases[] = {
        {CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, CL_SUCCESS},
        {CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, CL_SUCCESS},
        {CL_TRUE, CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_LINEAR, CL_SUCCESS},
        {CL_FALSE, CL_ADDRESS_REPEAT, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {CL_FALSE, CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {CL_TRUE, CL_ADDRESS_NONE - 1, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {CL_TRUE, CL_ADDRESS_MIRRORED_REPEAT + 1, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR + 1, CL_INVALID_VALUE},
        {CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST - 1, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        // OpenCL's codes are zero or negative, so a 1 left here means the call never wrote its
        // result.
        cl_int error = 1;
        cl_sampler s = clCreateSampler(context_, c.normalized, c.addressing, c.filter, &error);
        EXPECT_EQ(error, c.error) << c.addressing << " " << c.filter;
        EXPECT_EQ(s == nullptr, c.error != CL_SUCCESS);
        if (s == nullptr)
            continue;
        EXPECT_EQ(u32(s, CL_SAMPLER_NORMALIZED_COORDS), c.normalized);
        EXPECT_EQ(u32(s, CL_SAMPLER_ADDRESSING_MODE), c.addressing);
        EXPECT_EQ(u32(s, CL_SAMPLER_FILTER_MODE), c.filter);
        // This creation path takes no property list, so the stored list is empty and starts with
        // its terminating zero.
        EXPECT_EQ(vcl_sampler::from_handle(s)->properties[0], 0u);
        EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);
    }
    cl_int error = 1;
    EXPECT_EQ(clCreateSampler(nullptr, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

TEST_F(VclSamplerTest, PropertiesAndTheirDefaults)
{
    cl_int error = 1;
    // A null list is valid and leaves all three settings at their defaults.
    cl_sampler s = clCreateSamplerWithProperties(context_, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(u32(s, CL_SAMPLER_NORMALIZED_COORDS), static_cast<cl_uint>(CL_TRUE));
    EXPECT_EQ(u32(s, CL_SAMPLER_ADDRESSING_MODE), static_cast<cl_uint>(CL_ADDRESS_CLAMP));
    EXPECT_EQ(u32(s, CL_SAMPLER_FILTER_MODE), static_cast<cl_uint>(CL_FILTER_NEAREST));
    EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);

    // The accepted pairs are kept in their order.
    const cl_sampler_properties given[] = {CL_SAMPLER_FILTER_MODE,
                                           CL_FILTER_LINEAR,
                                           CL_SAMPLER_NORMALIZED_COORDS,
                                           CL_FALSE,
                                           CL_SAMPLER_ADDRESSING_MODE,
                                           CL_ADDRESS_CLAMP_TO_EDGE,
                                           0};
    s = clCreateSamplerWithProperties(context_, given, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(u32(s, CL_SAMPLER_NORMALIZED_COORDS), static_cast<cl_uint>(CL_FALSE));
    EXPECT_EQ(u32(s, CL_SAMPLER_ADDRESSING_MODE), static_cast<cl_uint>(CL_ADDRESS_CLAMP_TO_EDGE));
    EXPECT_EQ(u32(s, CL_SAMPLER_FILTER_MODE), static_cast<cl_uint>(CL_FILTER_LINEAR));
    const vcl_sampler *object = vcl_sampler::from_handle(s);
    // Seven entries are the three pairs and the terminating zero. The filter, the highest of the
    // three keys, comes first, so a list stored in ascending key order would fail here.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(object->properties[i], static_cast<uint64_t>(given[i])) << i;
    EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);

    struct Case {
        const char *what;
        cl_sampler_properties list[7];
    };
    // A repeated key is refused even when both values agree, as with normalized and addressing
    // here. In the last list each value is valid alone and repeat comes before CL_FALSE, so the
    // combination can be judged only once the whole list is read: at the first pair the default is
    // still normalized.
    const Case refused[] = {
        {"the filter twice", {CL_SAMPLER_FILTER_MODE, CL_FILTER_NEAREST, CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR, 0}},
        {"normalized twice", {CL_SAMPLER_NORMALIZED_COORDS, CL_TRUE, CL_SAMPLER_NORMALIZED_COORDS, CL_TRUE, 0}},
        {"addressing twice",
         {CL_SAMPLER_ADDRESSING_MODE, CL_ADDRESS_CLAMP, CL_SAMPLER_ADDRESSING_MODE, CL_ADDRESS_CLAMP, 0}},
        {"normalized 2", {CL_SAMPLER_NORMALIZED_COORDS, 2, 0}},
        {"an addressing mode too high", {CL_SAMPLER_ADDRESSING_MODE, CL_ADDRESS_MIRRORED_REPEAT + 1, 0}},
        {"a filter mode too high", {CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR + 1, 0}},
        {"an unknown key", {CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR, CL_SAMPLER_REFERENCE_COUNT, 1, 0}},
        {"repeat unnormalized",
         {CL_SAMPLER_ADDRESSING_MODE, CL_ADDRESS_REPEAT, CL_SAMPLER_NORMALIZED_COORDS, CL_FALSE, 0}},
    };
    for (const Case &c : refused) {
        error = 1;
        EXPECT_EQ(clCreateSamplerWithProperties(context_, c.list, &error), nullptr) << c.what;
        EXPECT_EQ(error, CL_INVALID_VALUE) << c.what;
    }
    // error still holds CL_INVALID_VALUE from the loop, so the next check also proves that it was
    // written anew.
    EXPECT_EQ(clCreateSamplerWithProperties(nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

TEST_F(VclSamplerTest, DeviceStateAndInformation)
{
    cl_int error = 1;
    cl_sampler s = clCreateSampler(context_, CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    vcl_sampler *sampler = vcl_sampler::from_handle(s);
    ASSERT_NE(sampler, nullptr);
    // The device's pair is the one its descriptor operation builds.
    vcl_device *device = vcl_device::from_handle(device_);
    const vcl_sampler_descriptor *state = sampler->states[device->device_index];
    ASSERT_NE(state, nullptr);
    vcl_sampler_descriptor *expected = nullptr;
    // The 3 and 1 are the device's numbers for the repeat and linear given to clCreateSampler
    // above; they must lead to the same flags and descriptor.
    ASSERT_EQ(device->create_sampler_descriptor(object(context_)->device_context, true, 3, 1, &expected),
              VCL_STATUS_SUCCESS);
    EXPECT_EQ(state->flags, expected->flags);
    EXPECT_EQ(state->flags, vcl_sampler_flags_word(true, VCL_CLK_ADDRESS_REPEAT, VCL_CLK_FILTER_LINEAR));
    EXPECT_EQ(memcmp(state->descriptor, expected->descriptor, sizeof expected->descriptor), 0);
    // Repeat (wrap code 8 on S, T and R), normalized, linear.
    const uint8_t head[4] = {1, 0x88, 0x08, 0xC2};
    // The memcmp before this one sets two results of the same operation against each other; fixed
    // bytes also catch an error both would share.
    EXPECT_EQ(memcmp(state->descriptor, head, sizeof head), 0);
    // The test gives back the descriptor it had built; state belongs to the sampler and is not
    // released here.
    device->release_sampler_descriptor(expected);

    cl_context c = nullptr;
    size_t size = 0;
    EXPECT_EQ(clGetSamplerInfo(s, CL_SAMPLER_CONTEXT, sizeof c, &c, &size), CL_SUCCESS);
    EXPECT_EQ(c, context_);
    EXPECT_EQ(size, sizeof c);
    EXPECT_EQ(u32(s, CL_SAMPLER_REFERENCE_COUNT), 1u);
    EXPECT_EQ(clRetainSampler(s), CL_SUCCESS);
    EXPECT_EQ(u32(s, CL_SAMPLER_REFERENCE_COUNT), 2u);
    EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);
    cl_uint v = 0;
    // Three refusals: a name this query does not serve, the value one below
    // CL_SAMPLER_REFERENCE_COUNT, and a two-byte buffer for a four-byte value.
    EXPECT_EQ(clGetSamplerInfo(s, CL_SAMPLER_PROPERTIES, sizeof v, &v, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSamplerInfo(s, CL_SAMPLER_REFERENCE_COUNT - 1, sizeof v, &v, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSamplerInfo(s, CL_SAMPLER_FILTER_MODE, 2, &v, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSamplerInfo(s, CL_SAMPLER_FILTER_MODE, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(cl_uint));

    // The sampler holds its context.
    cl_uint count = 0;
    ASSERT_EQ(clGetContextInfo(context_, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    // One reference is the fixture's and one the sampler's. The earlier retain was already
    // released, so the next release is the sampler's last and must give the context's reference
    // back.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(clReleaseSampler(s), CL_SUCCESS);
    ASSERT_EQ(clGetContextInfo(context_, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(clRetainSampler(nullptr), CL_INVALID_SAMPLER);
    // A live handle of another kind must be refused too, so the check has to go beyond null.
    EXPECT_EQ(clReleaseSampler(reinterpret_cast<cl_sampler>(context_)), CL_INVALID_SAMPLER);
    EXPECT_EQ(clGetSamplerInfo(nullptr, CL_SAMPLER_FILTER_MODE, sizeof v, &v, nullptr), CL_INVALID_SAMPLER);
}

TEST_F(VclSamplerTest, NoDeviceThatSamplesImages)
{
    vcl_device *device = vcl_device::from_handle(device_);
    const uint32_t kept = device->capabilities;
    device->capabilities &= ~VCL_DEVICE_IMAGE_SUPPORT;
    cl_int error = 1;
    EXPECT_EQ(clCreateSampler(context_, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_OPERATION);
    // Restored before the ASSERT below, which would leave the test early and skip it.
    device->capabilities = kept;
    // Nothing of the failed sampler holds the context.
    cl_uint count = 0;
    ASSERT_EQ(clGetContextInfo(context_, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
}

} // namespace
