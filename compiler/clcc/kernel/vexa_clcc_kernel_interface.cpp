// The steps of the interface lowering after the entry exists, the
// rewriting of the uses of symbol-backed globals, and the last check of a
// per-kernel module.

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <vector>

#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_images.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_symbol_load.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace clcc {

namespace {

// Finishes a per-kernel module once its entry function exists. finish_kernel_entry copies
// attachments and lowers images, strips the module, adds function records, turns uses of interface
// globals into symbol reads, and rewrites by-value parameter reads last. The global rewriting goes
// through one psv_access_rewriter per global, which caches one read for each function and type.
// finish_kernel_module must run later: it erases the initial image whose contents the earlier step
// has already handed to a symbol, strips again and refuses foreign declarations. A failing step
// returns its status at once and leaves the module partly rewritten.
constexpr unsigned clccp_interface_space = 999;
constexpr char clccp_const_init[] = "__bifl_psv_const_init";
constexpr char clccp_struct_ptr[] = "__bifl_psv_struct_ptr";
constexpr char clccp_kernel_name_declaration[] = "__clcc_dse_kernel_name";

llvm::MDNode *clccp_symbol_of(llvm::GlobalVariable &global, llvm::Type *described, const symbol_initial_value *initial,
                              interface_allocator &allocator)
{
    llvm::Module &module = *global.getParent();
    const llvm::StringRef name = global.getName();
    return make_parameter_symbol(name.data(), name.size(), described, module.getDataLayout(), initial, allocator,
                                 module);
}

// Every function but the entry is marked as one the entry calls.
uint32_t clccp_function_records(llvm::Module &module, const llvm::Function &entry)
{
    for (llvm::Function &function : module) {
        vexa::VexaFunctionMetadataAccess access(module.getContext(), function);
        if (!access)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        // The entry's metadata access is still tested for failure above; only the marking is
        // skipped.
        if (&function == &entry)
            continue;
        auto *aux =
            static_cast<cmpbe_chunk_FNMD *>(vexa::allocateRecord(module.getContext(), sizeof(cmpbe_chunk_FNMD)));
        if (aux == nullptr)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        aux->is_other_function = 1;
        access.getRecord()->fnmd = aux;
    }
    return CLCC_STATUS_SUCCESS;
}

// The uses of an interface variable become reads of its symbol: loads,
// casts that only feed loads, and instruction copies of expressions over
// it. Any other use cannot be given a value and fails the compile.
uint32_t clccp_rewrite_interface_variable(llvm::GlobalVariable &global, psv_access_rewriter &rewriter)
{
    // The loop takes the first remaining use each time, so every branch has to remove that use or
    // return; a branch that left it in place would loop forever.
    while (!global.use_empty()) {
        llvm::User *user = *global.user_begin();
        if (auto *load = llvm::dyn_cast<llvm::LoadInst>(user)) {
            load->replaceAllUsesWith(rewriter.value_at_entry(load->getFunction(), load->getType()));
            load->eraseFromParent();
        } else if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(user)) {
            // All users of the cast are checked before the first one is replaced, so a cast with a
            // mixed set of users fails with its loads untouched. The reads take the type of the
            // load, not of the global: loads as i32 and as <2 x i32> in one function give two
            // entry reads.
            for (llvm::User *read : cast->users())
                if (!llvm::isa<llvm::LoadInst>(read))
                    return CLCC_STATUS_OUT_OF_HOST_MEMORY;
            while (!cast->user_empty()) {
                auto *read = llvm::cast<llvm::LoadInst>(*cast->user_begin());
                read->replaceAllUsesWith(rewriter.value_at_entry(read->getFunction(), read->getType()));
                read->eraseFromParent();
            }
            cast->eraseFromParent();
        } else if (auto *step = llvm::dyn_cast<llvm::GetElementPtrInst>(user)) {
            // The library reads one dimension of a work-item value, and an
            // expression's instruction copy is such a step too.
            if (!rewriter.rewrite_element_reads(step))
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        } else if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(user)) {
            // The call may destroy the expression, so afterwards `user` is only compared as a
            // pointer and not dereferenced. Instruction copies that use the global directly come
            // up again in later rounds as casts or address steps.
            rewriter.rewrite_constant_users(expression);
            // An expression left in a global's initialiser keeps its use.
            if (!global.use_empty() && *global.user_begin() == user)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        } else {
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    return CLCC_STATUS_SUCCESS;
}

// On Sylmark the pointer to the program-scope variables is itself a symbol,
// whose initial value is their initial image.
uint32_t clccp_rewrite_struct_pointer(llvm::GlobalVariable &global, psv_access_rewriter &rewriter)
{
    // Rewriting changes the use list, so the users are copied first. Only constant expressions are
    // handled in this pass, which turns them into instructions.
    llvm::SmallVector<llvm::User *, 8> users(global.users());
    for (llvm::User *user : users)
        if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(user))
            rewriter.rewrite_constant_users(expression);
    // The list is taken again because the first pass may have destroyed expressions and added
    // instructions that use the global. An instruction listed twice does no harm: the first visit
    // replaces all its matching operands. The symbol's value stands for the global's address
    // itself, not for something loaded from it.
    users.assign(global.user_begin(), global.user_end());
    for (llvm::User *user : users)
        if (auto *instruction = llvm::dyn_cast<llvm::Instruction>(user))
            instruction->replaceUsesOfWith(&global,
                                           rewriter.value_at_entry(instruction->getFunction(), global.getType()));
    return CLCC_STATUS_SUCCESS;
}

// Creates the symbols of the module's special globals. Interface-space variables have their uses
// replaced by symbol reads. The struct pointer is described by its pointer type and rewritten on
// Sylmark; elsewhere it is described by its value type and its uses stay as they are.
uint32_t clccp_global_symbols(llvm::Module &module, const target_config &config, symbol_load_builder &builder,
                              interface_allocator &allocator)
{
    if (has_program_scope_variables(config)) {
        llvm::GlobalVariable *init = module.getGlobalVariable(clccp_const_init, true);
        if (init != nullptr && !init->hasLocalLinkage()) {
            // A global without an initializer still gets a symbol, with `present` false and a null
            // value. This happens even when nothing uses the global, unlike in the loop below.
            symbol_initial_value initial = {init->hasInitializer(),
                                            init->hasInitializer() ? init->getInitializer() : nullptr};
            if (clccp_symbol_of(*init, init->getValueType(), &initial, allocator) == nullptr)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    // The globals are listed up front so that the walk does not depend on the module's own list
    // staying unchanged during the rewriting.
    std::vector<llvm::GlobalVariable *> globals;
    for (llvm::GlobalVariable &global : module.globals())
        globals.push_back(&global);
    for (llvm::GlobalVariable *global : globals) {
        if (global->use_empty())
            continue;
        const llvm::StringRef name = global->getName();
        // The initial image is excluded even if it lies in this address space: its symbol comes
        // from the block above, with its initializer, and its uses are not turned into reads.
        if (global->getAddressSpace() == clccp_interface_space && name != clccp_const_init) {
            llvm::MDNode *symbol = clccp_symbol_of(*global, global->getValueType(), nullptr, allocator);
            if (symbol == nullptr)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
            psv_access_rewriter rewriter(builder, *global, symbol);
            const uint32_t status = clccp_rewrite_interface_variable(*global, rewriter);
            if (status != CLCC_STATUS_SUCCESS)
                return status;
        } else if (name == clccp_struct_ptr && hwfeat_has_feature(config.features, HWFEAT_FAMILY_SYLMARK)) {
            llvm::GlobalVariable *init = module.getGlobalVariable(clccp_const_init, true);
            symbol_initial_value initial = {init != nullptr && init->hasInitializer(),
                                            init != nullptr && init->hasInitializer() ? init->getInitializer()
                                                                                      : nullptr};
            llvm::MDNode *symbol = clccp_symbol_of(*global, global->getType(), &initial, allocator);
            if (symbol == nullptr)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
            psv_access_rewriter rewriter(builder, *global, symbol);
            clccp_rewrite_struct_pointer(*global, rewriter);
        } else if (name == clccp_struct_ptr) {
            if (clccp_symbol_of(*global, global->getValueType(), nullptr, allocator) == nullptr)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    return CLCC_STATUS_SUCCESS;
}

// The last node of "opencl.kernels" naming the kernel names the entry.
void clccp_list_entry(llvm::Module &module, llvm::Function &kernel, llvm::Function &entry)
{
    llvm::NamedMDNode *list = module.getNamedMetadata("opencl.kernels");
    if (list == nullptr)
        return;
    // Walks from the last node to the first: three nodes are visited as 2, 1, 0, and an empty list
    // not at all. Without a match the list stays unchanged.
    for (unsigned i = list->getNumOperands(); i-- > 0;) {
        llvm::MDNode *node = list->getOperand(i);
        if (node->getNumOperands() == 0)
            continue;
        auto *named = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(node->getOperand(0).get());
        if (named == nullptr || named->getValue() != &kernel)
            continue;
        // A new tuple is built instead of changing the old node, which other metadata may share.
        // The operands after the first carry over unchanged.
        llvm::SmallVector<llvm::Metadata *, 8> operands(node->op_begin(), node->op_end());
        operands[0] = llvm::ValueAsMetadata::get(&entry);
        list->setOperand(i, llvm::MDTuple::get(module.getContext(), operands));
        return;
    }
}

uint32_t clccp_required_size(const compiler &owner, llvm::StringRef name, const interface_records &records,
                             llvm::LLVMContext &context)
{
    auto found = owner.find_kernel_info(name.data(), name.size());
    // A kernel without stored information or without a required size is not an error; it simply
    // gets no size record. The same holds when there is no kernel record to attach one to.
    if (found == owner.kernel_infos.end() || !found->second.has_reqd_work_group_size || records.kernel == nullptr)
        return CLCC_STATUS_SUCCESS;
    auto *size = static_cast<cmpbe_chunk_KWGS *>(vexa::allocateRecord(context, sizeof(cmpbe_chunk_KWGS)));
    if (size == nullptr)
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    size->x = static_cast<uint32_t>(found->second.reqd_work_group_size[0]);
    size->y = static_cast<uint32_t>(found->second.reqd_work_group_size[1]);
    size->z = static_cast<uint32_t>(found->second.reqd_work_group_size[2]);
    records.kernel->kern.workgroup_size = size;
    return CLCC_STATUS_SUCCESS;
}

// Erases the listed instructions in whatever order their uses allow. With {step, load}, where the
// load reads the step, round one skips the step and erases the load, round two erases the step,
// and round three finds nothing and ends. An instruction that something else still uses stays.
void clccp_erase_dead(llvm::SmallVectorImpl<llvm::Instruction *> &dead)
{
    llvm::SmallPtrSet<llvm::Instruction *, 16> erased;
    bool progress = true;
    while (progress) {
        progress = false;
        for (llvm::Instruction *instruction : dead) {
            // The set is asked first because an erased instruction's pointer must not be
            // dereferenced. This also makes duplicates in the list harmless.
            if (erased.count(instruction) != 0 || !instruction->use_empty())
                continue;
            erased.insert(instruction);
            instruction->eraseFromParent();
            progress = true;
        }
    }
}

} // namespace

bool has_program_scope_variables(const target_config &config)
{
    return config.cl_version == 200 || config.cpp_version == 100;
}

llvm::Value *psv_access_rewriter::value_at_entry(llvm::Function *function, llvm::Type *type)
{
    // The reference points into the map, so nothing may insert into cache_ before the new value is
    // stored through it.
    llvm::Value *&cached = cache_[{function, type}];
    if (cached != nullptr)
        return cached;
    llvm::IRBuilderBase::InsertPointGuard keep(builder_.builder);
    // The start of the entry block dominates the rest of the function, so one read can serve every
    // use there. The guard puts the shared builder back at its previous position on return.
    builder_.builder.SetInsertPoint(&*function->getEntryBlock().getFirstInsertionPt());
    cached = builder_.load(global_.getName(), type, 0, symbol_);
    return cached;
}

void psv_access_rewriter::rewrite_users(llvm::Constant *constant)
{
    // Setting a use removes it from the constant's use list, so the uses are gathered before any
    // is changed.
    llvm::SmallVector<llvm::Use *, 8> uses;
    for (llvm::Use &use : constant->uses())
        uses.push_back(&use);
    for (llvm::Use *use : uses) {
        llvm::User *user = use->getUser();
        if (auto *outer = llvm::dyn_cast<llvm::ConstantExpr>(user)) {
            rewrite_constant_users(outer);
        } else if (llvm::isa<llvm::ConstantAggregate>(user)) {
            rewrite_users(llvm::cast<llvm::Constant>(user));
        } else if (auto *instruction = llvm::dyn_cast<llvm::Instruction>(user)) {
            // A phi takes the value at the end of the block it comes from.
            llvm::Instruction *before = instruction;
            if (auto *phi = llvm::dyn_cast<llvm::PHINode>(instruction))
                before = phi->getIncomingBlock(*use)->getTerminator();
            // Only this one use is replaced, so an instruction that names the constant in two
            // operands gets two copies. Uses by global initializers match no branch above and are
            // kept.
            use->set(materialize(constant, before));
        }
    }
}

void psv_access_rewriter::rewrite_constant_users(llvm::ConstantExpr *expression)
{
    rewrite_users(expression);
    // Aggregates whose instruction users were just rewritten may still hold the expression
    // although nothing needs them. Dropping them lets the test below see whether a real use is
    // left. Callers must not dereference the expression after this method.
    expression->removeDeadConstantUsers();
    if (expression->use_empty())
        expression->destroyConstant();
}

llvm::Value *psv_access_rewriter::materialize(llvm::Constant *constant, llvm::Instruction *before)
{
    if (constant == &global_)
        return value_at_entry(before->getFunction(), global_.getType());
    if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(constant))
        return expression->getAsInstruction(before);
    if (llvm::isa<llvm::ConstantAggregate>(constant)) {
        // Builds the aggregate one element at a time. For a struct {e, 7} with e an expression, e
        // becomes an instruction inserted at index 0, then 7 goes in unchanged at index 1.
        llvm::Value *value = llvm::UndefValue::get(constant->getType());
        for (unsigned i = 0; i < constant->getNumOperands(); i++) {
            llvm::Value *element = materialize(llvm::cast<llvm::Constant>(constant->getOperand(i)), before);
            value = llvm::InsertValueInst::Create(value, element, {i}, "", before);
        }
        return value;
    }
    return constant;
}

bool psv_access_rewriter::rewrite_element_reads(llvm::GetElementPtrInst *step)
{
    if (!is_only_read(step))
        return false;
    llvm::SmallVector<llvm::Instruction *, 16> dead;
    rewrite_byval_reads(*step, symbol_, dead, global_.getValueType(), builder_);
    // The step itself still uses the global, and the loop in clccp_rewrite_interface_variable
    // relies on that use being gone after success.
    dead.push_back(step);
    clccp_erase_dead(dead);
    return true;
}

uint32_t finish_kernel_entry(llvm::Function &kernel, llvm::Function &entry, llvm::Function &source_kernel,
                             compiler &owner, const interface_records &records, llvm::ArrayRef<byval_read> reads,
                             symbol_load_builder &builder, interface_allocator &allocator)
{
    llvm::Module &module = *kernel.getParent();
    llvm::SmallVector<std::pair<unsigned, llvm::MDNode *>, 8> attachments;
    kernel.getAllMetadata(attachments);
    // A subprogram describes one function only; the entry has no source.
    for (const auto &attachment : attachments)
        if (attachment.first != llvm::LLVMContext::MD_dbg)
            entry.setMetadata(attachment.first, attachment.second);

    convert_image_index_calls(kernel, source_kernel);
    // Functions that a lowering might add to the module do not join this walk, since the list is
    // fixed beforehand.
    std::vector<llvm::Function *> functions;
    for (llvm::Function &function : module)
        functions.push_back(&function);
    for (llvm::Function *function : functions)
        lower_image_builtins(*function, owner);

    // Stripping comes before the records and symbols, so removed functions get no record and their
    // uses of interface variables cause no symbol reads.
    strip_module_except(module, &entry);
    uint32_t status = clccp_function_records(module, entry);
    if (status == CLCC_STATUS_SUCCESS)
        status = clccp_global_symbols(module, *owner.config, builder, allocator);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    clccp_list_entry(module, kernel, entry);
    // The lookup uses the source-level kernel's name, not the name of the entry.
    status = clccp_required_size(owner, kernel.getName(), records, module.getContext());
    if (status != CLCC_STATUS_SUCCESS)
        return status;

    // One list collects the replaced instructions of all parameters and is erased only after the
    // last rewrite, so no rewrite meets a freed instruction.
    llvm::SmallVector<llvm::Instruction *, 16> dead;
    for (const byval_read &read : reads)
        rewrite_byval_reads(*read.parameter, read.symbol, dead, read.structure, builder);
    clccp_erase_dead(dead);
    return CLCC_STATUS_SUCCESS;
}

uint32_t finish_kernel_module(llvm::Module &module, llvm::Function &entry, const target_config &config)
{
    if (has_program_scope_variables(config)) {
        if (llvm::GlobalVariable *init = module.getGlobalVariable(clccp_const_init, true)) {
            // Its value now reaches the kernel through its symbol; a use
            // left behind must not keep a dangling operand.
            init->replaceAllUsesWith(llvm::UndefValue::get(init->getType()));
            init->eraseFromParent();
        }
    }
    // Globals and functions that only the image's initializer referred to have lost that use by
    // now, so this second strip can remove them too.
    strip_module_except(module, &entry);
    return first_foreign_declaration(module) != nullptr ? CLCC_STATUS_OUT_OF_HOST_MEMORY : CLCC_STATUS_SUCCESS;
}

const llvm::Function *first_foreign_declaration(const llvm::Module &module)
{
    // Returns the first match in module order. Intrinsics and the kernel name declaration may
    // remain without a body; any other function without one counts as foreign.
    for (const llvm::Function &function : module)
        if (function.isDeclaration() && !function.isIntrinsic() && function.getName() != clccp_kernel_name_declaration)
            return &function;
    return nullptr;
}

} // namespace clcc
