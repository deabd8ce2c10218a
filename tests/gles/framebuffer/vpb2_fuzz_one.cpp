#include "tests/gles/framebuffer/vpb2_fuzz_one.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gles/framebuffer/vexa_gles_vpb2.h"
#include "programs/link/vexa_cpom_limits.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace vpb2test {

namespace {

using Bytes = std::vector<uint8_t>;

void *heap_alloc(void *, size_t size)
{
    return malloc(size);
}
const vpb2_allocator heap = {nullptr, heap_alloc, free};

// Containers as the writer makes them, over well-formed stage binaries:
// graphics programs with bindings, a fragment-only and a compute program.
const std::vector<Bytes> &seeds()
{
    static const std::vector<Bytes> s = [] {
        std::vector<Bytes> binaries = vbs2test::rich_binaries();
        cutils_strdict bindings;
        cutils_strdict_init(&bindings, nullptr, heap_alloc, free);
        const char *names[] = {"gl_VertexID", "gl_InstanceID", "pos", "normal"};
        for (uint32_t i = 0; i < 4; i++)
            cutils_strdict_insert(&bindings, names[i], reinterpret_cast<void *>(uintptr_t(16 + i)), false);
        const std::vector<std::vector<uint32_t>> sets = {
            {CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT},
            {CPOM_SLOT_VERTEX, CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_TESS_EVALUATION, CPOM_SLOT_FRAGMENT},
            {CPOM_SLOT_FRAGMENT},
            {CPOM_SLOT_COMPUTE},
        };
        std::vector<Bytes> out;
        for (size_t i = 0; i < binaries.size(); i++) {
            vpb2_stages stages = {};
            const std::vector<uint32_t> &set = sets[i % sets.size()];
            for (size_t k = 0; k < set.size(); k++) {
                const Bytes &b = binaries[(i + k) % binaries.size()];
                stages.data[set[k]] = b.data();
                stages.size[set[k]] = b.size();
            }
            void *container = nullptr;
            uint32_t length = 0;
            if (vpb2_write(&heap, &stages, &bindings, uint8_t(i & 1), &container, &length) == 0) {
                out.emplace_back(static_cast<uint8_t *>(container), static_cast<uint8_t *>(container) + length);
                free(container);
            }
        }
        cutils_strdict_term(&bindings);
        return out;
    }();
    return s;
}

bool read_keeps_contract(const Bytes &input)
{
    // An exactly sized copy: any read past the container is out of bounds.
    size_t length = input.size();
    std::unique_ptr<uint8_t[]> owned(new uint8_t[length != 0 ? length : 1]);
    uint8_t *b = owned.get();
    if (length != 0)
        memcpy(b, input.data(), length);
    vpb2_check_version(b, length);
    // The stage tags by slot, then the bindings and the two fixed words.
    const char *tags[CPOM_SLOT_COUNT + 3] = {};
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
        tags[slot] = vpb2_stage_tags[slot];
    tags[CPOM_SLOT_COUNT] = "BATT";
    tags[CPOM_SLOT_COUNT + 1] = "VRSN";
    tags[CPOM_SLOT_COUNT + 2] = "SSEP";
    for (uint32_t t = 0; t < CPOM_SLOT_COUNT + 3; t++) {
        const void *payload = nullptr;
        uint32_t size = 0;
        if (!vpb2_find_chunk(b, length, tags[t], &payload, &size)) {
            if (payload != nullptr || size != 0)
                return false;
            continue;
        }
        const auto *p = static_cast<const uint8_t *>(payload);
        if (p < b + VPB2_HEADER_SIZE || uint64_t(p - b) + size > length)
            return false;
        uint32_t status = 0;
        if (t < CPOM_SLOT_COUNT) {
            // The widest limits: the reader's contract holds whatever they are.
            static const std::vector<uint32_t> limits(CPOM_LIMIT_TABLE_SIZE, UINT32_MAX);
            status = vpb2_check_stage(&heap, p, size, t, limits.data());
        } else if (t == CPOM_SLOT_COUNT) {
            cutils_strdict bindings;
            cutils_strdict_init(&bindings, nullptr, heap_alloc, free);
            status = vpb2_parse_attrib_bindings(p, size, &bindings);
            if (status == 0 && cutils_strdict_count(&bindings) > int32_t(vpb2_read_u32(p)))
                status = 1;
            cutils_strdict_term(&bindings);
        }
        if (status != 0 && status != VPB2_STATUS_MALFORMED)
            return false;
    }
    return true;
}

} // namespace

// The input is read as is, and also as edits of one of the produced
// containers, so that mutations reach past the header checks: byte 0
// selects the container, then each group of three bytes overwrites one
// byte (16-bit offset, value); a trailing single byte truncates.
bool fuzz_one(const uint8_t *data, size_t size)
{
    if (!read_keeps_contract(Bytes(data, data + size)))
        return false;
    if (size == 0 || seeds().empty())
        return true;
    Bytes container = seeds()[data[0] % seeds().size()];
    size_t i = 1;
    for (; i + 3 <= size; i += 3) {
        size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % container.size();
        container[at] = data[i + 2];
    }
    if (i < size)
        container.resize(container.size() - (data[i] % container.size()));
    return read_keeps_contract(container);
}

} // namespace vpb2test
