#include "compiler/llvm-changes/metadata/vexa_llx_metadatap.h"

#include <string.h>

namespace vexa {

namespace {

// One copy function per record type, driven by the chunk catalogue so that
// a field added there is copied too. Each starts from a copy of every field
// and then replaces each pointer by a copy of what it points to.
#define VBS2_BLOCK(T, min) bool copyBlock(cmpbe_chunk_##T &Dst, const cmpbe_chunk_##T &Src, cmpbep_pool *Arena);
#include "compiler/vbs2/vexa_vbs2_catalogue.def"
bool copyBlock(cmpbe_chunk_STRI &Dst, const cmpbe_chunk_STRI &Src, cmpbep_pool *Arena);
bool copyBlock(cmpbe_chunk_BINS &Dst, const cmpbe_chunk_BINS &Src, cmpbep_pool *Arena);
bool copyBlock(cmpbe_chunk_DBUG &Dst, const cmpbe_chunk_DBUG &Src, cmpbep_pool *Arena);
bool copyBlock(cmpbe_chunk_OBJC &Dst, const cmpbe_chunk_OBJC &Src, cmpbep_pool *Arena);
bool copyBlock(cmpbe_chunk_TPMD &Dst, const cmpbe_chunk_TPMD &Src, cmpbep_pool *Arena);
bool copyBlock(cmpbe_chunk_PLOC &Dst, const cmpbe_chunk_PLOC &Src, cmpbep_pool *Arena);
bool copyBlock(cmpbe_chunk_MOMD &Dst, const cmpbe_chunk_MOMD &Src, cmpbep_pool *Arena);

// A sub-record behind a pointer; an absent one stays absent.
template <typename T> bool copyOne(T *&Dst, const T *Src, cmpbep_pool *Arena)
{
    Dst = nullptr;
    if (!Src)
        return true;
    Dst = static_cast<T *>(cmpbep_pool_alloc(Arena, sizeof(T)));
    return Dst && copyBlock(*Dst, *Src, Arena);
}

// Count records; a set array of none stays set.
template <typename T> bool copyMany(T *&Dst, const T *Src, uint32_t Count, cmpbep_pool *Arena)
{
    Dst = nullptr;
    if (!Src)
        return true;
    Dst = static_cast<T *>(cmpbep_pool_alloc(Arena, static_cast<size_t>(Count) * sizeof(T)));
    if (!Dst)
        return false;
    for (uint32_t I = 0; I < Count; I++)
        if (!copyBlock(Dst[I], Src[I], Arena))
            return false;
    return true;
}

// Count plain elements.
template <typename T> bool copyPlain(T *&Dst, const T *Src, uint32_t Count, cmpbep_pool *Arena)
{
    Dst = nullptr;
    if (!Src)
        return true;
    size_t Bytes = static_cast<size_t>(Count) * sizeof(T);
    Dst = static_cast<T *>(cmpbep_pool_alloc(Arena, Bytes));
    if (!Dst)
        return false;
    memcpy(Dst, Src, Bytes);
    return true;
}

// Bytes of exactly their length.
bool copyBytes(uint8_t *&Dst, const uint8_t *Src, uint32_t Size, cmpbep_pool *Arena)
{
    return copyPlain(Dst, Src, Size, Arena);
}

#define VBS2_BLOCK(T, min)                                                                                             \
    bool copyBlock(cmpbe_chunk_##T &Dst, const cmpbe_chunk_##T &Src, cmpbep_pool *Arena)                               \
    {                                                                                                                  \
        (void)Arena;                                                                                                   \
        Dst = Src;                                                                                                     \
        bool Ok = true;
#define VBS2_END(T)                                                                                                    \
    return Ok;                                                                                                         \
    }
#define VBS2_REQ(T, name, SUB) Ok = Ok && copyBlock(Dst.name, Src.name, Arena);
#define VBS2_OPT(T, name, SUB) Ok = Ok && copyOne(Dst.name, Src.name, Arena);
#define VBS2_OPTX(T, name, SUB) Ok = Ok && copyOne(Dst.name, Src.name, Arena);
#define VBS2_ALT(T, name, SUB) Ok = Ok && copyOne(Dst.name, Src.name, Arena);
#define VBS2_TAIL(T, name, SUB) Ok = Ok && copyOne(Dst.name, Src.name, Arena);
#define VBS2_RECP(T, name, SUB) Ok = Ok && copyOne(Dst.name, Src.name, Arena);
#define VBS2_REP(T, name, SUB, count) Ok = Ok && copyMany(Dst.name, Src.name, Src.count, Arena);
#define VBS2_ARR(T, name, width, ctype, count, flags, LIM) Ok = Ok && copyPlain(Dst.name, Src.name, Src.count, Arena);
#include "compiler/vbs2/vexa_vbs2_catalogue.def"

// A name: room for its length rounded up past the next multiple of 4, so
// that at least one zero byte follows the text.
bool copyBlock(cmpbe_chunk_STRI &Dst, const cmpbe_chunk_STRI &Src, cmpbep_pool *Arena)
{
    Dst = Src;
    if (!Src.data)
        return true;
    uint64_t Room = (static_cast<uint64_t>(Src.size) / 4 + 1) * 4;
    Dst.data = static_cast<uint8_t *>(cmpbep_pool_alloc(Arena, Room));
    if (!Dst.data)
        return false;
    memcpy(Dst.data, Src.data, Src.size);
    return true;
}

bool copyBlock(cmpbe_chunk_BINS &Dst, const cmpbe_chunk_BINS &Src, cmpbep_pool *Arena)
{
    Dst = Src;
    return copyBytes(Dst.data, Src.data, Src.size, Arena);
}

bool copyBlock(cmpbe_chunk_DBUG &Dst, const cmpbe_chunk_DBUG &Src, cmpbep_pool *Arena)
{
    Dst = Src;
    return copyBytes(Dst.data, Src.data, Src.size, Arena);
}

bool copyBlock(cmpbe_chunk_OBJC &Dst, const cmpbe_chunk_OBJC &Src, cmpbep_pool *Arena)
{
    Dst = Src;
    return copyBytes(Dst.data, Src.data, Src.size, Arena);
}

bool copyBlock(cmpbe_chunk_TPMD &Dst, const cmpbe_chunk_TPMD &Src, cmpbep_pool *)
{
    Dst = Src;
    return true;
}

bool copyBlock(cmpbe_chunk_PLOC &Dst, const cmpbe_chunk_PLOC &Src, cmpbep_pool *)
{
    Dst = Src;
    return true;
}

bool copyBlock(cmpbe_chunk_MOMD &Dst, const cmpbe_chunk_MOMD &Src, cmpbep_pool *Arena)
{
    Dst = Src;
    return copyMany(Dst.rloc, Src.rloc, Src.nof_rloc, Arena) && copyMany(Dst.ploc, Src.ploc, Src.nof_ploc, Arena) &&
           copyPlain(Dst.sym_rt, Src.sym_rt, Src.nof_syms, Arena) && copyMany(Dst.syms, Src.syms, Src.nof_syms, Arena);
}

} // namespace

bool copyFrom(VexaModuleMetadata &Dst, const VexaModuleMetadata &Src, cmpbep_pool *Arena)
{
    return Arena && copyBlock(Dst, Src, Arena);
}

bool copyFrom(VexaFunctionMetadata &Dst, const VexaFunctionMetadata &Src, cmpbep_pool *Arena)
{
    return Arena && copyBlock(Dst, Src, Arena);
}

bool copyFrom(VexaSymbol &Dst, const VexaSymbol &Src, cmpbep_pool *Arena)
{
    return Arena && copyBlock(Dst, Src, Arena);
}

bool copyRecord(unsigned Kind, void *Dst, const void *Src, cmpbep_pool *Arena)
{
    switch (Kind) {
    case VexaModuleMDKind:
        return copyFrom(*static_cast<VexaModuleMetadata *>(Dst), *static_cast<const VexaModuleMetadata *>(Src), Arena);
    case VexaFunctionMDKind:
        return copyFrom(*static_cast<VexaFunctionMetadata *>(Dst), *static_cast<const VexaFunctionMetadata *>(Src),
                        Arena);
    case VexaSymbolMDKind:
        return copyFrom(*static_cast<VexaSymbol *>(Dst), *static_cast<const VexaSymbol *>(Src), Arena);
    default:
        return false;
    }
}

} // namespace vexa
