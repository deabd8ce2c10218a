// The property stream of the default device model: the 82 properties the
// driver reads, each sent with its own width. The model is one GPU of eight
// shader cores in one core group at 800 MHz, with 1 GiB of memory (the
// device's page budget) and a 512 KiB L2 of two slices with 64-byte lines.
// Each value is chosen for what its readers derive from it (the OpenCL
// device queries and dispatch sizing, the back end's storage sizes and
// coherency); a property no part of the driver reads is 0. Tests that need
// other values set them through kgate_device_set_prop.

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

struct kgatep_prop_default {
    uint32_t id;
    uint32_t size_code;
    uint64_t value;
};

constexpr uint32_t B1 = 0, B2 = 1, B4 = 2, B8 = 3;

constexpr kgatep_prop_default kgatep_default_props[] = {
    {1, B4, KGATE_DEFAULT_PRODUCT_ID},
    {2, B2, 0},      // version status
    {3, B2, 0},      // minor revision
    {4, B2, 1},      // major revision
    {6, B4, 800000}, // maximum GPU clock in kHz: 800 MHz
    {8, B4, 0},
    {9, B4, 0},
    {10, B4, 0},
    {11, B4, 0},
    {80, B4, 0},
    {12, B8, KGATE_DEFAULT_MEMORY_SIZE}, // GPU memory in bytes: the page budget, so a 256 MiB largest allocation
    {82, B1, 0},
    {13, B1, 6},  // log2 of the L2 line size: 64 bytes
    {14, B1, 18}, // log2 of the L2 size of one slice: 256 KiB
    {15, B1, 2},  // L2 slices
    {16, B4, 0},
    {17, B4, 0},
    {18, B4, 0},
    {19, B4, KGATE_DEFAULT_MAX_WORK_GROUP_SIZE}, // threads of one work group
    {20, B4, 1024},                              // thread capacity of a core, over the divisor below
    {21, B2, 0},
    {22, B1, 1}, // divisor of the thread capacity
    {23, B1, 0},
    {24, B1, 0},
    {84, B4, 1024}, // threads of one core, each with its own thread storage
    // Shader-core mask: eight cores. The back end's blits also read it as
    // their per-core thread-storage factor.
    {25, B8, 0xff},
    {26, B8, 0},
    {27, B8, 0},
    {28, B8, 0},
    {29, B4, 0},
    {30, B4, 0},
    {31, B4, 0},
    {32, B4, 0},
    {33, B4, 0},
    {34, B4, 0},
    {35, B4, 0},
    {36, B4, 0},
    {37, B4, 0},
    {38, B4, 0},
    {39, B4, 0},
    {40, B4, 0},
    {41, B4, 0},
    {42, B4, 0},
    {43, B4, 0},
    {44, B4, 0},
    {45, B4, 0},
    {46, B4, 0},
    {47, B4, 0},
    {48, B4, 0},
    {49, B4, 0},
    {50, B4, 0},
    {51, B4, 0},
    {52, B4, 0},
    {53, B4, 0},
    {54, B4, 0},
    {81, B4, 0},
    {55, B4, 0},
    {56, B4, 0},
    {57, B4, 0},
    {58, B4, 0},
    {59, B4, 0},
    {60, B4, 0},
    {83, B4, 0},
    {61, B4, 0}, // coherency mode as the back end reads it: IO-coherent
    {62, B4, 0},
    {63, B4, 0}, // coherency mode as OpenCL reads it: IO-coherent
    // Core group masks: one group of eight cores.
    {64, B8, 0xff},
    {65, B8, 0},
    {66, B8, 0},
    {67, B8, 0},
    {68, B8, 0},
    {69, B8, 0},
    {70, B8, 0},
    {71, B8, 0},
    {72, B8, 0},
    {73, B8, 0},
    {74, B8, 0},
    {75, B8, 0},
    {76, B8, 0},
    {77, B8, 0},
    {78, B8, 0},
    {79, B8, 0},
};

static_assert(sizeof kgatep_default_props / sizeof kgatep_default_props[0] == 82, "the driver reads 82 properties");

} // namespace

void kgatep_model_default(kgatep_model *model)
{
    model->major = 11;
    model->minor = 29;
    model->char_device = 1;
    model->prop_count = 0;
    for (const kgatep_prop_default &p : kgatep_default_props)
        model->props[model->prop_count++] = {p.id, p.size_code, p.value};
}
