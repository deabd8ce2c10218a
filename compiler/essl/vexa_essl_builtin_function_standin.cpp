// The built-in function names, each declared as one symbol without
// signatures: overloads and argument checks are the type checker's.

#include <string.h>

#include "compiler/essl/vexa_essl_builtin_functions.h"
#include "compiler/essl/vexa_essl_parser.h"

namespace {

// One row serves both directions: essl_builtin_function_name reads it by number, and
// essl_declare_builtin_functions turns it into a scope symbol.
struct essl_pbuiltin_function_row {
    uint32_t number;
    const char *name;
    // Takes the ESSL_BUILTIN_FUNCTION_CLASS_ values: 1 for plain functions, 4 for texture
    // functions. It decides the category of the declared symbol.
    uint32_t function_class;
    // The language versions that offer it, 0 for none yet.
    uint32_t versions;
    // The first number of a name; the others are overloads of it.
    uint32_t first;
};

// The versions column is a bit mask: 15 covers four version bits, 14 all of those but the lowest,
// and 1 the lowest alone. A name may have several rows, as atan has 82 and 83, but just one of
// them may set first, otherwise the name would be entered into the scope twice. The numbers have a
// gap, since 192 is followed by 195, so a row's position can't be computed from its number.
const essl_pbuiltin_function_row essl_pbuiltin_functions[] = {
    {75, "radians", 1, 15, 1},
    {76, "degrees", 1, 15, 1},
    {77, "sin", 1, 15, 1},
    {78, "cos", 1, 15, 1},
    {79, "tan", 1, 15, 1},
    {80, "asin", 1, 15, 1},
    {81, "acos", 1, 15, 1},
    {82, "atan", 1, 15, 1},
    {83, "atan", 1, 15, 0},
    {84, "pow", 1, 15, 1},
    {85, "exp", 1, 15, 1},
    {86, "log", 1, 15, 1},
    {87, "exp2", 1, 15, 1},
    {88, "log2", 1, 15, 1},
    {89, "sqrt", 1, 15, 1},
    {90, "inversesqrt", 1, 15, 1},
    {91, "abs", 1, 15, 1},
    {92, "abs", 1, 15, 0},
    {93, "sign", 1, 15, 1},
    {94, "floor", 1, 15, 1},
    {95, "ceil", 1, 15, 1},
    {96, "fract", 1, 15, 1},
    {97, "mod", 1, 15, 1},
    {98, "min", 1, 15, 1},
    {99, "max", 1, 15, 1},
    {100, "clamp", 1, 15, 1},
    {101, "mix", 1, 15, 1},
    {102, "step", 1, 15, 1},
    {103, "smoothstep", 1, 15, 1},
    {104, "round", 1, 15, 1},
    {105, "length", 1, 15, 1},
    {106, "distance", 1, 15, 1},
    {107, "dot", 1, 15, 1},
    {108, "cross", 1, 15, 1},
    {109, "normalize", 1, 15, 1},
    {110, "faceforward", 1, 15, 1},
    {111, "reflect", 1, 15, 1},
    {112, "refract", 1, 15, 1},
    {113, "matrixCompMult", 1, 15, 1},
    {114, "lessThan", 1, 15, 1},
    {115, "lessThanEqual", 1, 15, 1},
    {116, "greaterThan", 1, 15, 1},
    {117, "greaterThanEqual", 1, 15, 1},
    {118, "equal", 1, 15, 1},
    {119, "notEqual", 1, 15, 1},
    {120, "not", 1, 15, 1},
    {121, "any", 1, 15, 1},
    {122, "all", 1, 15, 1},
    {123, "texture2D", 4, 1, 1},
    {124, "texture2DProj", 4, 1, 1},
    {125, "texture2DProj", 4, 1, 0},
    {126, "texture2DLod", 4, 1, 1},
    {127, "texture2DProjLod", 4, 1, 1},
    {128, "texture2DProjLod", 4, 1, 0},
    {129, "texture3D", 4, 1, 1},
    {130, "texture3DProj", 4, 1, 1},
    {131, "texture3DLod", 4, 1, 1},
    {132, "texture3DProjLod", 4, 1, 1},
    {133, "textureCube", 4, 1, 1},
    {134, "textureCubeLod", 4, 1, 1},
    {135, "shadow2DEXT", 4, 1, 1},
    {136, "shadow2DProjEXT", 4, 1, 1},
    {137, "textureSize", 4, 14, 1},
    {138, "texture", 4, 14, 1},
    {139, "textureProj", 4, 14, 1},
    {140, "textureLod", 4, 14, 1},
    {141, "textureOffset", 4, 14, 1},
    {142, "texelFetch", 4, 14, 1},
    {143, "texelFetchOffset", 4, 14, 1},
    {144, "textureProjOffset", 4, 14, 1},
    {145, "textureLodOffset", 4, 14, 1},
    {146, "textureProjLod", 4, 14, 1},
    {147, "textureProjLodOffset", 4, 14, 1},
    {148, "textureGrad", 4, 14, 1},
    {149, "textureGradOffset", 4, 14, 1},
    {150, "textureProjGrad", 4, 14, 1},
    {151, "textureProjGradOffset", 4, 14, 1},
    {152, "sinh", 1, 14, 1},
    {153, "cosh", 1, 14, 1},
    {154, "tanh", 1, 14, 1},
    {155, "asinh", 1, 14, 1},
    {156, "acosh", 1, 14, 1},
    {157, "atanh", 1, 14, 1},
    {158, "roundEven", 1, 14, 1},
    {159, "modf", 1, 14, 1},
    {160, "isnan", 1, 14, 1},
    {161, "isinf", 1, 14, 1},
    {162, "floatBitsToInt", 1, 14, 1},
    {163, "floatBitsToUint", 1, 14, 1},
    {164, "intBitsToFloat", 1, 14, 1},
    {165, "uintBitsToFloat", 1, 14, 1},
    {166, "packSnorm2x16", 1, 14, 1},
    {167, "unpackSnorm2x16", 1, 14, 1},
    {168, "packUnorm2x16", 1, 14, 1},
    {169, "unpackUnorm2x16", 1, 14, 1},
    {170, "packHalf2x16", 1, 14, 1},
    {171, "unpackHalf2x16", 1, 14, 1},
    {172, "packSnorm4x8", 1, 14, 1},
    {173, "unpackSnorm4x8", 1, 14, 1},
    {174, "packUnorm4x8", 1, 14, 1},
    {175, "unpackUnorm4x8", 1, 14, 1},
    {176, "outerProduct", 1, 14, 1},
    {177, "transpose", 1, 14, 1},
    {178, "determinant", 1, 14, 1},
    {179, "inverse", 1, 14, 1},
    {180, "trunc", 1, 14, 1},
    {181, "dFdx", 1, 15, 1},
    {182, "dFdy", 1, 15, 1},
    {183, "fwidth", 1, 15, 1},
    {184, "barrier", 1, 12, 1},
    {185, "memoryBarrier", 1, 12, 1},
    {186, "memoryBarrierAtomicCounter", 1, 12, 1},
    {187, "memoryBarrierBuffer", 1, 12, 1},
    {188, "memoryBarrierImage", 1, 12, 1},
    {189, "memoryBarrierShared", 1, 12, 1},
    {190, "groupMemoryBarrier", 1, 12, 1},
    {191, "rgb_2_yuv", 1, 0, 1},
    {192, "yuv_2_rgb", 1, 0, 1},
    {195, "bitfieldExtract", 1, 12, 1},
    {196, "bitfieldInsert", 1, 12, 1},
    {197, "bitfieldReverse", 1, 12, 1},
    {198, "bitCount", 1, 12, 1},
    {199, "findLSB", 1, 12, 1},
    {200, "findMSB", 1, 12, 1},
    {201, "frexp", 1, 12, 1},
    {202, "ldexp", 1, 12, 1},
    {203, "uaddCarry", 1, 12, 1},
    {204, "usubBorrow", 1, 12, 1},
    {205, "umulExtended", 1, 12, 1},
    {206, "imulExtended", 1, 12, 1},
    {207, "textureGather", 4, 12, 1},
    {208, "textureGatherOffset", 4, 12, 1},
    {209, "atomicAdd", 1, 12, 1},
    {210, "atomicAnd", 1, 12, 1},
    {211, "atomicCompSwap", 1, 12, 1},
    {212, "atomicMax", 1, 12, 1},
    {213, "atomicMin", 1, 12, 1},
    {214, "atomicOr", 1, 12, 1},
    {215, "atomicExchange", 1, 12, 1},
    {216, "atomicXor", 1, 12, 1},
    {217, "atomicCounter", 1, 12, 1},
    {218, "atomicCounterDecrement", 1, 12, 1},
    {219, "atomicCounterIncrement", 1, 12, 1},
    {220, "imageSize", 1, 12, 1},
    {221, "imageLoad", 1, 12, 1},
    {222, "imageStore", 1, 12, 1},
    {223, "imageAtomicAdd", 1, 12, 1},
    {224, "imageAtomicAnd", 1, 12, 1},
    {225, "imageAtomicCompSwap", 1, 12, 1},
    {226, "imageAtomicMax", 1, 12, 1},
    {227, "imageAtomicMin", 1, 12, 1},
    {228, "imageAtomicOr", 1, 12, 1},
    {229, "imageAtomicExchange", 1, 12, 1},
    {230, "imageAtomicXor", 1, 12, 1},
    {231, "fma", 1, 12, 1},
    {232, "textureGatherOffsets", 4, 12, 1},
    {233, "loadExplicitQOR", 1, 0, 1},
    {234, "storeExplicitQOR", 1, 0, 1},
    {235, "tileBufferReadRGBA16QOR", 1, 0, 1},
    {236, "tileBufferReadRGBA32QOR", 1, 0, 1},
    {237, "tileBufferReadRG11B10QOR", 1, 0, 1},
    {238, "tileBufferReadRGB9E5QOR", 1, 0, 1},
    {239, "interpolateAtCentroid", 1, 8, 1},
    {240, "interpolateAtSample", 1, 8, 1},
    {241, "interpolateAtOffset", 1, 8, 1},
    {242, "EmitVertex", 1, 8, 1},
    {243, "EndPrimitive", 1, 8, 1},
    {244, "packedFma2x16", 1, 0, 1},
    {245, "packedNarrow32To16", 1, 0, 1},
    {246, "packedNarrow32To8", 1, 0, 1},
    {247, "packedSub2x16", 1, 0, 1},
    {248, "packedSwizzle2x16", 1, 0, 1},
    {249, "packedZeroExtend16To32", 1, 0, 1},
    {250, "packedZeroExtend8To32", 1, 0, 1},
    {251, "all_samples_equal", 1, 0, 1},
    {252, "load128QOR", 1, 0, 1},
    {253, "store128QOR", 1, 0, 1},
    {254, "storeLoadConvertQOR", 1, 0, 1},
    {255, "jumpQOR", 1, 0, 1},
};

// Searches by value because of the gap in the numbering; 193, for example, reaches the end and
// gives NULL. The returned row is static and stays valid for the whole run.
const essl_pbuiltin_function_row *essl_pbuiltin_row(uint32_t number)
{
    for (const essl_pbuiltin_function_row &row : essl_pbuiltin_functions)
        if (row.number == number)
            return &row;
    return nullptr;
}

} // namespace

// Overloads share their name, so 82 and 83 both give "atan". The string belongs to the table and
// must not be freed.
const char *essl_builtin_function_name(uint32_t number)
{
    const essl_pbuiltin_function_row *row = essl_pbuiltin_row(number);
    return row != nullptr ? row->name : nullptr;
}

// Needs the parser's pool, log, global scope and language version to be set up already. It stops
// at the first failed allocation or insertion, and the names entered before that stay in the
// scope.
int essl_declare_builtin_functions(essl_parser *parser)
{
    const uint32_t version = parser->extensions->version;
    for (const essl_pbuiltin_function_row &row : essl_pbuiltin_functions) {
        // With version 1, "texture" (mask 14) is skipped because 14 & 1 is 0, while "sin" (mask
        // 15) is declared. A mask of 0 fails for every version, so such rows serve only the name
        // lookup.
        if (!row.first || (row.versions & version) == 0)
            continue;
        // The record comes from the same pool as the symbol that will point to it, so both live
        // equally long.
        auto *function =
            static_cast<essl_builtin_function *>(cmpbep_pool_alloc(parser->tree_pool, sizeof(essl_builtin_function)));
        const int32_t length = static_cast<int32_t>(strlen(row.name));
        // There is no return type, no qualifiers and source offset 0, because the symbol stands
        // for a name and not for one signature. Creating it only when the record exists lets the
        // single check below catch both failed allocations.
        essl_symbol *symbol = function != nullptr
                                  ? essl_symbol_new_function(parser->tree_pool, row.name, length, nullptr, nullptr, 0)
                                  : nullptr;
        // The NULL test comes first, so a missing symbol is never offered to the scope.
        if (symbol == nullptr || !essl_scope_insert_symbol(parser->global_scope, row.name, length, symbol)) {
            _essl_error_set_out_of_memory(parser->log);
            return 0;
        }
        function->number = row.number;
        function->function_class = row.function_class;
        // The category is what essl_builtin_function_of later recognises a built-in by, so it must
        // be set together with second_word.
        symbol->category = row.function_class == ESSL_BUILTIN_FUNCTION_CLASS_TEXTURE
                               ? ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD
                               : ESSL_SYMBOL_BUILTIN_OVERLOAD;
        // This is the number of the row marked first: the symbol for atan carries 82, never 83.
        symbol->op = row.number;
        symbol->definition = nullptr;
        // The record's address is kept as an integer in a general-purpose word, which has this
        // meaning only under the two built-in categories.
        symbol->second_word = reinterpret_cast<uintptr_t>(function);
    }
    return 1;
}

// Accepts NULL, so the result of a failed scope lookup can be passed straight in.
const essl_builtin_function *essl_builtin_function_of(const essl_symbol *symbol)
{
    // The category has to be checked before second_word is read, because for other symbols nothing
    // here says that the word holds a record address.
    if (symbol == nullptr ||
        (symbol->category != ESSL_SYMBOL_BUILTIN_OVERLOAD && symbol->category != ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD))
        return nullptr;
    // Undoes the cast made in essl_declare_builtin_functions, going back through the same integer
    // type.
    return reinterpret_cast<const essl_builtin_function *>(static_cast<uintptr_t>(symbol->second_word));
}
