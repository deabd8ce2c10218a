// Imported memory through clImportMemoryQOR: the checks in their order,
// dma_buf imports of a memfd (the whole descriptor with SIZE_MAX), host
// imports over the application's pages, the kernel handles kept on the
// buffer and the memory commands that refuse such buffers.

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_import.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Imports a memfd and plain application pages through clImportMemoryQOR and checks the returned
// status together with the state left on the buffer object. The fixture supplies a context, a
// descriptor and a reference copy of its three pages; import() forwards to the entry point, and
// cpu() reaches the storage behind a cl_mem so that bytes can be compared. Refusals are tested
// first, then a descriptor import up to the memory commands, then the kernel flags chosen per
// property list, then host pages. The kernel's allocation count measures cleanup: a refused or
// released import has to bring it back to its earlier value.
constexpr cl_import_properties_qor kImportType = 0x40B2;
constexpr cl_import_properties_qor kHost = 0x40B3;
constexpr cl_import_properties_qor kDmaBuf = 0x40B4;
// Takes the values 0 and 1, and only when the last import type in the list is dma_buf. With a host
// import, named or by default, even the value 1 ends in CL_INVALID_PROPERTY.
constexpr cl_import_properties_qor kConsistency = 0x41E3;

// Keeps one descriptor and its expected content per test. The descriptor stays the fixture's own
// throughout: imports are handed its address, and the tests close only descriptors they made
// themselves.
class VclImportTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the code below would go on with an unusable device or context.
        if (HasFatalFailure())
            return;
        context_ = make();
        fd_ = memfd_create("vcl-import-test", MFD_CLOEXEC);
        ASSERT_GE(fd_, 0);
        // Three pages leave room for a page-aligned sub-buffer in the middle and for a write to
        // the second page that the first does not see.
        bytes_.resize(3 * 4096);
        // The value wraps at 256: byte 0 is 1, byte 50 is 251 and byte 51 is 0. The pattern
        // repeats every 256 bytes, so it shows lost or zeroed content but does not tell one page
        // from another.
        for (size_t i = 0; i < bytes_.size(); i++)
            bytes_[i] = static_cast<unsigned char>(i * 5 + 1);
        // Gives the new memfd its size as well as its content. pwrite leaves the descriptor's
        // offset at 0, which keeps the later offset check independent of this setup.
        ASSERT_EQ(pwrite(fd_, bytes_.data(), bytes_.size(), 0), static_cast<ssize_t>(bytes_.size()));
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that failed; fd_ is then still -1 if the descriptor was
        // never made.
        if (fd_ >= 0)
            close(fd_);
        VclContextTest::TearDown();
    }
    // `memory` is the address of the descriptor for a dma_buf import and the first byte of the
    // pages for a host import. The flags come last so that only tests about flags need to name
    // them.
    cl_mem import(const cl_import_properties_qor *properties, void *memory, size_t size, cl_int *error,
                  cl_mem_flags flags = CL_MEM_READ_WRITE)
    {
        return clImportMemoryQOR(context_, flags, properties, memory, size, error);
    }
    // Goes to the storage of the memory object and not to its import backing. The two differ for a
    // dma_buf import, where the backing has no CPU pointer but the storage does. Null means no
    // storage or no mapping.
    static const unsigned char *cpu(cl_mem m)
    {
        vcl_mem_backing *storage = vcl_mem_object_peek_storage(vcl_mem_object::from_handle(m));
        return storage != nullptr ? static_cast<const unsigned char *>(storage->cpu_pointer()) : nullptr;
    }

    cl_context context_ = nullptr;
    int fd_ = -1;
    std::vector<unsigned char> bytes_;
};

// Many cases are wrong in a single way and fix the status of one check; those wrong in two ways
// fix which check comes first.
TEST_F(VclImportTest, ChecksInTheirOrder)
{
    const cl_import_properties_qor dma[] = {kImportType, kDmaBuf, 0};
    struct Case {
        const char *what;
        cl_mem_flags flags;
        std::vector<cl_import_properties_qor> properties;
        bool memory;
        size_t size;
        cl_int error;
    };
    // {0} is an empty list, which means a host import. The order shows in the pair of size 0
    // cases: with a bad key the answer is CL_INVALID_PROPERTY, with a good list
    // CL_INVALID_BUFFER_SIZE. A bad type is not forgiven by a good one after it, and SIZE_MAX is
    // refused for host memory, which has no length of its own to take.
    const Case cases[] = {
        {"alloc host ptr", CL_MEM_ALLOC_HOST_PTR, {0}, true, 64, CL_INVALID_VALUE},
        {"copy host ptr", CL_MEM_COPY_HOST_PTR, {0}, true, 64, CL_INVALID_VALUE},
        {"two access bits", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, {0}, true, 64, CL_INVALID_VALUE},
        {"type 0x40B5", 0, {kImportType, 0x40B5, 0}, true, 64, CL_INVALID_PROPERTY},
        {"type 0x41E2", 0, {kImportType, 0x41E2, 0}, true, 64, CL_INVALID_PROPERTY},
        {"a bad type, then a good one",
         0,
         {kImportType, 0x40B5, kImportType, kDmaBuf, 0},
         true,
         64,
         CL_INVALID_PROPERTY},
        {"key 0x41E2", 0, {0x41E2, 0, 0}, true, 64, CL_INVALID_PROPERTY},
        {"consistency 2", 0, {kImportType, kDmaBuf, kConsistency, 2, 0}, true, 64, CL_INVALID_PROPERTY},
        {"consistency on a host import", 0, {kConsistency, 1, 0}, true, 64, CL_INVALID_PROPERTY},
        {"consistency, host last",
         0,
         {kImportType, kDmaBuf, kConsistency, 1, kImportType, kHost, 0},
         true,
         64,
         CL_INVALID_PROPERTY},
        {"a bad key before the size", 0, {0x41E2, 0, 0}, true, 0, CL_INVALID_PROPERTY},
        {"size 0", 0, {0}, true, 0, CL_INVALID_BUFFER_SIZE},
        {"no memory", 0, {0}, false, 64, CL_INVALID_VALUE},
        {"the whole of a host import", 0, {kImportType, kHost, 0}, true, SIZE_MAX, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        // 1 is no OpenCL status, so a call that forgets to write the error cannot pass for success
        // or for the expected failure.
        cl_int error = 1;
        // The descriptor's address serves as a non-null memory argument even for host imports; all
        // the rows end in a refusal, so no import of fd_ itself as host memory is made.
        EXPECT_EQ(import(c.properties.data(), c.memory ? &fd_ : nullptr, c.size, &error, c.flags), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    cl_int error = 1;
    EXPECT_EQ(clImportMemoryQOR(nullptr, 0, dma, &fd_, 64, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    // A device without the import capability refuses before the flags.
    vcl_device *device = vcl_device::from_handle(device_);
    // The mask belongs to the device object that the rest of the test uses too, so it is saved
    // here and put back as soon as the refusal has been seen.
    const uint64_t kept = device->extension_mask;
    device->extension_mask &= ~(1ull << 25);
    error = 1;
    // CL_MEM_ALLOC_HOST_PTR alone gives CL_INVALID_VALUE in the table above; getting
    // CL_INVALID_CONTEXT here proves that the capability is looked at earlier.
    EXPECT_EQ(clImportMemoryQOR(context_, CL_MEM_ALLOC_HOST_PTR, dma, &fd_, 64, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    device->extension_mask = kept;
    uint64_t size = 1;
    // The shift binds tighter than the bitwise or, so this is the dma_buf type with bit 32 added,
    // the word that asks for a protected import. Its size is not taken from the descriptor, and
    // neither is that of a host import.
    EXPECT_EQ(vcl_dma_buf_size(&fd_, VCL_IMPORT_DMA_BUF | 1ull << 32, &size), VCL_STATUS_INVALID_VALUE);
    EXPECT_EQ(vcl_dma_buf_size(&fd_, VCL_IMPORT_HOST, &size), VCL_STATUS_INVALID_VALUE);
    // The descriptor's own offset stays where the application left it.
    ASSERT_EQ(lseek(fd_, 100, SEEK_SET), 100);
    EXPECT_EQ(vcl_dma_buf_size(&fd_, VCL_IMPORT_DMA_BUF, &size), VCL_STATUS_SUCCESS);
    EXPECT_EQ(size, bytes_.size());
    EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 100);
    // An empty descriptor has no size to take.
    int empty = memfd_create("vcl-import-empty", MFD_CLOEXEC);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(vcl_dma_buf_size(&empty, VCL_IMPORT_DMA_BUF, &size), VCL_STATUS_INVALID_VALUE);
    close(empty);
}

TEST_F(VclImportTest, DmaBufImportSharesTheDescriptorsMemory)
{
    // The type is given twice and the last one counts: the host entry is replaced by dma_buf,
    // which in turn makes the consistency key acceptable.
    const cl_import_properties_qor dma[] = {kImportType, kHost, kImportType, kDmaBuf, kConsistency, 1, 0};
    cl_int error = 1;
    // SIZE_MAX asks for the whole descriptor, so the buffer must report 3 * 4096 = 12288 bytes.
    // Flags of 0 must come back as CL_MEM_READ_WRITE.
    cl_mem m = import(dma, &fd_, SIZE_MAX, &error, 0);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_NE(m, nullptr);
    size_t size = 0;
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, bytes_.size());
    cl_mem_flags flags = 0;
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_FLAGS, sizeof flags, &flags, nullptr), CL_SUCCESS);
    EXPECT_EQ(flags, static_cast<cl_mem_flags>(CL_MEM_READ_WRITE));
    void *host = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_HOST_PTR, sizeof host, &host, nullptr), CL_SUCCESS);
    EXPECT_EQ(host, &fd_) << "the memory argument: the descriptor's address";
    // The buffer's storage is the descriptor's memory, both ways.
    const unsigned char *p = cpu(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, bytes_.data(), bytes_.size()), 0);
    const unsigned char changed = 0xA5;
    // Byte 4097 held 4097 * 5 + 1 = 20486, which is 6 modulo 256, so reading 0xA5 through the
    // mapping can only come from this write and shows that the import made no copy.
    ASSERT_EQ(pwrite(fd_, &changed, 1, 4097), 1);
    EXPECT_EQ(p[4097], changed);

    // Its kernel handle goes with every command that uses it.
    vcl_mem_object *object = vcl_mem_object::from_handle(m);
    ASSERT_EQ(object->external_handle_count, 1u);
    ASSERT_NE(object->image_backing, nullptr);
    uint64_t word = 0;
    // The cast holds because the backing of an imported buffer is a vcl_import_backing. The word
    // read from its memory must be the one kept on the object, and not zero.
    ASSERT_TRUE(
        cmem_gpu_mem_get_external_resource(&static_cast<vcl_import_backing *>(object->image_backing)->memory, &word));
    EXPECT_EQ(object->external_handles[0], word);
    EXPECT_NE(word, 0u);
    EXPECT_NE(object->image_backing->kernel_handle(), 0u);
    // The import backing of a descriptor has no CPU address; the mapping compared above belongs to
    // the buffer's storage.
    EXPECT_EQ(object->image_backing->cpu_pointer(), nullptr);

    // Memory commands refuse it.
    cl_command_queue q = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    unsigned char out[16];
    // Queue, range and pointer are all valid, so the refusal comes from the kind of buffer and not
    // from the arguments.
    EXPECT_EQ(clEnqueueReadBuffer(q, m, CL_TRUE, 0, sizeof out, out, 0, nullptr, nullptr), CL_INVALID_OPERATION);
    EXPECT_EQ(clEnqueueWriteBuffer(q, m, CL_TRUE, 0, sizeof out, out, 0, nullptr, nullptr), CL_INVALID_OPERATION);
    // So do they a sub-buffer of it, whose root keeps the handles.
    const cl_buffer_region region = {4096, 4096};
    cl_mem sub = clCreateSubBuffer(m, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clEnqueueReadBuffer(q, sub, CL_TRUE, 0, sizeof out, out, 0, nullptr, nullptr), CL_INVALID_OPERATION);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);

    // A part of the descriptor is imported as asked.
    const cl_import_properties_qor plain[] = {kImportType, kDmaBuf, 0};
    m = import(plain, &fd_, 100, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);

    // More than the descriptor holds is refused, and nothing of the import
    // stays behind.
    const uint64_t allocations = kgate_alloc_count();
    error = 1;
    // 12289 bytes, one past the end. Here the size passes the entry checks and the import itself
    // fails, hence CL_OUT_OF_HOST_MEMORY and not a size error.
    EXPECT_EQ(import(plain, &fd_, bytes_.size() + 1, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(kgate_alloc_count(), allocations);
}

TEST_F(VclImportTest, TheKernelImportsWithTheFlagsOfTheRequest)
{
    // The expected cache bits depend on the device. At level 0 a plain import must read 0x4300F |
    // 0x800 = 0x4380F, otherwise 0x4300F | 0x8400 = 0x4B40F.
    const uint32_t coherency = vcl_device_get_coherency_level() != 0 ? 0x8400 : 0x800;
    // Lives outside the loop so that the pages outlast the import made on them. A vector promises
    // no page alignment, so the import may begin inside a page.
    std::vector<unsigned char> host(4096, 3);
    struct Case {
        const char *what;
        std::vector<cl_import_properties_qor> properties;
        bool dma_buf;
        uint32_t flags;
    };
    // Consistency 0 must equal leaving the key out; consistency 1 adds one bit, giving 0x404380F
    // on a device of level 0.
    const Case cases[] = {
        {"host", {0}, false, 0x4300F | coherency},
        {"dma_buf", {kImportType, kDmaBuf, 0}, true, 0x4300F | coherency},
        {"dma_buf, consistency 0", {kImportType, kDmaBuf, kConsistency, 0, 0}, true, 0x4300F | coherency},
        {"dma_buf, consistency 1", {kImportType, kDmaBuf, kConsistency, 1, 0}, true, 0x4300F | coherency | 0x4000000},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        cl_mem m = import(c.properties.data(), c.dma_buf ? static_cast<void *>(&fd_) : host.data(),
                          c.dma_buf ? SIZE_MAX : host.size(), &error);
        ASSERT_EQ(error, CL_SUCCESS) << c.what;
        vcl_mem_object *object = vcl_mem_object::from_handle(m);
        uint32_t flags = 0;
        // Asks the kernel side for the flags of the handle, so the comparison covers what was
        // really requested and not a copy kept on the object.
        ASSERT_EQ(base_mem_query_flags(object->device_context, object->image_backing->kernel_handle(), &flags), 0u)
            << c.what;
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_EQ(object->flags & VCL_MEM_PROTECTED, 0u) << c.what;
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    }

    // A protected import (never asked for through the entry point): its own
    // kernel flags, a protected buffer, and no CPU mapping of the storage.
    uint32_t status = 1;
    // Calls the internal creation directly because bit 32 of the type has no property that sets
    // it. The result is an object and not a handle, and is given back with vcl_object_release.
    vcl_mem_object *secure = vcl_import_memory_create(object(context_), CL_MEM_READ_WRITE,
                                                      VCL_IMPORT_DMA_BUF | 1ull << 32, 4096, &fd_, &status);
    ASSERT_EQ(status, VCL_STATUS_SUCCESS);
    ASSERT_NE(secure, nullptr);
    EXPECT_NE(secure->flags & VCL_MEM_PROTECTED, 0u);
    uint32_t flags = 0;
    ASSERT_EQ(base_mem_query_flags(secure->device_context, secure->image_backing->kernel_handle(), &flags), 0u);
    // Expected to be 0x5080C at any coherency level: unlike the imports above, this one does not
    // use the `coherency` value.
    EXPECT_EQ(flags, 0x5000Cu | 0x800u);
    vcl_mem_backing *storage = vcl_mem_object_peek_storage(secure);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->cpu_pointer(), nullptr);
    // The GPU address shows that the storage is real and that only the CPU side is left without a
    // mapping.
    EXPECT_NE(storage->gpu_address(), 0u);
    vcl_object_release(secure);
    // Its whole size cannot be asked for.
    status = 0;
    // The refusal matches vcl_dma_buf_size, which gives no size for a type with bit 32 set.
    EXPECT_EQ(vcl_import_memory_create(object(context_), CL_MEM_READ_WRITE, VCL_IMPORT_DMA_BUF | 1ull << 32, SIZE_MAX,
                                       &fd_, &status),
              nullptr);
    EXPECT_EQ(status, VCL_STATUS_INVALID_VALUE);
}

TEST_F(VclImportTest, HostImportWorksOnTheApplicationsPages)
{
    const size_t size = 2 * 4096;
    // aligned_alloc wants a size that is a multiple of the alignment; two full pages meet that and
    // keep other heap data off the imported pages.
    auto *memory = static_cast<unsigned char *>(aligned_alloc(4096, size));
    ASSERT_NE(memory, nullptr);
    for (size_t i = 0; i < size; i++)
        memory[i] = static_cast<unsigned char>(i * 3);
    const uint64_t allocations = kgate_alloc_count();
    cl_int error = 1;
    cl_mem m = import(nullptr, memory, size, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    vcl_mem_object *object = vcl_mem_object::from_handle(m);
    // Despite its name the field holds the complete address of the memory, not just the part below
    // the page size.
    EXPECT_EQ(object->host_page_offset, reinterpret_cast<uintptr_t>(memory));
    EXPECT_EQ(object->image_backing->cpu_pointer(), memory);
    EXPECT_EQ(object->external_handle_count, 1u);
    const unsigned char *p = cpu(m);
    // The same address, not merely equal content: the buffer works in place.
    ASSERT_EQ(p, memory);
    // Byte 4100 was 4100 * 3 modulo 256 = 12, so the new value 0x5A is a real change, and the loop
    // after the release makes an exception for this index.
    memory[4100] = 0x5A;
    EXPECT_EQ(p[4100], 0x5A);
    void *host = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_HOST_PTR, sizeof host, &host, nullptr), CL_SUCCESS);
    EXPECT_EQ(host, memory);
    // One host import costs exactly one kernel allocation.
    EXPECT_EQ(kgate_alloc_count(), allocations + 1);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    // The import is undone and the pages stay the application's, as they
    // were.
    EXPECT_EQ(kgate_alloc_count(), allocations);
    size_t changed = 0;
    for (size_t i = 0; i < size; i++)
        changed += memory[i] != (i == 4100 ? 0x5A : static_cast<unsigned char>(i * 3));
    EXPECT_EQ(changed, 0u);
    free(memory);

    // Memory the application does not have cannot be imported.
    void *two = mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(two, MAP_FAILED);
    // Leaves a mapped page followed by a hole, so an import of both pages starts well and fails at
    // the second. The first page is unmapped at the end of this step.
    ASSERT_EQ(munmap(static_cast<unsigned char *>(two) + 4096, 4096), 0);
    error = 1;
    EXPECT_EQ(import(nullptr, two, 2 * 4096, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(kgate_alloc_count(), allocations);
    ASSERT_EQ(munmap(two, 4096), 0);

    // The stand-in kernel answers a host import with the application's own
    // address: a second import sharing a page of a live one is refused
    // whole, and the first keeps its import.
    auto *page = static_cast<unsigned char *>(aligned_alloc(4096, 2 * 4096));
    ASSERT_NE(page, nullptr);
    // Neither the start nor the size is page-aligned: the 64 bytes begin 16 bytes into the page.
    cl_mem first = import(nullptr, page + 16, 64, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    error = 1;
    // Bytes 1024 to 1087 do not overlap bytes 16 to 79 of the first import, yet they share its
    // page, and the page is what counts.
    EXPECT_EQ(import(nullptr, page + 1024, 64, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(kgate_alloc_count(), allocations + 1);
    vcl_mem_object *kept = vcl_mem_object::from_handle(first);
    uint32_t kernel_flags = 0;
    // A handle that still answers shows that undoing the refused import did not take the live one
    // with it.
    EXPECT_EQ(base_mem_query_flags(kept->device_context, kept->image_backing->kernel_handle(), &kernel_flags), 0u);
    // Succeeds beside the live import because it covers the following page only.
    cl_mem next_page = import(nullptr, page + 4096, 4096, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(next_page), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(first), CL_SUCCESS);
    EXPECT_EQ(kgate_alloc_count(), allocations);
    // The range refused before is accepted once the page has no import left, so the refusal leaves
    // no trace.
    cl_mem again = import(nullptr, page + 1024, 64, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(again), CL_SUCCESS);
    free(page);

    // An empty property list is a host import too.
    std::vector<unsigned char> small(64, 7);
    const cl_import_properties_qor empty[] = {0};
    m = import(empty, small.data(), small.size(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

} // namespace
