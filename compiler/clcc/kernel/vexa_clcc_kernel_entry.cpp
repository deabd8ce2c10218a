// The module and kernel records, the entry function with its parameter
// symbols, and the reads of by-value structures turned into symbol reads.

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GetElementPtrTypeIterator.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <string.h>

#include <string>

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_symbol_load.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace clcc {

namespace vi = vexa::intrinsic;

namespace {

// Wraps a kernel in a function without parameters that fetches every argument through a metadata
// symbol and then calls the kernel. make_module_records attaches the module and kernel records to
// the module; build_kernel_entry makes the wrapper and lists the by-value structures that the
// kernel does nothing but read. Each structure listed still needs rewrite_byval_reads, because the
// wrapper leaves its stack storage unfilled. is_only_read decides what is listed, so it must
// accept no use of an address that the rewriting cannot handle.
constexpr uint32_t clccp_stage_kind = 3;

// The handle of an image or sampler parameter, with the list that tells the
// back end such parameters exist.
llvm::Value *clccp_handle(symbol_load_builder &builder, llvm::MDNode *symbol, llvm::StringRef list, vi::ID id)
{
    llvm::Module &module = builder.module();
    // Nothing is added to the list here: its presence in the module is the mark, and a second
    // parameter of the same sort finds it already there.
    module.getOrInsertNamedMetadata(list);
    llvm::Function *intrinsic = vi::getDeclaration(&module, id);
    return builder.builder.CreateCall(intrinsic, {llvm::MetadataAsValue::get(module.getContext(), symbol)});
}

// Walks from an address through GEPs and bitcasts down to the loads and replaces each load with a
// read of the symbol. `cast` is the nearest bitcast above `address`, or null. Nothing is erased on
// the way; instructions that lose their purpose go into `dead`, those further down the chain ahead
// of the ones they hang from.
void clccp_rewrite_reads(llvm::Value *address, llvm::BitCastInst *cast, llvm::MDNode *symbol,
                         llvm::SmallVectorImpl<llvm::Instruction *> &dead, uint32_t size, symbol_load_builder &builder)
{
    llvm::SmallVector<llvm::User *, 8> users(address->users());
    for (llvm::User *user : users) {
        if (auto *gep = llvm::dyn_cast<llvm::GetElementPtrInst>(user)) {
            clccp_rewrite_reads(gep, cast, symbol, dead, size, builder);
            dead.push_back(gep);
        } else if (auto *bitcast = llvm::dyn_cast<llvm::BitCastInst>(user)) {
            if (!bitcast->user_empty())
                clccp_rewrite_reads(bitcast, bitcast, symbol, dead, size, builder);
            dead.push_back(bitcast);
        } else if (auto *load = llvm::dyn_cast<llvm::LoadInst>(user)) {
            llvm::SmallVector<llvm::Value *, 4> offsets;
            // Stripping the casts finds the GEP beneath a bitcast. A load straight from the
            // parameter has no GEP, so `offsets` stays empty and the read starts at byte 0.
            llvm::Value *pointer = load->getPointerOperand()->stripPointerCasts();
            if (auto *chain = llvm::dyn_cast<llvm::GetElementPtrInst>(pointer))
                gep_byte_offsets(chain, offsets);
            // The new read takes the place of the old load, so it sits after the offset
            // arithmetic, which is inserted at the GEPs.
            builder.builder.SetInsertPoint(load);
            llvm::Value *value = builder.load("", load->getType(), size, symbol, offsets);
            load->replaceAllUsesWith(value);
            dead.push_back(load);
            // An instruction can be listed more than once: a load through a GEP lists that GEP
            // here, and the walk lists it again when it returns from it. Whoever erases `dead`
            // must allow for repeats.
            if (cast != nullptr)
                dead.push_back(cast);
            if (auto *instruction = llvm::dyn_cast<llvm::Instruction>(load->getPointerOperand()))
                dead.push_back(instruction);
        }
    }
}

} // namespace

// Both records are allocated before the module is touched, and `out` is written only on success.
// The module record is reached through the metadata node, the kernel record through the module
// record's `ccom`.
uint32_t make_module_records(llvm::Module &module, llvm::StringRef kernel_name, uint32_t gpu_id,
                             interface_allocator &allocator, interface_records *out)
{
    llvm::LLVMContext &context = module.getContext();
    auto *record =
        static_cast<vexa::VexaModuleMetadata *>(vexa::allocateRecord(context, sizeof(vexa::VexaModuleMetadata)));
    auto *kernel = static_cast<cmpbe_chunk_CCOM *>(vexa::allocateRecord(context, sizeof(cmpbe_chunk_CCOM)));
    if (record == nullptr || kernel == nullptr)
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    vexa::VexaModuleMD node = vexa::VexaModuleMD::create(context, record);
    if (!node)
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    llvm::NamedMDNode *list = module.getOrInsertNamedMetadata("module_metadata");
    list->addOperand(llvm::MDTuple::get(context, {node.getCarrier()}));
    // An unknown GPU leaves the version zero, as the back end expects then.
    (void)vexa::vexa_decode_gpu_id(record->vehw, gpu_id);
    record->ccom = kernel;
    kernel->cmmn.vela.lang = clccp_stage_kind;
    // The record keeps a pointer to this copy, so the allocator must live as long as the record is
    // read. The size leaves out the final zero: for "blur" five bytes are allocated and the size
    // is 4.
    char *name = allocator.Allocate<char>(kernel_name.size() + 1);
    memcpy(name, kernel_name.data(), kernel_name.size());
    name[kernel_name.size()] = 0;
    kernel->kern.name.size = static_cast<uint32_t>(kernel_name.size());
    kernel->kern.name.data = reinterpret_cast<uint8_t *>(name);
    out->module = record;
    out->kernel = kernel;
    return CLCC_STATUS_SUCCESS;
}

// `kernel` and `source_kernel` are read side by side: the first gives the types to pass, where
// images and samplers are already handles, the second the original types that tell what each
// parameter is. `*entry` is set before the checks, so with a failure status the caller still gets
// the function, with its block unfinished.
uint32_t build_kernel_entry(llvm::Function &kernel, llvm::Function &source_kernel, interface_allocator &allocator,
                            llvm::SmallVectorImpl<byval_read> &reads, symbol_load_builder &builder,
                            llvm::Function **entry)
{
    llvm::Module &module = *kernel.getParent();
    llvm::LLVMContext &context = module.getContext();
    const llvm::DataLayout &layout = module.getDataLayout();
    llvm::Function *made =
        llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(context), false),
                               llvm::GlobalValue::ExternalLinkage, kernel.getName() + ".entry", &module);
    *entry = made;
    builder.builder.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", made));
    if (kernel.arg_size() != source_kernel.arg_size())
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    llvm::SmallVector<llvm::Value *, 16> values;
    for (unsigned i = 0; i < kernel.arg_size(); i++) {
        llvm::Argument *parameter = kernel.getArg(i);
        llvm::Type *type = parameter->getType();
        llvm::Type *source_type = source_kernel.getArg(i)->getType();
        const bool by_value = parameter->hasByValAttr();
        // A by-value parameter is itself a pointer; the structure it stands for is in its
        // attribute, and must be read before that attribute is removed below.
        llvm::StructType *structure =
            by_value ? llvm::dyn_cast_or_null<llvm::StructType>(parameter->getParamByValType()) : nullptr;
        const opencl_type_kind kind = classify_opencl_type(type);
        // An opaque structure has no size, so neither storage nor a symbol read could be made for
        // it. Types that cannot be passed end the work with the same status as a failed
        // allocation.
        if ((by_value && (structure == nullptr || structure->isOpaque())) || type->isArrayTy() ||
            kind == opencl_type_other || kind == opencl_type_event)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        // The symbol describes the source type, in which images and samplers are still
        // recognisable; the kernel's own structure serves only when the source parameter names
        // none.
        llvm::Type *described = source_type;
        if (by_value) {
            llvm::Type *source_structure = source_kernel.getArg(i)->getParamByValType();
            described = source_structure != nullptr ? source_structure : structure;
        }
        // Symbols are named by position, from kernel_param_0 on, whatever the parameters are
        // called in the source.
        const std::string name = "kernel_param_" + std::to_string(i);
        llvm::MDNode *symbol =
            make_parameter_symbol(name.data(), name.size(), described, layout, nullptr, allocator, module);
        if (symbol == nullptr)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        llvm::Value *value;
        // The read-only test comes first, so the attribute branch below gets only the images that
        // fail it.
        if (is_read_only_image_type(source_type)) {
            value = clccp_handle(builder, symbol, "opencl.images", vi::drovane_get_image_index);
        } else if (is_opencl_image_type(source_type)) {
            value = clccp_handle(builder, symbol, "opencl.attributes", vi::drovane_get_attribute_index);
        } else if (is_sampler_type(source_type)) {
            value = clccp_handle(builder, symbol, "opencl.samplers", vi::drovane_get_sampler_index);
        } else if (by_value) {
            llvm::Value *storage = builder.builder.CreateAlloca(structure, layout.getAllocaAddrSpace());
            // A structure that is only read is not copied: its storage stays unfilled, and the
            // entry in `reads` carries what rewrite_byval_reads needs to turn the loads into
            // symbol reads. Any other use needs real memory, so the whole structure is loaded once
            // and stored.
            if (is_only_read(parameter)) {
                reads.push_back({parameter, symbol, structure});
            } else {
                const uint32_t size = static_cast<uint32_t>(layout.getTypeAllocSize(structure));
                builder.builder.CreateStore(builder.load(name, structure, size, symbol), storage);
            }
            // With the attribute left on, the call would mean one more copy of the structure; the
            // storage made here is already the kernel's own.
            kernel.removeParamAttr(i, llvm::Attribute::ByVal);
            // Stack storage may lie in another address space than the pointer the kernel expects.
            value = builder.builder.CreatePointerBitCastOrAddrSpaceCast(storage, type);
        } else {
            value = builder.load(name, type, 0, symbol);
        }
        // A handle is 32 bits; a parameter remapped to anything else cannot
        // take it.
        if (value->getType() != type)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        values.push_back(value);
    }
    builder.builder.CreateCall(kernel.getFunctionType(), &kernel, values);
    builder.builder.CreateRetVoid();
    return CLCC_STATUS_SUCCESS;
}

// True when every use of the address, followed through GEPs and bitcasts, ends in a load; an
// address with no uses passes too. The kinds accepted are the ones clccp_rewrite_reads handles, so
// a new kind must be added to both.
bool is_only_read(llvm::Value *address)
{
    for (llvm::User *user : address->users()) {
        if (auto *load = llvm::dyn_cast<llvm::LoadInst>(user)) {
            if (load->getPointerOperand() != address)
                return false;
        } else if (llvm::isa<llvm::GetElementPtrInst>(user)) {
            if (!is_only_read(user))
                return false;
        } else if (llvm::isa<llvm::BitCastInst>(user)) {
            // A bitcast must have exactly one use, so one without uses fails as well as one with
            // several.
            if (!user->hasOneUse() || !is_only_read(user))
                return false;
        } else {
            // A store, a call, a comparison or a phi may write the memory or let the address
            // escape, which a symbol read cannot stand in for.
            return false;
        }
    }
    return true;
}

// Leaves the old loads, GEPs and casts in place but listed in `dead`; erasing them is up to the
// caller.
void rewrite_byval_reads(llvm::Value &parameter, llvm::MDNode *symbol, llvm::SmallVectorImpl<llvm::Instruction *> &dead,
                         llvm::Type *structure, symbol_load_builder &builder)
{
    // Every read is given the size of the whole structure, not that of the member it loads.
    const uint32_t size = static_cast<uint32_t>(builder.data_layout().getTypeAllocSize(structure));
    clccp_rewrite_reads(&parameter, nullptr, symbol, dead, size, builder);
    // The builder stands before a read that is about to be erased: a later
    // save and restore of its place must not reach the freed instruction.
    builder.builder.ClearInsertionPoint();
}

// Gives the distance from the base as separate 32-bit terms whose sum is the byte offset,
// innermost GEP first. For { i32, [4 x i16] } with indices 0, 1, i the terms are 4 and i * 2: the
// leading zero adds none, member 1 starts at byte 4, and the elements are 2 bytes apart.
void gep_byte_offsets(llvm::GetElementPtrInst *gep, llvm::SmallVectorImpl<llvm::Value *> &offsets)
{
    // A cast between two steps moves nothing: the steps before it still
    // count, or a member reached through it would be read at the wrong place.
    if (auto *inner = llvm::dyn_cast<llvm::GetElementPtrInst>(gep->getPointerOperand()->stripPointerCasts()))
        gep_byte_offsets(inner, offsets);
    const llvm::DataLayout &layout = gep->getModule()->getDataLayout();
    // Multiplications go in front of the GEP itself, where its indices are already computed and
    // from where the result reaches every load behind it.
    llvm::IRBuilder<> builder(gep);
    for (llvm::gep_type_iterator step = llvm::gep_type_begin(gep), end = llvm::gep_type_end(gep); step != end; ++step) {
        llvm::Value *index = step.getOperand();
        auto *constant = llvm::dyn_cast<llvm::Constant>(index);
        if (constant != nullptr && constant->isNullValue())
            continue;
        if (llvm::StructType *structure = step.getStructTypeOrNull()) {
            // LLVM requires structure indices to be constants, so the cast holds and the offset is
            // known now.
            const unsigned member = static_cast<unsigned>(llvm::cast<llvm::ConstantInt>(index)->getZExtValue());
            offsets.push_back(
                builder.getInt32(static_cast<uint32_t>(layout.getStructLayout(structure)->getElementOffset(member))));
            continue;
        }
        // The allocation size includes tail padding, as the distance between elements does: { i32,
        // i8 } usually takes 8 bytes, so index 3 adds 24.
        const uint64_t stride = layout.getTypeAllocSize(step.getIndexedType());
        llvm::Value *narrow = builder.CreateZExtOrTrunc(index, builder.getInt32Ty());
        offsets.push_back(builder.CreateMul(narrow, builder.getInt32(static_cast<uint32_t>(stride))));
    }
}

} // namespace clcc
