// The platform: its list, its information, the extension strings and the
// extension functions, and a platform or device that cannot be made.

#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cl/src/vexa_vcl_extensions.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_version.h"
#include "device/vexa_buildinfo.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Queries the process-wide platform through the public calls, the extension lookup and the
// loader's dispatch table, and checks that failing calls leave their outputs alone where that is
// promised. The later tests exchange the singleton for null or for a fresh platform to reach
// states a normal load does not give. Such a test must put the loaded platform back before it
// ends, because the other tests use the same singleton. Extension checks work from the shared
// table and the set of disabled names, in table order.
cl_platform_id the_platform()
{
    // The getter gives null without a singleton and also when the platform's device cannot be
    // made, so the pointer is checked before use.
    vcl_platform *p = vcl_platform_get();
    return p != nullptr ? p->handle() : nullptr;
}

// Asks for the size first and then for exactly that many bytes. A result without a final
// terminator comes back as a marker text, so the caller's comparison fails readably.
std::string platform_text(cl_platform_id platform, cl_platform_info param, size_t *size = nullptr)
{
    size_t n = 0;
    EXPECT_EQ(clGetPlatformInfo(platform, param, 0, nullptr, &n), CL_SUCCESS) << std::hex << param;
    // One byte more than the reported size, filled with 'x', catches a write past the end.
    std::vector<char> text(n + 1, 'x');
    EXPECT_EQ(clGetPlatformInfo(platform, param, n, text.data(), nullptr), CL_SUCCESS) << std::hex << param;
    if (size != nullptr)
        *size = n;
    EXPECT_EQ(text[n], 'x') << "nothing written past the size";
    return n > 0 && text[n - 1] == '\0' ? std::string(text.data()) : std::string("(not terminated)");
}

TEST(VclPlatform, PlatformListChecksItsArguments)
{
    // The loader's entry and the ordinary one must behave alike, so both go through the same
    // checks.
    for (auto get : {clGetPlatformIDs, clIcdGetPlatformIDsKHR}) {
        cl_uint count = 99;
        EXPECT_EQ(get(0, nullptr, &count), CL_SUCCESS);
        EXPECT_EQ(count, 1u);

        cl_platform_id list[2] = {nullptr, reinterpret_cast<cl_platform_id>(0x1)};
        EXPECT_EQ(get(2, list, nullptr), CL_SUCCESS);
        EXPECT_EQ(list[0], the_platform());
        EXPECT_EQ(list[1], reinterpret_cast<cl_platform_id>(0x1)) << "only the first entry is written";

        list[0] = nullptr;
        count = 99;
        // A list with room for zero entries is refused before anything is stored, so count keeps
        // its 99.
        EXPECT_EQ(get(0, list, &count), CL_INVALID_VALUE);
        EXPECT_EQ(list[0], nullptr);
        EXPECT_EQ(count, 99u);
        // With neither a list nor a count there is nowhere to put an answer.
        EXPECT_EQ(get(5, nullptr, nullptr), CL_INVALID_VALUE);
    }
}

TEST(VclPlatform, PlatformInformation)
{
    cl_platform_id platform = the_platform();
    ASSERT_NE(platform, nullptr);
    struct Case {
        cl_platform_info param;
        const char *text;
    };
    const Case texts[] = {
        {CL_PLATFORM_PROFILE, "FULL_PROFILE"}, {CL_PLATFORM_NAME, "Qor Platform"},
        {CL_PLATFORM_VENDOR, "Qor"},           {0x0908, "Qor"},
        {CL_PLATFORM_ICD_SUFFIX_KHR, "Qor"},
    };
    for (const Case &c : texts) {
        size_t size = 0;
        EXPECT_EQ(platform_text(platform, c.param, &size), c.text) << std::hex << c.param;
        // The reported size includes the terminator. The text comparison alone would miss an
        // embedded one, as the string is read up to the first zero.
        EXPECT_EQ(size, strlen(c.text) + 1) << std::hex << c.param;
        EXPECT_EQ(platform_text(nullptr, c.param), c.text) << "a NULL platform is the singleton";
    }

    size_t size = 0;
    std::string version = platform_text(platform, CL_PLATFORM_VERSION, &size);
    EXPECT_EQ(version, std::string("OpenCL 2.1 ") + buildinfo_get_version_string());
    EXPECT_EQ(size, version.size() + 1);

    cl_ulong resolution = 0;
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_HOST_TIMER_RESOLUTION, sizeof resolution, &resolution, &size),
              CL_SUCCESS);
    EXPECT_EQ(resolution, 1u);
    EXPECT_EQ(size, 8u);
    cl_version numeric = 0;
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NUMERIC_VERSION, sizeof numeric, &numeric, &size), CL_SUCCESS);
    // The macro packs major, minor and patch into one word: 2 << 22 plus 1 << 12 gives 0x801000.
    EXPECT_EQ(numeric, CL_MAKE_VERSION(2, 1, 0));
    EXPECT_EQ(size, 4u);

    // Neighbours of the accepted values: one below the first query, one past 0x0908, and either
    // side of the loader suffix at 0x0920. The size must stay at 77 for each.
    for (cl_platform_info param : {0x08FFu, 0x0909u, 0x091Fu, 0x0921u, 0u}) {
        size = 77;
        EXPECT_EQ(clGetPlatformInfo(platform, param, 0, nullptr, &size), CL_INVALID_VALUE) << std::hex << param;
        EXPECT_EQ(size, 77u);
    }
    // A device is a live object of the wrong type, so the platform check has to look at more than
    // whether the pointer is null.
    vcl_device *device = vcl_platform_get()->device.load();
    EXPECT_EQ(
        clGetPlatformInfo(reinterpret_cast<cl_platform_id>(device->handle()), CL_PLATFORM_NAME, 0, nullptr, &size),
        CL_INVALID_PLATFORM);
}

TEST(VclPlatform, InformationIntoAShortBufferWritesNothing)
{
    // Twelve bytes hold the letters but not the terminator. The query needs 13 and fails without a
    // partial copy.
    char name[sizeof "Qor Platform" - 1];
    memset(name, 'x', sizeof name);
    size_t size = 77;
    EXPECT_EQ(clGetPlatformInfo(the_platform(), CL_PLATFORM_NAME, sizeof name, name, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(name[0], 'x');
}

// The device's mask leaves out these eight (no GPU model has double
// precision or 64-bit atomics); the platform lists what every available
// device has.
const std::set<std::string> disabled = {
    "cl_khr_fp64",
    "cl_khr_int64_base_atomics",
    "cl_khr_int64_extended_atomics",
    "cl_qor_import_memory_protected",
    "cl_qor_import_memory_android_hardware_buffer",
    "cl_qor_integer_dot_product_accumulate_int8",
    "cl_qor_integer_dot_product_accumulate_int16",
    "cl_qor_integer_dot_product_accumulate_saturate_int8",
};

TEST(VclPlatform, ExtensionsAreTheTwentyEightEnabledNames)
{
    size_t size = 0;
    std::string extensions = platform_text(the_platform(), CL_PLATFORM_EXTENSIONS, &size);
    EXPECT_EQ(size, extensions.size() + 1) << "one terminator";
    EXPECT_NE(extensions.front(), ' ');
    EXPECT_NE(extensions.back(), ' ');
    EXPECT_EQ(extensions.find("  "), std::string::npos);

    std::vector<std::string> names;
    std::istringstream in(extensions);
    for (std::string name; std::getline(in, name, ' ');)
        names.push_back(name);
    // The table's 36 names less the eight disabled ones.
    ASSERT_EQ(names.size(), 28u);
    std::set<std::string> all;
    for (const vcl_extension &e : vcl_extension_table)
        all.insert(e.name);
    // A set drops duplicates, so reaching 36 shows that the table's names are distinct.
    EXPECT_EQ(all.size(), 36u);
    // The position never moves back. A name that belongs earlier in the table therefore runs it to
    // the end, and the check below fails.
    size_t table_at = 0;
    for (const std::string &name : names) {
        EXPECT_EQ(disabled.count(name), 0u) << name;
        // In table order.
        while (table_at < VCL_EXTENSION_COUNT && name != vcl_extension_table[table_at].name)
            table_at++;
        EXPECT_LT(table_at, static_cast<size_t>(VCL_EXTENSION_COUNT)) << name << " out of table order";
    }
    EXPECT_NE(extensions.find("cl_khr_icd"), std::string::npos);
}

TEST(VclPlatform, ExtensionRecordsCarryEachVersion)
{
    size_t size = 0;
    ASSERT_EQ(clGetPlatformInfo(the_platform(), CL_PLATFORM_EXTENSIONS_WITH_VERSION, 0, nullptr, &size), CL_SUCCESS);
    // Each record is 68 bytes, a 4-byte version and a 64-byte name, so 28 of them take 1904.
    ASSERT_EQ(size, 28 * sizeof(cl_name_version));
    std::vector<cl_name_version> records(28);
    ASSERT_EQ(clGetPlatformInfo(the_platform(), CL_PLATFORM_EXTENSIONS_WITH_VERSION, size, records.data(), nullptr),
              CL_SUCCESS);
    std::set<std::string> seen;
    for (const cl_name_version &r : records) {
        // The length is bounded by the field, so a name without a terminator gives 64 and fails
        // the next check instead of being read past its end.
        std::string name(r.name, strnlen(r.name, sizeof r.name));
        ASSERT_LT(name.size(), sizeof r.name);
        EXPECT_EQ(disabled.count(name), 0u) << name;
        seen.insert(name);
        cl_version expected =
            name == "cl_qor_scheduling_controls" ? CL_MAKE_VERSION(0, 1, 0) : CL_MAKE_VERSION(1, 0, 0);
        EXPECT_EQ(r.version, expected) << name;
        for (size_t i = name.size(); i < sizeof r.name; i++)
            ASSERT_EQ(r.name[i], '\0') << name << ": the name field is zero-filled";
    }
    EXPECT_EQ(seen.size(), 28u);
}

TEST(VclPlatform, ExtensionStringsOfMasks)
{
    char text[64];
    // An empty mask still needs one byte for the terminator.
    EXPECT_EQ(vcl_extension_string(0, text), 1u);
    EXPECT_STREQ(text, "");
    // Bit n of the mask selects entry n of the table; bit 10 is cl_khr_icd and bit 35 is the last
    // of the 36 entries.
    EXPECT_EQ(vcl_extension_string(1ull << 10, text), sizeof "cl_khr_icd");
    EXPECT_STREQ(text, "cl_khr_icd");
    // One space joins the names: 10 + 1 + 26 letters and the terminator make 38 bytes, which fits
    // the buffer of 64.
    EXPECT_EQ(vcl_extension_string(1ull << 10 | 1ull << 35, text), sizeof "cl_khr_icd cl_qor_scheduling_controls");
    EXPECT_STREQ(text, "cl_khr_icd cl_qor_scheduling_controls");
    // A null destination asks for the size alone.
    EXPECT_EQ(vcl_extension_string(1ull << 40, nullptr), 1u) << "bits beyond the table name nothing";
    EXPECT_EQ(vcl_extension_versions(0, nullptr), 0u);
    // Again just the size: 36 records of 68 bytes, 2448 in all.
    EXPECT_EQ(vcl_extension_versions(VCL_EXTENSION_MASK_ALL, nullptr), 36u * 68);
}

TEST(VclPlatform, ExtensionFunctionsMatchWholeNames)
{
    std::set<void *> entries;
    for (const vcl_extension_function &f : vcl_extension_function_table) {
        void *entry = clGetExtensionFunctionAddress(f.name);
        EXPECT_NE(entry, nullptr) << f.name;
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(the_platform(), f.name), entry) << f.name;
        // Collecting the addresses in a set shows that no two of the eight names share an entry
        // point.
        entries.insert(entry);
    }
    EXPECT_EQ(entries.size(), 8u) << "eight distinct entry points";

    // A missing suffix, an extra letter and a different case all fail to match. The core function
    // clGetPlatformIDs is not found here either, as the lookup covers extension functions.
    for (const char *name : {"clImportMemory", "clImportMemoryQORx", "climportmemoryqor", "", "clGetPlatformIDs"})
        EXPECT_EQ(clGetExtensionFunctionAddress(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(clGetExtensionFunctionAddress(nullptr), nullptr);
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(the_platform(), nullptr), nullptr);
    // Unlike clGetPlatformInfo, this call does not take a null platform for the singleton.
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(nullptr, "clImportMemoryQOR"), nullptr);
    vcl_device *device = vcl_platform_get()->device.load();
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(reinterpret_cast<cl_platform_id>(device->handle()),
                                                       "clImportMemoryQOR"),
              nullptr);

    // The entries are the functions of their names: the loader's hook lists
    // the platform, the import checks its context.
    auto icd = reinterpret_cast<clIcdGetPlatformIDsKHR_fn>(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"));
    cl_uint count = 0;
    EXPECT_EQ(icd(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    using import_fn =
        cl_mem(CL_API_CALL *)(cl_context, cl_mem_flags, const cl_import_properties_qor *, void *, size_t, cl_int *);
    auto import = reinterpret_cast<import_fn>(clGetExtensionFunctionAddress("clImportMemoryQOR"));
    // Starts as CL_SUCCESS, so the expected error must have been stored by the import itself.
    cl_int error = 0;
    EXPECT_EQ(import(nullptr, 0, nullptr, &count, sizeof count, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

TEST(VclPlatform, DispatchTableHoldsTheEntryPoints)
{
    // Calls go through the table's pointers, as the loader makes them, so an entry in the wrong
    // place would give a wrong answer here.
    const cl_icd_dispatch &d = vcl_icd_dispatch_table;
    cl_uint count = 0;
    EXPECT_EQ(d.clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    size_t size = 0;
    EXPECT_EQ(d.clGetPlatformInfo(the_platform(), CL_PLATFORM_ICD_SUFFIX_KHR, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof "Qor");
    EXPECT_EQ(d.clRetainContext(nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(d.clGetExtensionFunctionAddressForPlatform(the_platform(), "clImportMemoryQOR"),
              clGetExtensionFunctionAddress("clImportMemoryQOR"));
    // Families the runtime does not provide stay empty.
    EXPECT_EQ(reinterpret_cast<void *>(d.clCreateFromGLBuffer), nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(d.clCreateSubDevicesEXT), nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(d.clCreateEventFromEGLSyncKHR), nullptr);
}

// Without a platform, because none could be made at load.
TEST(VclPlatform, NoPlatformAnswersAsNone)
{
    // The swap hands back the previous platform, which must be restored below. The checks in
    // between are EXPECTs, since an ASSERT would return early and leave later tests without a
    // platform.
    vcl_platform *loaded = vclp_platform_swap_singleton(nullptr);
    cl_uint count = 99;
    cl_platform_id list[1] = {reinterpret_cast<cl_platform_id>(0x1)};
    EXPECT_EQ(clGetPlatformIDs(1, list, &count), CL_PLATFORM_NOT_FOUND_KHR);
    // With no platform the count is set to zero but the list entry is left alone.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list[0], reinterpret_cast<cl_platform_id>(0x1));
    EXPECT_EQ(clGetPlatformIDs(0, list, &count), CL_INVALID_VALUE) << "the arguments are checked first";
    size_t size = 0;
    EXPECT_EQ(clGetPlatformInfo(nullptr, CL_PLATFORM_NAME, 0, nullptr, &size), CL_INVALID_PLATFORM);
    // A null platform normally means the singleton, and with none to fall back on it is invalid.
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 0, nullptr, &count), CL_INVALID_PLATFORM);
    EXPECT_EQ(vcl_platform_get(), nullptr);
    vclp_platform_swap_singleton(loaded);
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
}

// An allocator that always fails, given to the platform code to imitate memory running out.
vcl_device *no_device()
{
    return nullptr;
}

// A device that cannot be allocated: the platform stays without one.
TEST(VclPlatform, DeviceThatCannotBeMade)
{
    vcl_platform *fresh = vclp_platform_create();
    // Asserted before the swap, so an early return here cannot leave the wrong singleton in place.
    ASSERT_NE(fresh, nullptr);
    vcl_platform *loaded = vclp_platform_swap_singleton(fresh);
    vclp_platform_set_device_alloc(no_device);

    EXPECT_EQ(vcl_platform_ensure_device(fresh), VCL_STATUS_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(fresh->device.load(), nullptr);
    // A platform is installed, yet the getter answers null because it has no device.
    EXPECT_EQ(vcl_platform_get(), nullptr);
    cl_platform_id list[1] = {reinterpret_cast<cl_platform_id>(0x1)};
    cl_uint count = 0;
    EXPECT_EQ(clGetPlatformIDs(1, list, &count), CL_SUCCESS) << "the platform list still succeeds";
    // The call writes the entry and counts it, but the handle is null, so success alone does not
    // mean a usable platform.
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(count, 1u);
    cl_device_id device = nullptr;
    // The device query reports the reason, out of host memory, instead of an empty list.
    EXPECT_EQ(clGetDeviceIDs(fresh->handle(), CL_DEVICE_TYPE_ALL, 1, &device, &count), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(device, nullptr);

    // Null brings the normal allocator back, which the next step and later tests depend on.
    vclp_platform_set_device_alloc(nullptr);
    // The earlier failure is not remembered; the same platform gets its device on the second try.
    EXPECT_EQ(vcl_platform_ensure_device(fresh), VCL_STATUS_SUCCESS) << "made once it can be";
    EXPECT_NE(fresh->device.load(), nullptr);
    // The loaded platform goes back before the fresh one is released, so the singleton never
    // points at a released object.
    vclp_platform_swap_singleton(loaded);
    vcl_object_release(fresh);
}

// The exit handler (also run when the library is unloaded) takes the
// singleton out and gives back the two references it was loaded with, so no
// platform is left behind an unload.
TEST(VclPlatform, ExitGivesBackBothReferencesOfTheSingleton)
{
    vcl_platform *fresh = vclp_platform_create();
    ASSERT_NE(fresh, nullptr);
    // Creation gives one reference, so the two retains make three. The exit handler drops two, and
    // the one left keeps the object alive to be inspected.
    vcl_object_retain(fresh); // the singleton's own, as at load
    vcl_object_retain(fresh); // the test's, to read the count afterwards
    vcl_platform *loaded = vclp_platform_swap_singleton(fresh);

    vclp_platform_exit();
    EXPECT_EQ(vcl_platform_singleton(), nullptr);
    EXPECT_EQ(fresh->refcount.load(), 1);
    // With the singleton already taken out, running the handler again must not release anything,
    // or the test's own reference would be lost.
    vclp_platform_exit();
    EXPECT_EQ(fresh->refcount.load(), 1) << "a second run finds no singleton";

    vclp_platform_swap_singleton(loaded);
    // Drops the last reference, the one the test kept for reading the count.
    vcl_object_release(fresh);
}

} // namespace
