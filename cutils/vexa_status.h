#ifndef VEXA_STATUS_H
#define VEXA_STATUS_H

// The status codes every driver module returns (as a 32-bit unsigned), and
// the attribute that makes the compiler insist they are looked at. Each API
// layer maps them to its own error model.

// A function returning one of these codes, or a boolean success, whose
// result must not be dropped. A caller that may ignore it says so with a
// cast to void.
#define VEXA_MUST_CHECK [[nodiscard]]

#define VEXA_STATUS_SUCCESS 0u
#define VEXA_STATUS_OUT_OF_GPU_MEMORY 1u
#define VEXA_STATUS_OUT_OF_CPU_MEMORY 2u
#define VEXA_STATUS_EXECUTION_FAILED 3u

// Surfaces and the CPU texel paths.
#define VEXA_STATUS_SIZES_DIFFER 4u
#define VEXA_STATUS_REGION_OUTSIDE 5u
#define VEXA_STATUS_SRGB_DIFFERS 6u
#define VEXA_STATUS_COMPRESSED_FORMAT 7u
#define VEXA_STATUS_ONE_BIT_SNORM 8u
#define VEXA_STATUS_ROW_STRIDE_TOO_LARGE 9u

// The kernel interface: EBUSY, and EAGAIN after the last retry.
#define VEXA_STATUS_BUSY 64u
#define VEXA_STATUS_TRY_AGAIN 65u

// A mapping whose row stride a CPU view cannot address.
#define VEXA_STATUS_VIEW_STRIDE_TOO_LARGE 66u

#endif
