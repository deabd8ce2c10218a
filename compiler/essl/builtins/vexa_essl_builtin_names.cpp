/*
 * Turns a built-in's number into its name through a table indexed by that number, which lets the
 * declaration rows of the built-in variables carry a number and leave their name null.
 */
#include "compiler/essl/builtins/vexa_essl_builtins.h"

namespace {

// The position in the list is the number, and the trailing comments are only reading aids: an
// entry added or removed in the middle would rename everything after it. For example, the row with
// number 32 in the vertex inputs gets gl_VertexID from here, and the one with 34 gets
// gl_InstanceID. The 99 entries run from 0 to 98; should ESSL_BUILTIN_COUNT grow without a new
// entry, the language fills the rest with null pointers, which essl_builtin_name would then hand
// out.
const char *const essl_pbuiltin_names[ESSL_BUILTIN_COUNT] = {
    "??",                               // 0
    "gl_vexa_SSBO",                     // 1
    "gl_vexa_SSBOMaxSize",              // 2
    "gl_vexa_ImageSizes",               // 3
    "gl_vexa_TextureSizes",             // 4
    "gl_vexa_AtomicCounters",           // 5
    "gl_vexa_ColorSpaceCoeff",          // 6
    "??",                               // 7
    "gl_vexa_non_rmu_buffer",           // 8
    "gl_vexa_non_rmu_per_view_buffer",  // 9
    "gl_vexa_tb_icd",                   // 10
    "gl_vexa_VertexIsPreviousFragment", // 11
    "gl_vexa_TextureSizesSpirv",        // 12
    "gl_vexa_SamplerSpirv",             // 13
    "gl_vexa_PatchVerticesInTessCtrl",  // 14
    "gl_vexa_PatchVerticesInTessEval",  // 15
    "gl_vexa_PointSizeParameters",      // 16
    "gl_vexa_PrimitivesGenerated",      // 17
    "gl_vexa_SampleBuffers",            // 18
    "",                                 // 19
    "gl_vexa_SamplePosition",           // 20
    "gl_vexa_TessIsPrevious",           // 21
    "gl_vexa_ViewID",                   // 22
    "gl_vexa_ViewportTransform",        // 23
    "gl_vexa_rotate",                   // 24
    "gl_vexa_rotate_invert",            // 25
    "gl_vexa_rotate_point_coord",       // 26
    "gl_vexa_BlendColor",               // 27
    "??",                               // 28
    "gl_vexa_FragCoordOffset",          // 29
    "gl_VertexIndex",                   // 30
    "gl_InstanceIndex",                 // 31
    "gl_VertexID",                      // 32
    "gl_PrimitiveID",                   // 33
    "gl_InstanceID",                    // 34
    "gl_SampleID",                      // 35
    "gl_PositionFifoAttributesQOR",     // 36
    "??",                               // 37
    "??",                               // 38
    "gl_FrontFacing",                   // 39
    "??",                               // 40
    "gl_PointCoord",                    // 41
    "gl_FragCoord",                     // 42
    "gl_LastFragColorQOR",              // 43
    "gl_LastFragDepthQOR",              // 44
    "gl_LastFragStencilQOR",            // 45
    "gl_NumWorkGroups",                 // 46
    "gl_WorkGroupSize",                 // 47
    "gl_WorkGroupID",                   // 48
    "gl_LocalInvocationID",             // 49
    "gl_GlobalInvocationID",            // 50
    "gl_LocalInvocationIndex",          // 51
    "gl_HelperInvocation",              // 52
    "gl_InvocationID",                  // 53
    "gl_PatchVerticesIn",               // 54
    "gl_vexa_TessCoord",                // 55
    "gl_SamplePosition",                // 56
    "gl_SampleMaskIn",                  // 57
    "gl_Layer",                         // 58
    "gl_PrimitiveID",                   // 59
    "gl_TessLevelOuter",                // 60
    "gl_TessLevelInner",                // 61
    "gl_vexa_IndexBuffer",              // 62
    "gl_BoundingBox",                   // 63
    "gl_Position",                      // 64
    "gl_PointSize",                     // 65
    "gl_FragColor",                     // 66
    "gl_FragData",                      // 67
    "gl_FragDepth",                     // 68
    "gl_FragStencil",                   // 69
    "gl_vexa_XFB_Position",             // 70
    "gl_vexa_XFB_PointSize",            // 71
    "gl_vexa_ViewID",                   // 72
    "??",                               // 73
    "gl_PerVertex",                     // 74
    "gl_FragPositionQOR",               // 75
    "??",                               // 76
    "??",                               // 77
    "gl_SubgroupInvocationID",          // 78
    "gl_vexa_ignore_point_size",        // 79
    "gl_LastFragData",                  // 80
    "gl_vexa_EpilogueAddress",          // 81
    "gl_BaseVertex",                    // 82
    "gl_BaseInstance",                  // 83
    "gl_DrawID",                        // 84
    "gl_SubgroupSize",                  // 85
    "gl_SubgroupID",                    // 86
    "gl_NumSubgroups",                  // 87
    "gl_DeviceIndex",                   // 88
    "gl_SubgroupEqMask",                // 89
    "gl_SubgroupGeMask",                // 90
    "gl_SubgroupGtMask",                // 91
    "gl_SubgroupLeMask",                // 92
    "gl_SubgroupLtMask",                // 93
    "gl_DepthRange",                    // 94
    "gl_NumSamples",                    // 95
    "gl_FragSize",                      // 96
    "gl_FragInvocationCount",           // 97
    "gl_vexa_GlobalAttributeOffset",    // 98
};

} // namespace

// Names are not unique: 33 and 59 both give gl_PrimitiveID, and 22 and 72 both give
// gl_vexa_ViewID, so a name can't be turned back into one number. Nor is the result always the
// spelling a shader uses: 55 gives gl_vexa_TessCoord, while the tessellation evaluation row for 55
// supplies gl_TessCoord itself.
const char *essl_builtin_name(uint32_t number)
{
    return number < ESSL_BUILTIN_COUNT ? essl_pbuiltin_names[number] : "??";
}
