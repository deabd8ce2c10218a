// The "symbols" entries of a translated module: one record per emitted LIR
// symbol, filled from the symbol and its metadata, the register locations
// of the uniforms, and the built-in symbols the emitters ask for.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

#include <string.h>

#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace {

// Turns LIR symbols into the symbol records of the LLVM module and makes built-in uniforms on
// request. emitSymbols walks the symbol lists, drops what lirp_skipped rejects, fills a record
// from the symbol and then from its metadata, and keeps the node in symbolRecords;
// emitRegisterLocations runs last because it looks the uniforms up there. The built-in getters
// search by name before they create, so repeated requests share one entry. The all-ones value
// below marks a symbol without a location throughout. callIntrinsic, which the emitters also use,
// checks calls before building them.
constexpr uint32_t lirp_no_location = 0xffffffffu;
// Serves both as the index of the uniform list in the module and as its storage kind.
constexpr uint32_t lirp_uniform_kind = 9;
// Given to setAddressSpace as it is, whereas emitSymbols first maps a storage kind with
// lir2llvm_address_space.
constexpr uint32_t lirp_uniform_space = 100;
// Output indices 0 and 1 of a vertex shader are the position's.
constexpr uint32_t lirp_vertex_position_indices = 2;
// The built-in variable index of gl_PointSize.
constexpr uint32_t lirp_point_size_semantics = 65;

// The order the symbol lists are emitted in; 6 and 8 become globals.
constexpr uint32_t lirp_list_order[] = {0, 1, 5, 2, 3, 4, 7, 9};

// Built-ins that get no entry unless used: the vertex and instance
// numbers, front facing, point and fragment coordinates, the workgroup
// numbers, the invocation id, the tessellation levels, the fragment depth,
// the subgroup invocation and the depth range.
bool lirp_skipped_unless_used(uint32_t semantics)
{
    switch (semantics) {
    case 30:
    case 31:
    case 32:
    case 34:
    case 39:
    case 41:
    case 42:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 53:
    case 60:
    case 61:
    case 68:
    case 78:
    case 94:
        return true;
    default:
        return false;
    }
}

// The unplaced marker is tested at full width before the address is narrowed to 32 bits.
uint32_t lirp_location(const lir_symbol *symbol)
{
    return symbol->address == LIR_SYMBOL_UNPLACED ? lirp_no_location : uint32_t(symbol->address);
}

// Whether the list of storage kind keeps its symbols' locations.
bool lirp_keeps_locations(const lir_context *k, uint32_t kind)
{
    const uint32_t stage = k->target->kind;
    const bool spirv = k->backend == LIR_BACKEND_SPIRV;
    const bool fixed = k->target->skip_addr_alloc != 0;
    const bool later =
        stage == LIR_SHADER_TESS_CONTROL || stage == LIR_SHADER_TESS_EVALUATION || stage == LIR_SHADER_GEOMETRY;
    // Vertex inputs keep their locations unconditionally; the later stages do so only for SPIR-V,
    // and a stage not named here, such as compute, does not.
    if (kind == 0)
        return stage == LIR_SHADER_VERTEX || (stage == LIR_SHADER_FRAGMENT && (fixed || spirv)) || (later && spirv);
    // Vertex outputs lose their locations unless allocation is skipped or the source is SPIR-V.
    // emitSymbols then asks lirp_vertex_output_index instead.
    if (kind == 1)
        return ((stage == LIR_SHADER_VERTEX || stage == LIR_SHADER_FRAGMENT) && (fixed || spirv)) || (later && spirv);
    return true;
}

// The order of the tests matters, as an earlier one can decide against a later one. The name must
// not be null, because it is compared without a test.
bool lirp_skipped(const lir_context *k, const lir_symbol *symbol, uint32_t kind)
{
    const uint32_t stage = k->target->kind;
    // A fragment symbol of kind 5 whose name does not start with gl_ is kept even without a
    // location, so this has to come before the next test.
    if (kind == 5 && stage == LIR_SHADER_FRAGMENT && strncmp(symbol->name, "gl_", 3) != 0)
        return false;
    const bool located = lirp_location(symbol) != lirp_no_location;
    if (kind == 5 && !located)
        return true;
    if (kind != 5 && !located && k->backend == LIR_BACKEND_SPIRV)
        return true;
    const bool used = lir_metadata_get_flag(symbol->metadata, "gfx.is_used");
    // Kind 2 survives only as a built-in that is used, and the last line then drops it for vertex
    // shaders in any case.
    if (kind == 2 && !(used && symbol->semantics != 0))
        return true;
    if (!used && lirp_skipped_unless_used(symbol->semantics))
        return true;
    return kind == 2 && stage == LIR_SHADER_VERTEX;
}

// The symbol's metadata, in the table's order, on its record.
bool lirp_apply_metadata(llvm::LLVMContext &context, const lir_metadata *table, vexa::VexaSymbol *record)
{
    // A symbol without metadata is no error.
    if (table == nullptr)
        return true;
    cmpbe_chunk_SYMD *details = record->symd;
    cmpbep_dict_iter iter;
    cmpbep_dict_iter_init(&iter, &table->entries);
    void *value = nullptr;
    while (const char *key = cmpbep_dict_iter_next(&iter, &value, nullptr)) {
        const auto *entry = static_cast<const lir_metadata_entry *>(value);
        const uint64_t word = entry->value.word;
        // Only the low byte counts as a flag, so 0x100 reads as false.
        const bool flag = (word & 0xff) != 0;
        if (strcmp(key, "srt_index") == 0) {
            details->srt_index = uint32_t(word);
        } else if (strcmp(key, "gfx.is_used") == 0) {
            // A false flag adds no bit and clears none; this holds for the other flag entries as
            // well.
            record->flags |= flag ? 1u << 5 : 0;
        } else if (strcmp(key, "non_texelFetch_use") == 0) {
            // The one entry that clears a bit, and only for the exact value 1.
            if (word == 1)
                record->flags &= ~(1u << 7);
        } else if (strcmp(key, "gfx.per_patch") == 0) {
            record->flags |= flag ? 1u << 6 : 0;
        } else if (strcmp(key, "gfx.is_view_dependent") == 0) {
            record->flags |= flag ? 1u << 3 : 0;
        } else if (strcmp(key, "gfx.is_invariant") == 0) {
            record->flags |= flag ? 1u : 0;
        } else if (strcmp(key, "gfx.location") == 0) {
            record->location = uint16_t(word);
        } else if (strcmp(key, "gfx.binding") == 0) {
            record->binding = uint16_t(word);
        } else if (strcmp(key, "gfx.xfb_binding") == 0) {
            record->binding = uint16_t(word);
            record->flags |= 1u << 10;
        } else if (strcmp(key, "gfx.stored_ssbo") == 0) {
            record->flags |= flag ? 1u << 11 : 0;
        } else if (strcmp(key, "structured_buffer_idx") == 0) {
            // All ones means no index, so an index of 0 still sets the bit.
            record->flags |= uint32_t(word) != 0xffffffffu ? 1u << 8 : 0;
        } else if (strcmp(key, "gfx.may_read_yuv") == 0) {
            details->may_read_yuv = flag ? 1 : 0;
        } else if (strcmp(key, "gfx.is_named_name") == 0 && entry->kind == LIR_METADATA_STRING &&
                   entry->value.text != nullptr) {
            const size_t length = strlen(entry->value.text);
            // The text is copied into memory obtained for the context, so the record does not
            // point into the LIR metadata. The recorded size is the text's length, without the
            // extra byte.
            auto *name = lir2llvm_new<cmpbe_chunk_STRI>(context);
            auto *bytes = static_cast<u8 *>(vexa::allocateRecord(context, length + 1));
            if (name == nullptr || bytes == nullptr)
                return false;
            memcpy(bytes, entry->value.text, length);
            *name = {uint32_t(length), bytes};
            details->named_name = name;
        }
    }
    return true;
}

// Appends a register location to a record's list.
bool lirp_append_rloc(llvm::LLVMContext &context, uint32_t &count, cmpbe_chunk_RLOC *&list,
                      const cmpbe_chunk_RLOC &entry)
{
    // The list grows by one entry per call: a new block is allocated and the old entries are
    // copied over.
    auto *grown = static_cast<cmpbe_chunk_RLOC *>(vexa::allocateRecord(context, (count + 1) * sizeof entry));
    if (grown == nullptr)
        return false;
    // An empty list may have a null pointer, which must not reach memcpy.
    if (count != 0)
        memcpy(grown, list, count * sizeof entry);
    // The caller's list and count change only after the allocation succeeded, so a failure leaves
    // the record as it was.
    grown[count] = entry;
    list = grown;
    count++;
    return true;
}

// A generic type for the built-ins: 16-bit lane sizes are code 2, full
// precision 1, no auxiliary qualifier 8.
cmpbe_chunk_TYPE *lirp_generic_type(llvm::LLVMContext &context, uint32_t scalar_type, uint8_t vector_size,
                                    uint32_t stride)
{
    auto *type = lir2llvm_new<cmpbe_chunk_TYPE>(context);
    auto *generic = lir2llvm_new<cmpbe_chunk_TPGE>(context);
    if (type == nullptr || generic == nullptr)
        return nullptr;
    generic->scalar_type = scalar_type;
    generic->vector_size = vector_size;
    generic->scalar_size = 2;
    generic->precision = 1;
    generic->stride = stride;
    generic->aux_qualifier = 8;
    generic->component = 0;
    type->tpge = generic;
    return type;
}

// The element is copied by value. Its null test lets callers pass the result of lirp_generic_type
// directly and check only the outer type.
cmpbe_chunk_TYPE *lirp_array_type(llvm::LLVMContext &context, uint32_t size, const cmpbe_chunk_TYPE *element)
{
    auto *type = lir2llvm_new<cmpbe_chunk_TYPE>(context);
    auto *array = lir2llvm_new<cmpbe_chunk_TPAR>(context);
    if (type == nullptr || array == nullptr || element == nullptr)
        return nullptr;
    array->array_size = size;
    array->element_type = *element;
    type->tpar = array;
    return type;
}

// The index of a vertex output: a declared location L gives L plus the
// position's two indices; the point size, when other outputs declare
// locations, comes behind the last of them. Both are kept by the index
// allocation, so that code compiled apart and joined shares one output
// table. lirp_no_location for the others, which take free indices.
uint32_t lirp_vertex_output_index(const lir_module *module, const lir_symbol *symbol)
{
    // Compared in 16 bits, where 0xffff means that no location is declared.
    const uint64_t declared = lir_metadata_get_int(symbol->metadata, "gfx.location") & 0xffff;
    // A declared location 3 gives index 5.
    if (symbol->semantics == 0)
        return declared != 0xffff ? uint32_t(declared) + lirp_vertex_position_indices : lirp_no_location;
    if (symbol->semantics != lirp_point_size_semantics)
        return lirp_no_location;
    // Finds the first location behind the declared outputs. With sizes counted in locations, an
    // output at 0 of size 1 and one at 4 of size 2 give end 6, and the point size gets index 8.
    uint64_t end = 0;
    for (const lir_symbol_entry *e = module->symbols[1]; e != nullptr; e = e->next) {
        const uint64_t l = lir_metadata_get_int(e->symbol->metadata, "gfx.location") & 0xffff;
        if (e->symbol->semantics == 0 && l != 0xffff && l + e->symbol->size > end)
            end = l + e->symbol->size;
    }
    // If no output declares a location, end stays 0 and the point size takes a free index too.
    return end != 0 ? uint32_t(end) + lirp_vertex_position_indices : lirp_no_location;
}

} // namespace

// The same set as lirp_skipped_unless_used without 60, 61, 68 and 94. emitSymbolAddress returns an
// undefined value for these built-ins, and emitSymbols records them without a location.
bool lir2llvm_builtin_has_no_address(uint32_t semantics)
{
    switch (semantics) {
    case 30:
    case 31:
    case 32:
    case 34:
    case 39:
    case 41:
    case 42:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 53:
    case 78:
        return true;
    default:
        return false;
    }
}

// Must run before nodes that refer to symbols are translated, because emitSymbolAddress and
// emitUniformRead look the records up in symbolRecords.
bool Lir2LlvmTranslator::emitSymbols()
{
    lir_context *k = passState->context;
    const uint32_t stage = k->target->kind;
    for (uint32_t list : lirp_list_order) {
        const bool keep = lirp_keeps_locations(k, list);
        for (const lir_symbol_entry *e = k->module->symbols[list]; e != nullptr; e = e->next) {
            lir_symbol *symbol = e->symbol;
            if (lirp_skipped(k, symbol, list))
                continue;
            // list stays the original number for the rules below; kind changes only to choose the
            // address space. Symbols of list 2 are recorded as outputs in fragment and blend
            // shaders and as inputs elsewhere.
            uint32_t kind = list;
            if (kind == 2)
                kind = stage == LIR_SHADER_FRAGMENT || stage == LIR_SHADER_BLEND ? 1 : 0;
            // This local hides the translator's instruction builder of the same name.
            vexa::VexaSymbolBuilder builder(*module);
            if (!builder)
                return false;
            builder.setName(symbol->name, uint32_t(strlen(symbol->name)));
            const uint32_t semantics = symbol->semantics;
            uint32_t address =
                keep && !lir2llvm_builtin_has_no_address(semantics) ? lirp_location(symbol) : lirp_no_location;
            // Reached only if no location was kept above, so a placed address is never replaced by
            // a computed index.
            if (address == lirp_no_location && list == 1 && stage == LIR_SHADER_VERTEX)
                address = lirp_vertex_output_index(k->module, symbol);
            builder.setAddress(address);
            builder.setAddressSpace(lir2llvm_address_space(kind));
            builder.setAlignment(symbol->alignment);
            builder.setType(symbol->type_desc);
            // Codes from 82 on are recorded as 0: 81 stays 81, 94 becomes 0. The tests before this
            // line still see the real code.
            builder.setSemantics(semantics >= 82 ? 0 : semantics);
            builder.setSize(uint32_t(symbol->size));
            vexa::VexaSymbol *record = builder.getSymbol();
            if (!lirp_apply_metadata(*context, symbol->metadata, record))
                return false;
            // A uniform whose metadata left no table index gets 0, the value the built-in uniforms
            // below use.
            if (list == lirp_uniform_kind && record->symd->srt_index == 0xffffffffu)
                record->symd->srt_index = 0;
            // Has to follow lirp_apply_metadata, which is what writes the location into the
            // record.
            if (stage == LIR_SHADER_COMPUTE && kind <= 1)
                builder.setAddressFromLocation();
            symbolRecords[symbol] = builder.getEntry();
        }
    }
    return emitRegisterLocations();
}

// Records where uniforms were placed before this translation, both in memory and in registers.
// Symbols are found through symbolRecords, so emitSymbols must have filled it.
bool Lir2LlvmTranslator::emitRegisterLocations()
{
    lir_context *k = passState->context;
    const lir_symbol_entry *uniforms = k->module->symbols[lirp_uniform_kind];
    // Work is needed if gfx_hal is set or at least one uniform has register slices; the loop stops
    // at the first one found.
    bool wanted = k->target->options->gfx_hal != 0;
    for (const lir_symbol_entry *e = uniforms; e != nullptr && !wanted; e = e->next)
        wanted = e->symbol->slices != nullptr;
    if (!wanted)
        return true;
    // The module record and its momd part must exist by now, as the loop writes through them
    // without a test.
    cmpbe_chunk_MOMD *momd = moduleRecord->momd;
    for (const lir_symbol_entry *e = uniforms; e != nullptr; e = e->next) {
        const lir_symbol *symbol = e->symbol;
        auto found = symbolRecords.find(symbol);
        const uint32_t location = lirp_location(symbol);
        // A uniform that was skipped or never placed is passed over together with its slices.
        if (found == symbolRecords.end() || location == lirp_no_location)
            continue;
        vexa::VexaSymbol *record = vexa::vexa_symbol_node_get_symbol(found->second);
        momd->prealloc_uni_buffers = 1;
        record->address = location;
        for (const hwfeat_fixed_slice *s = symbol->slices; s != nullptr; s = s->next) {
            momd->prealloc_fau = 1;
            // Size classes 0, 1 and 2 are 1, 2 and 4 bytes, and higher ones count as 8. Class 2
            // with three lanes gives an entry of 12 bytes.
            const uint32_t bytes = s->size_class < 3 ? 1u << s->size_class : 8u;
            const cmpbe_chunk_RLOC entry = {0, uint16_t(s->location), uint16_t(s->offset), uint16_t(bytes * s->lanes)};
            if (!lirp_append_rloc(*context, record->nof_rloc, record->rloc, entry))
                return false;
        }
    }
    return true;
}

// Gives the first entry with exactly this name, or null, also when the module has no symbols yet.
llvm::MDNode *Lir2LlvmTranslator::findSymbol(const char *name, uint32_t length) const
{
    llvm::NamedMDNode *symbols = module->getNamedMetadata("symbols");
    if (symbols == nullptr)
        return nullptr;
    for (llvm::MDNode *entry : symbols->operands()) {
        const vexa::VexaSymbol *record = vexa::vexa_symbol_node_get_symbol(entry);
        // Lengths are compared first, so a mere prefix does not match and memcmp stays within both
        // names.
        if (record == nullptr || record->name.size != length)
            continue;
        if (length == 0 || memcmp(record->name.data, name, length) == 0)
            return entry;
    }
    return nullptr;
}

// Creates the symbol on the first request; later ones return the entry found by name and skip the
// rest.
llvm::MDNode *Lir2LlvmTranslator::viewportTransformSymbol()
{
    static const char name[] = "gl_vexa_ViewportTransform";
    if (llvm::MDNode *found = findSymbol(name, sizeof name - 1))
        return found;
    const essl_compiler_options *options = passState->context->target->options;
    const bool tables = hwfeat_has_feature(options->gpu.features, HWFEAT_SHADER_RESOURCE_TABLES) != 0;
    vexa::VexaSymbolBuilder builder(*module);
    // Two elements of four lanes with stride 16 make the 32 bytes set as the size below; the two
    // have to agree.
    cmpbe_chunk_TYPE *type = lirp_array_type(*context, 2, lirp_generic_type(*context, 1, 4, 16));
    if (!builder || type == nullptr)
        return nullptr;
    builder.setName(name, sizeof name - 1);
    // A fixed address is given only with gfx_hal, and which one depends on resource tables.
    // Otherwise the symbol is left without a location.
    builder.setAddress(options->gfx_hal != 0 ? (tables ? 0x10000u : 0x90000u) : lirp_no_location);
    builder.setAddressSpace(lirp_uniform_space);
    builder.setSize(32);
    builder.setAlignment(16);
    builder.setSemantics(23);
    builder.setType(type);
    builder.getSymbol()->symd->srt_index = 0;
    if (options->gfx_hal != 0) {
        // The record may be missing when a built-in is asked for before
        // the module record was made.
        if (moduleRecord == nullptr && !makeModuleRecord())
            return nullptr;
        // The momd part is made on demand, as the next statement writes into it.
        if (moduleRecord->momd == nullptr && (moduleRecord->momd = lir2llvm_new<cmpbe_chunk_MOMD>(*context)) == nullptr)
            return nullptr;
        moduleRecord->momd->prealloc_uni_buffers = 1;
    }
    return builder.getEntry();
}

// Describes a block with a single member, an array of 28 four-byte words, which gives the 112
// bytes used for both stride and size. The byte offsets 80 and 84 read by emitAttributeRead are
// words 20 and 21 of it.
llvm::MDNode *Lir2LlvmTranslator::nonRmuBufferSymbol()
{
    static const char name[] = "gl_vexa_non_rmu_buffer";
    if (llvm::MDNode *found = findSymbol(name, sizeof name - 1))
        return found;
    const essl_compiler_options *options = passState->context->target->options;
    const bool tables = hwfeat_has_feature(options->gpu.features, HWFEAT_SHADER_RESOURCE_TABLES) != 0;
    vexa::VexaSymbolBuilder builder(*module);
    cmpbe_chunk_TYPE *array = lirp_array_type(*context, 28, lirp_generic_type(*context, 2, 1, 4));
    auto *type = lir2llvm_new<cmpbe_chunk_TYPE>(*context);
    auto *block = lir2llvm_new<cmpbe_chunk_TPIB>(*context);
    auto *member = lir2llvm_new<cmpbe_chunk_TPSE>(*context);
    static const char member_name[] = "array";
    auto *member_bytes = static_cast<u8 *>(vexa::allocateRecord(*context, sizeof member_name));
    // The allocations are checked together here, before the first write through any of them.
    if (!builder || array == nullptr || type == nullptr || block == nullptr || member == nullptr ||
        member_bytes == nullptr)
        return nullptr;
    memcpy(member_bytes, member_name, sizeof member_name);
    // The terminator is copied with the bytes but not counted in the size.
    member->name = {uint32_t(sizeof member_name - 1), member_bytes};
    member->flags = 0x80;
    member->location = 0xffff;
    member->type = *array;
    block->stride = 112;
    block->nof_members = 1;
    block->tpse = member;
    type->tpib = block;
    builder.setName(name, sizeof name - 1);
    builder.setAddress(options->gfx_hal != 0 ? (tables ? 0x20000u : 0x70000u) : lirp_no_location);
    builder.setAddressSpace(lirp_uniform_space);
    builder.setSize(112);
    builder.setAlignment(4);
    builder.setSemantics(8);
    builder.setType(type);
    builder.getSymbol()->symd->srt_index = 0;
    builder.getSymbol()->binding = 216;
    return builder.getEntry();
}

llvm::MDNode *Lir2LlvmTranslator::fragCoordOffsetSymbol()
{
    static const char name[] = "gl_vexa_FragCoordOffset";
    if (llvm::MDNode *found = findSymbol(name, sizeof name - 1))
        return found;
    const essl_compiler_options *options = passState->context->target->options;
    const bool tables = hwfeat_has_feature(options->gpu.features, HWFEAT_SHADER_RESOURCE_TABLES) != 0;
    vexa::VexaSymbolBuilder builder(*module);
    cmpbe_chunk_TYPE *type = lirp_generic_type(*context, 1, 2, 8);
    if (!builder || type == nullptr)
        return nullptr;
    builder.setName(name, sizeof name - 1);
    // Lies 80 bytes above the address of the viewport transform, which fills the first 32 bytes
    // from there: 0x10050 with resource tables, 0x90050 without.
    builder.setAddress(options->gfx_hal != 0 ? (tables ? 0x10000u + 80 : 0x90000u + 80) : lirp_no_location);
    builder.setAddressSpace(lirp_uniform_space);
    builder.setSize(8);
    builder.setAlignment(4);
    builder.setSemantics(29);
    builder.setType(type);
    builder.getSymbol()->symd->srt_index = 0;
    return builder.getEntry();
}

// With resource tables one load is enough and the buffer symbol is not created. Without them the
// symbol's record is turned into a base first, and the load then takes that base, the offset and
// -1 as its table index. The name goes to the load only.
llvm::Value *Lir2LlvmTranslator::nonRmuBufferRead(uint32_t offset, const char *name)
{
    const essl_compiler_options *options = passState->context->target->options;
    llvm::Type *i32 = llvm::Type::getInt32Ty(*context);
    // Built as signed, so that -1 becomes a word of all ones.
    auto constant = [i32](int64_t v) { return llvm::ConstantInt::get(i32, uint64_t(v), true); };
    if (hwfeat_has_feature(options->gpu.features, HWFEAT_SHADER_RESOURCE_TABLES) != 0) {
        llvm::Value *args[] = {constant(2), constant(0), constant(offset)};
        return callIntrinsic(vexa::intrinsic::drovane_ld_uniform, {i32}, args, name);
    }
    llvm::MDNode *symbol = nonRmuBufferSymbol();
    if (symbol == nullptr)
        return nullptr;
    llvm::Value *lookup[] = {llvm::MetadataAsValue::get(*context, symbol), constant(1)};
    llvm::Value *base = callIntrinsic(vexa::intrinsic::drovane_get_buffer_of, {}, lookup, "");
    if (base == nullptr)
        return nullptr;
    llvm::Value *args[] = {base, constant(offset), constant(-1)};
    return callIntrinsic(vexa::intrinsic::drovane_ld_uniform, {i32}, args, name);
}

// Null arguments are allowed and give null, so a caller may pass on an earlier result untested.
// Types must match exactly: an i16 is refused where an i32 is declared, which is why the emitters
// widen their addresses first.
llvm::Value *Lir2LlvmTranslator::callIntrinsic(unsigned id, llvm::ArrayRef<llvm::Type *> overloads,
                                               llvm::ArrayRef<llvm::Value *> args, const char *name)
{
    llvm::Function *declaration = vexa::intrinsic::getDeclaration(module, id, overloads);
    if (declaration == nullptr)
        return nullptr;
    // Arguments that do not fit the declaration would make a call the
    // verifier rejects.
    llvm::FunctionType *type = declaration->getFunctionType();
    // The count is checked first, because the loop asks for the parameter type at each argument's
    // index.
    if (type->getNumParams() != args.size())
        return nullptr;
    for (size_t i = 0; i < args.size(); i++)
        if (args[i] == nullptr || args[i]->getType() != type->getParamType(unsigned(i)))
            return nullptr;
    return builder->CreateCall(declaration, args, name != nullptr ? name : "");
}

// Without the metadata flag there is nothing to add, and that counts as success.
bool Lir2LlvmTranslator::addViewTransformGen()
{
    if (!lir_metadata_get_flag(passState->context->module->metadata, "gfx.viewtransformgen"))
        return true;
    llvm::MDNode *entry = viewportTransformSymbol();
    if (entry == nullptr)
        return false;
    vexa::VexaSymbol *record = vexa::vexa_symbol_node_get_symbol(entry);
    // The entry covers the transform's full 32 bytes. Each call appends another one, so this
    // should run once per module.
    return lirp_append_rloc(*context, record->nof_rloc, record->rloc, cmpbe_chunk_RLOC{0, 0, 0, 32});
}
