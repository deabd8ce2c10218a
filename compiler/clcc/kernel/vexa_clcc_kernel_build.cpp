// The variant build of a kernel: the program module is copied, prepared by
// the kernel transformations, and each variant function of the copy is
// compiled on its own in a per-kernel module, into a variant of the kernel.

#include "compiler/clcc/kernel/vexa_clcc_kernel_build.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Support/Allocator.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/IPO/AlwaysInliner.h>
#include <llvm/Transforms/Scalar/SROA.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/builtins/vexa_clcc_gas_rewriter.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_code_relocation.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_samplers.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_symbol_load.h"
#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/transforms/vexa_clcc_dse_names.h"
#include "compiler/clcc/transforms/vexa_clcc_interchange.h"
#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"
#include "compiler/llvm-changes/support/vexa_llx_libinfo.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"
#include "compiler/llvm-changes/support/vexa_llx_verifier_report.h"

namespace clcc {

namespace {

// "TLSAddressHashing".
constexpr uint32_t clccp_feature_tls_address_hashing = 81;

bool clccp_is_handle_type(const llvm::Type *type)
{
    return is_opencl_image_type(type) || is_sampler_type(type);
}

// The parameter attributes that were the handle's when it was a pointer;
// they do not apply to the i32 it is now.
void clccp_drop_handle_attributes(llvm::Function &copy, const llvm::Function &source)
{
    const llvm::AttributeList attributes = source.getAttributes();
    for (const llvm::Argument &argument : source.args()) {
        const unsigned index = argument.getArgNo();
        if (!clccp_is_handle_type(argument.getType()) || index >= copy.arg_size())
            continue;
        copy.removeParamAttrs(index, llvm::AttributeMask(attributes.getParamAttrs(index)));
    }
    if (clccp_is_handle_type(source.getReturnType()))
        copy.removeRetAttrs(llvm::AttributeMask(attributes.getRetAttrs()));
}

llvm::FunctionType *clccp_remapped_type(llvm::FunctionType *type, opencl_type_remapper &remapper)
{
    llvm::SmallVector<llvm::Type *, 8> parameters;
    for (llvm::Type *parameter : type->params())
        parameters.push_back(remapper.remapType(parameter));
    return llvm::FunctionType::get(remapper.remapType(type->getReturnType()), parameters, type->isVarArg());
}

// Inlining and scalar replacement; the device-side enqueue names are
// resolved once their arguments are constants. A GPU with TLS address
// hashing gets no access through a generic pointer.
void clccp_run_first_pipeline(llvm::Module &module, llvm::TargetMachine *machine, const uint32_t *features)
{
    pass_manager_bundle bundle(machine);
    bundle.register_analyses();
    llvm::ModulePassManager passes;
    passes.addPass(llvm::AlwaysInlinerPass(true));
    passes.addPass(llvm::createModuleToFunctionPassAdaptor(llvm::SROAPass()));
    passes.addPass(DSENameInserterPass());
    passes.addPass(llvm::AlwaysInlinerPass(true));
    if (hwfeat_has_feature(features, clccp_feature_tls_address_hashing))
        passes.addPass(GASLdStRewriterPass());
    passes.run(module, bundle.module_analyses);
}

void clccp_run_second_pipeline(llvm::Module &module)
{
    pass_manager_bundle bundle(nullptr);
    bundle.register_analyses();
    llvm::ModulePassManager passes;
    passes.addPass(llvm::AlwaysInlinerPass(true));
    llvm::FunctionPassManager function_passes;
    function_passes.addPass(llvm::SROAPass());
    passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(function_passes)));
    passes.run(module, bundle.module_analyses);
}

// Runs the code generation passes on the module. The back end reports what
// it cannot compile as LLVM's fatal errors, which must not end the
// application: such a run is abandoned, and the pass manager and the
// module, which it left in an unknown state, are never touched again (they
// stay allocated). False then, with the back end's reason in `reason`
// (empty after a fault). With the machine verifier on, its findings, which
// it writes to the error stream, are the reason instead of its count of
// them, and leave the error stream; anything else written there meanwhile
// is written there again.
bool clccp_run_code_generation(std::unique_ptr<llvm::legacy::PassManager> &passes,
                               std::unique_ptr<llvm::Module> &module, std::string &reason)
{
    llvm::legacy::PassManager &run = *passes;
    llvm::Module &target = *module;
    bool finished = false;
    if (vexa::vexa_machine_verifier_enabled()) {
        const std::string findings = vexa::vexa_verifier_run_captured(
            [&] { finished = vexa::vexa_run_crash_guarded([&] { run.run(target); }, &reason); });
        if (!finished && !findings.empty())
            reason = "the machine verifier found " + findings;
    } else {
        finished = vexa::vexa_run_crash_guarded([&] { run.run(target); }, &reason);
    }
    if (finished)
        return true;
    (void)passes.release();
    (void)module.release();
    return false;
}

// A kernel the device cannot take: the reason goes to the build log, where
// the application looks once clCreateKernel has failed, and the status is
// not one of memory.
uint32_t clccp_refuse(const kernel &owner_kernel, const std::string &reason)
{
    file_error(owner_kernel.owner().config->diagnostics,
               "kernel '" + owner_kernel.name() + "' cannot be compiled for the GPU: " + reason);
    return CLCC_STATUS_OUT_OF_RESOURCES;
}

// A target machine that cannot be had: memory as memory, anything else as a
// kernel the device cannot take.
uint32_t clccp_machine_failure(const kernel &owner_kernel, uint32_t status)
{
    if (status == CLCC_STATUS_OUT_OF_HOST_MEMORY)
        return status;
    return clccp_refuse(owner_kernel, "no target machine for the GPU");
}

// Gives every value of a module's copy the order of uses its original has:
// the back end's choices follow use lists (a block's predecessors, the
// readers of an argument's uniform), and a copy's lists hold its uses in
// the order the copy made them, so that its code, the dump's, would differ
// from the object's.
void clccp_keep_use_orders(const llvm::ValueToValueMapTy &map)
{
    llvm::DenseMap<std::pair<const llvm::Value *, unsigned>, unsigned> position;
    for (const auto &entry : map) {
        llvm::Value *copy = entry.second;
        const llvm::Value *original = entry.first;
        if (copy == nullptr || copy == original || copy->hasOneUse() || copy->use_empty())
            continue;
        position.clear();
        unsigned at = 0;
        for (const llvm::Use &use : original->uses()) {
            const llvm::User *user = use.getUser();
            const auto found = map.find(user);
            const llvm::Value *mapped = found != map.end() && found->second != nullptr ? found->second : user;
            position.try_emplace({mapped, use.getOperandNo()}, at++);
        }
        const auto place = [&](const llvm::Use &use) {
            const auto found = position.find({use.getUser(), use.getOperandNo()});
            return found != position.end() ? found->second : at;
        };
        copy->sortUseList([&](const llvm::Use &a, const llvm::Use &b) { return place(a) < place(b); });
    }
}

// The assembly of a copy of the module, written beside the dump path; a
// file that cannot be opened is skipped. False when the assembly passes
// cannot be added.
bool clccp_dump_assembly(const llvm::Module &module, const std::string &path, llvm::TargetMachine &machine,
                         const target_config &config)
{
    std::error_code error;
    llvm::raw_fd_ostream file(path, error);
    if (error) {
        // LLVM ends the process when a stream goes with its error set.
        file.clear_error();
        return true;
    }
    llvm::ValueToValueMapTy map;
    std::unique_ptr<llvm::Module> copy = llvm::CloneModule(module, map);
    vexa::vexa_metadata_remap(map);
    clccp_keep_use_orders(map);
    auto passes = std::make_unique<llvm::legacy::PassManager>();
    add_target_library_info(*passes, config);
    bool added = !machine.addPassesToEmitFile(*passes, file, nullptr, llvm::CGFT_AssemblyFile, true);
    // A dump the back end cannot finish is as good as one not written; the
    // object's own run reports the reason.
    std::string ignored;
    if (added)
        clccp_run_code_generation(passes, copy, ignored);
    // A failed write is not reported either.
    file.clear_error();
    return added;
}

// Releases the records of the variant: false when the pool cannot start a
// fresh chunk. The carriers forget their records, which are gone.
bool clccp_reset_record_pool(llvm::LLVMContext &context)
{
    vexa::RecordArenaBinding *arena = vexa::getRecordArena(context);
    if (arena == nullptr || arena->Pool == nullptr)
        return false;
    arena->OwnedVexaMetadata.clear();
    return cmpbep_pool_reset(arena->Pool) != 0;
}

// The steps from the extracted module to its code. With `inspect`, the
// module goes to it once lowered instead of to code generation.
uint32_t clccp_lower_and_emit(kernel &owner_kernel, llvm::Function &source, std::unique_ptr<llvm::Module> &module_owner,
                              interface_allocator &allocator, const interface_records &records,
                              llvm::SmallVector<char, 0> &code, const variant_inspector &inspect)
{
    llvm::Module &module = *module_owner;
    compiler &owner = owner_kernel.owner();
    const target_config &config = *owner.config;
    // What the passes and the back end report as errors goes to the build
    // log and fails the variant.
    diagnostics_to_log logged(module.getContext(), owner.config->diagnostics);
    target_machine_result machine = owner.get_target_machine();
    if (machine.status != CLCC_STATUS_SUCCESS || machine.machine == nullptr)
        return clccp_machine_failure(owner_kernel, machine.status);
    // The program's triple with the object format the machine writes, which
    // the program copy may not carry yet.
    module.setTargetTriple(machine.machine->getTargetTriple().str());
    clccp_run_first_pipeline(module, machine.machine, config.features);

    llvm::Function *kernel_copy = module.getFunction(source.getName());
    if (kernel_copy == nullptr)
        return clccp_refuse(owner_kernel, "the kernel function did not survive inlining");
    symbol_load_builder builder(module, config.features);
    llvm::SmallVector<byval_read, 4> reads;
    llvm::Function *entry = nullptr;
    uint32_t status = build_kernel_entry(*kernel_copy, source, allocator, reads, builder, &entry);
    if (status == CLCC_STATUS_SUCCESS)
        status = finish_kernel_entry(*kernel_copy, *entry, source, owner, records, reads, builder, allocator);
    if (status != CLCC_STATUS_SUCCESS)
        return clccp_refuse(owner_kernel, "its arguments or interface variables cannot be passed to the GPU");
    clccp_run_second_pipeline(module);
    status = finish_kernel_module(module, *entry, config);
    if (status != CLCC_STATUS_SUCCESS) {
        const llvm::Function *foreign = first_foreign_declaration(module);
        status = clccp_refuse(owner_kernel, "it calls '" + (foreign != nullptr ? foreign->getName().str() : "") +
                                                "', which neither the program nor the built-in library defines");
    }
    // The inspector sees what the module's last check refused, too.
    if (inspect) {
        inspect(module);
        return status == CLCC_STATUS_SUCCESS && logged.errors() != 0 ? clccp_refuse(owner_kernel, "the errors above")
                                                                     : status;
    }
    if (status != CLCC_STATUS_SUCCESS)
        return status;

    machine = owner.get_target_machine();
    if (machine.status != CLCC_STATUS_SUCCESS || machine.machine == nullptr)
        return clccp_machine_failure(owner_kernel, machine.status);
    // The target's pass configuration alone, as the back end expects it
    // before the emission passes are built; only the Drovane machines
    // generate code through LLVM's code generator.
    if (vexa::triple::isDrovaneArch(vexa::triple::getArch(machine.machine->getTargetTriple()))) {
        llvm::legacy::PassManager configuration;
        configuration.add(static_cast<llvm::LLVMTargetMachine *>(machine.machine)->createPassConfig(configuration));
        configuration.run(module);
    }
    llvm::raw_svector_ostream out(code);
    auto emission = std::make_unique<llvm::legacy::PassManager>();
    add_target_library_info(*emission, config);
    if (machine.machine->addPassesToEmitFile(*emission, out, nullptr, llvm::CGFT_ObjectFile, true))
        return clccp_refuse(owner_kernel, "the target cannot emit an object");
    if ((config.emit_mask & VARIANT_DUMP_MODULE) != 0)
        print_module(module);
    if ((config.emit_mask & VARIANT_DUMP_ASSEMBLY) != 0 &&
        !clccp_dump_assembly(module, variant_dump_path(config, source.getName()), *machine.machine, config))
        return clccp_refuse(owner_kernel, "the target cannot emit assembly");
    std::string reason;
    if (!clccp_run_code_generation(emission, module_owner, reason))
        return clccp_refuse(owner_kernel, reason.empty() ? std::string("the code generator faulted") : reason);
    // What the back end reported as errors is in the log already; the
    // kernel they belong to follows them.
    if (logged.errors() != 0)
        return clccp_refuse(owner_kernel, "the errors above");
    return CLCC_STATUS_SUCCESS;
}

} // namespace

llvm::Type *opencl_type_remapper::remapType(llvm::Type *type)
{
    if (clccp_is_handle_type(type))
        return llvm::Type::getInt32Ty(type->getContext());
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
        if (!pointer->isOpaque() && clccp_is_handle_type(pointer->getPointerElementType()))
            return llvm::Type::getInt32PtrTy(type->getContext(), pointer->getAddressSpace());
        return type;
    }
    auto *structure = llvm::dyn_cast<llvm::StructType>(type);
    if (structure == nullptr)
        return type;
    auto cached = structures_.find(structure);
    if (cached != structures_.end())
        return cached->second;
    llvm::SmallVector<llvm::Type *, 8> members;
    bool changed = false;
    for (llvm::Type *member : structure->elements()) {
        members.push_back(remapType(member));
        changed |= members.back() != member;
    }
    if (!changed) {
        structures_[structure] = structure;
        return structure;
    }
    llvm::StructType *made = llvm::StructType::create(type->getContext(), members,
                                                      structure->hasName() ? structure->getName() : llvm::StringRef(),
                                                      structure->isPacked());
    structures_[structure] = made;
    structures_[made] = made;
    return made;
}

uint32_t extract_kernel_module(llvm::Module &clone, llvm::Module &target, llvm::ValueToValueMapTy &map,
                               interface_allocator &allocator)
{
    target.setDataLayout(clone.getDataLayout());
    target.setTargetTriple(clone.getTargetTriple());
    opencl_type_remapper remapper;
    for (llvm::GlobalVariable &global : clone.globals()) {
        auto *copy = new llvm::GlobalVariable(target, remapper.remapType(global.getValueType()), global.isConstant(),
                                              global.getLinkage(), nullptr, global.getName(), nullptr,
                                              global.getThreadLocalMode(), global.getAddressSpace());
        copy->copyAttributesFrom(&global);
        map[&global] = copy;
    }
    for (llvm::Function &function : clone) {
        llvm::FunctionType *type = clccp_remapped_type(function.getFunctionType(), remapper);
        auto *copy = llvm::cast<llvm::Function>(
            target.getOrInsertFunction(function.getName(), type).getCallee()->stripPointerCasts());
        copy->copyAttributesFrom(&function);
        if (function.isDeclaration())
            clccp_drop_handle_attributes(*copy, function);
        map[&function] = copy;
    }
    for (llvm::GlobalVariable &global : clone.globals())
        if (global.hasInitializer())
            llvm::cast<llvm::GlobalVariable>(map[&global])
                ->setInitializer(llvm::MapValue(global.getInitializer(), map));
    for (const llvm::NamedMDNode &named : clone.named_metadata()) {
        llvm::NamedMDNode *copy = target.getOrInsertNamedMetadata(named.getName());
        for (const llvm::MDNode *operand : named.operands())
            copy->addOperand(llvm::MapMetadata(operand, map));
    }
    uint32_t samplers = 0;
    for (llvm::Function &function : clone) {
        if (function.isDeclaration())
            continue;
        auto *copy = llvm::cast<llvm::Function>(map[&function]);
        auto target_argument = copy->arg_begin();
        for (const llvm::Argument &argument : function.args()) {
            target_argument->setName(argument.getName());
            map[&argument] = &*target_argument++;
        }
        llvm::SmallVector<llvm::ReturnInst *, 8> returns;
        llvm::CloneFunctionInto(copy, &function, map, llvm::CloneFunctionChangeType::DifferentModule, returns, "",
                                nullptr, &remapper);
        clccp_drop_handle_attributes(*copy, function);
        if (lower_sampler_initializers(*copy, clone, allocator, samplers) != CLCC_STATUS_SUCCESS)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        noop_value_hook(copy);
    }
    return CLCC_STATUS_SUCCESS;
}

std::string variant_dump_path(const target_config &config, llvm::StringRef function)
{
    const std::string &base = !config.input_files.empty() ? config.input_files.front().first : config.output_file;
    return replace_extension(base, ("." + function + ".s").str().c_str());
}

void add_target_library_info(llvm::legacy::PassManagerBase &manager, const target_config &config)
{
    manager.add(new llvm::TargetLibraryInfoWrapperPass(vexa_target_library_info(target_triple_for_config(config))));
}

uint32_t kernel::build_variants(llvm::Module *library)
{
    if (owner_->module == nullptr)
        return CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
    std::unique_ptr<llvm::Module> clone = llvm::CloneModule(*owner_->module);
    llvm::Function *function = clone->getFunction(name_);
    if (function == nullptr || function->isDeclaration())
        return CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
    collect_arg_info(*function);
    uint32_t status = apply_dimension_interchange(*clone, *function, *owner_);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    status = transform_kernel_module(*clone, *owner_, library);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    uint32_t own = CLCC_STATUS_SUCCESS;
    for (llvm::Function &candidate : *clone) {
        if (candidate.isDeclaration() || !is_kernel(candidate))
            continue;
        if (candidate.getName() != name_ && !is_in_named_metadata(*clone, &candidate, "transform"))
            continue;
        const llvm::StringRef candidate_name = candidate.getName();
        status = compile_variant(candidate_name.data(), candidate_name.size(), *clone);
        if (candidate_name == name_)
            own = status;
    }
    // A kernel whose own variant did not compile has nothing to launch by
    // default, whatever its other variants did: its own failure is the
    // kernel's.
    if (status == CLCC_STATUS_SUCCESS && get_current_variant() == nullptr)
        return own != CLCC_STATUS_SUCCESS ? own : CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
    return status;
}

uint32_t kernel::compile_variant(const char *function_name, size_t length, llvm::Module &clone)
{
    return compile_or_inspect(function_name, length, clone, variant_inspector());
}

uint32_t kernel::lower_variant(const char *function_name, size_t length, llvm::Module &clone,
                               const variant_inspector &inspect)
{
    return compile_or_inspect(function_name, length, clone, inspect);
}

uint32_t kernel::compile_or_inspect(const char *function_name, size_t length, llvm::Module &clone,
                                    const variant_inspector &inspect)
{
    const llvm::StringRef name(function_name, length);
    llvm::LLVMContext &context = clone.getContext();
    std::unique_ptr<llvm::Module> pruned = llvm::CloneModule(clone);
    llvm::Function *source = pruned->getFunction(name);
    if (source == nullptr || source->isDeclaration())
        return clccp_refuse(*this, "the function '" + name.str() + "' has no body");
    interface_allocator allocator;
    auto module = std::make_unique<llvm::Module>(name, context);

    interface_records records;
    uint32_t status = make_module_records(*module, name, owner_->config->gpu_id, allocator, &records);
    llvm::SmallVector<char, 0> code;
    if (status == CLCC_STATUS_SUCCESS) {
        strip_module_except(*pruned, source);
        llvm::ValueToValueMapTy map;
        status = extract_kernel_module(*pruned, *module, map, allocator);
        if (status != CLCC_STATUS_SUCCESS)
            status = clccp_refuse(*this, "a sampler initialiser cannot be lowered");
        else
            status = clccp_lower_and_emit(*this, *source, module, allocator, records, code, inspect);
    }
    // An inspected lowering makes no variant.
    if (status == CLCC_STATUS_SUCCESS && !inspect)
        add_variant(std::make_unique<kernel_variant>(name.str(), name_, code.data(), code.size(), *pruned, *owner_));
    // The records of a failed compile go as well; only a failed reset
    // changes the status of a good one.
    if (!clccp_reset_record_pool(context))
        status = CLCC_STATUS_OUT_OF_HOST_MEMORY;
    return status;
}

} // namespace clcc
