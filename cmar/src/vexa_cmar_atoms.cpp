// Atom numbers: allocation in sequence order with renumbering before the
// sequence wraps, release, and the per-atom sets of atoms waited for.

#include <cstring>

#include "cmar/src/vexa_cmar_context.h"
#include "device/vexa_cctx.h"

namespace {

// Keeps the books on 256 atom numbers: a free map, a sequence per number that records allocation
// order, and a set per number of the numbers it waits for. Allocation takes the lowest free
// numbers, dependency calls fill the sets, and a full release takes the number out of them again.
// Number 0 is never handed out; its set is the covered set, filled by adding to target 0, then
// copied to a number or cleared by separate calls. Apart from the reset, the entry points take the
// allocator's mutex.
constexpr uint32_t cmarpp_numbers = 256;

bool cmarpp_has(const cmarp_atom_set &set, uint32_t n)
{
    // The low six bits pick the bit and the rest the word: 130 is bit 2 of word 2.
    return (set.words[n >> 6] >> (n & 63)) & 1u;
}

void cmarpp_add(cmarp_atom_set &set, uint32_t n)
{
    set.words[n >> 6] |= 1ull << (n & 63);
}

void cmarpp_remove(cmarp_atom_set &set, uint32_t n)
{
    set.words[n >> 6] &= ~(1ull << (n & 63));
}

// Makes room below the top of the 32-bit sequence by shifting every number
// in use down to start at 1; order is kept. False when nothing can move.
bool cmarpp_renumber(cmarp_atom_allocator *atoms, uint32_t n)
{
    uint32_t smallest = 0;
    for (uint32_t x = 1; x < cmarpp_numbers; x++) {
        uint32_t s = atoms->sequence[x];
        if (s != 0 && (smallest == 0 || s < smallest))
            smallest = s;
    }
    if (smallest == 0) {
        atoms->next_sequence = 1;
    } else {
        if (smallest == 1)
            return false;
        // With 5, 7 and 9 in use and 10 next, the shift is 4: they become 1, 3 and 5, and 6 is
        // next.
        uint32_t shift = smallest - 1;
        for (uint32_t x = 1; x < cmarpp_numbers; x++) {
            if (atoms->sequence[x] != 0)
                atoms->sequence[x] -= shift;
        }
        atoms->next_sequence -= shift;
    }
    // The shift may gain too little, so the room for n more sequences is tested again.
    return atoms->next_sequence <= 0xffffffffu - n;
}

} // namespace

void cmarp_atom_allocator_reset(cmarp_atom_allocator *atoms)
{
    memset(&atoms->free_map, 0, sizeof atoms->free_map);
    // Bit 0 stays clear, which leaves 255 numbers. Sequences start at 1 because a sequence of 0
    // marks a number as not in use.
    for (uint32_t n = 1; n < cmarpp_numbers; n++)
        cmarpp_add(atoms->free_map, n);
    memset(atoms->sets, 0, sizeof atoms->sets);
    memset(atoms->sequence, 0, sizeof atoms->sequence);
    atoms->free_count = 255;
    atoms->next_sequence = 1;
}

uint32_t cmarp_atom_numbers_alloc(cctx_device_context *ctx, uint8_t *numbers, uint32_t n, uint32_t *free_count)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    uint32_t status = 0;
    // All or nothing: on status 3 no number is taken, yet the free count is still reported.
    if (atoms->free_count < n) {
        status = 3;
    } else if (atoms->next_sequence > 0xffffffffu - n && !cmarpp_renumber(atoms, n)) {
        status = 3;
    } else {
        uint32_t from = 1;
        for (uint32_t i = 0; i < n; i++) {
            // The free count checked above ensures that enough set bits lie ahead for this scan to
            // end.
            while (!cmarpp_has(atoms->free_map, from))
                from++;
            numbers[i] = static_cast<uint8_t>(from);
            atoms->sequence[from] = atoms->next_sequence++;
            cmarpp_remove(atoms->free_map, from);
            from++;
        }
        atoms->free_count -= n;
    }
    *free_count = atoms->free_count;
    pthread_mutex_unlock(&atoms->mutex);
    return status;
}

void cmarp_atom_number_release(cctx_device_context *ctx, uint8_t number, uint8_t simple)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    // A number not in use (a stray or repeated event) must not be counted
    // free twice.
    if (number == 0 || atoms->sequence[number] == 0) {
        pthread_mutex_unlock(&atoms->mutex);
        return;
    }
    cmarpp_add(atoms->free_map, number);
    if (simple == 0) {
        uint32_t own = atoms->sequence[number];
        for (uint32_t x = 1; x < cmarpp_numbers; x++) {
            // With an own sequence of 5, a set at sequence 8 loses the number and one at 3 is left
            // alone; unused numbers, at 0, are passed over.
            if (atoms->sequence[x] > own)
                cmarpp_remove(atoms->sets[x], number);
        }
        // The covered set has no sequence, so the loop above does not reach it.
        cmarpp_remove(atoms->sets[0], number);
        memset(&atoms->sets[number], 0, sizeof atoms->sets[number]);
    }
    atoms->sequence[number] = 0;
    atoms->free_count++;
    pthread_mutex_unlock(&atoms->mutex);
}

void cmarp_atom_deps_add(cctx_device_context *ctx, uint8_t target, uint8_t number)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    cmarpp_add(atoms->sets[target], number);
    // Merging makes the set transitive as of now: if 5 already waits for 3, adding 5 to 9 gives 9
    // both. What 5 gains later does not reach 9.
    for (uint32_t w = 0; w < 4; w++)
        atoms->sets[target].words[w] |= atoms->sets[number].words[w];
    pthread_mutex_unlock(&atoms->mutex);
}

bool cmarp_atom_covered(cctx_device_context *ctx, uint8_t number)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    bool covered = cmarpp_has(atoms->sets[0], number);
    pthread_mutex_unlock(&atoms->mutex);
    return covered;
}

void cmarp_atom_deps_clear_covered(cctx_device_context *ctx)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    memset(&atoms->sets[0], 0, sizeof atoms->sets[0]);
    pthread_mutex_unlock(&atoms->mutex);
}

void cmarp_atom_deps_set_from_covered(cctx_device_context *ctx, uint8_t number)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    // Replaces the number's former set rather than merging into it; the covered set stays filled.
    atoms->sets[number] = atoms->sets[0];
    pthread_mutex_unlock(&atoms->mutex);
}

uint32_t cmarp_atom_sequence(cctx_device_context *ctx, uint8_t number)
{
    cmarp_atom_allocator *atoms = &cmarp_get(ctx)->atoms;
    pthread_mutex_lock(&atoms->mutex);
    uint32_t sequence = atoms->sequence[number];
    pthread_mutex_unlock(&atoms->mutex);
    return sequence;
}
