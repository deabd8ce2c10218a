// The library's finishing stage; see the header.

#include "compiler/clcc/bifl/tool/vexa_clcc_bifl_finish.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include "compiler/clcc/bifl/vexa_clcc_bifl_interface.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

constexpr char clccp_triple[] = "drovane---vbs2";
constexpr char clccp_layout[] = "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
// The address space of values the runtime supplies.
constexpr unsigned clccp_runtime_space = 999;

// The alignment of an interface symbol: the vectors 32, the 32-bit values
// 4, the addresses 8.
unsigned clccp_interface_alignment(uint32_t symbol)
{
    if (symbol <= bifl_num_groups)
        return 32;
    if (symbol <= bifl_private_mem_size)
        return 4;
    return 8;
}

// Each instruction using `expression` (through further expressions too)
// gets its own instruction of it; false when a use is no instruction's.
bool clccp_expand_expression(llvm::ConstantExpr *expression)
{
    llvm::SmallVector<llvm::ConstantExpr *, 4> outers;
    llvm::SmallPtrSet<llvm::ConstantExpr *, 4> seen;
    for (llvm::User *user : expression->users())
        if (auto *outer = llvm::dyn_cast<llvm::ConstantExpr>(user))
            if (seen.insert(outer).second)
                outers.push_back(outer);
    for (llvm::ConstantExpr *outer : outers)
        if (!clccp_expand_expression(outer))
            return false;
    for (llvm::Use &use : llvm::make_early_inc_range(expression->uses())) {
        auto *at = llvm::dyn_cast<llvm::Instruction>(use.getUser());
        if (at == nullptr)
            return false;
        if (auto *phi = llvm::dyn_cast<llvm::PHINode>(at))
            at = phi->getIncomingBlock(use)->getTerminator();
        llvm::Instruction *made = expression->getAsInstruction();
        made->insertBefore(at);
        use.set(made);
    }
    expression->destroyConstant();
    return true;
}

// Rewrites every use of `from` to go through `to`, a pointer to the same
// type in another address space. Constant expressions become instructions
// at their users; anything that would let the pointer escape is refused.
bool clccp_rewrite_uses(llvm::Value *from, llvm::Value *to, std::string *error)
{
    llvm::SmallVector<llvm::ConstantExpr *, 8> expressions;
    llvm::SmallPtrSet<llvm::ConstantExpr *, 8> seen;
    for (llvm::User *user : from->users())
        if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(user))
            if (seen.insert(expression).second)
                expressions.push_back(expression);
    for (llvm::ConstantExpr *expression : expressions) {
        if (!clccp_expand_expression(expression)) {
            *error = "a moved variable is used in a constant initial value";
            return false;
        }
    }
    for (llvm::Use &use : llvm::make_early_inc_range(from->uses())) {
        llvm::User *user = use.getUser();
        auto *inst = llvm::dyn_cast<llvm::Instruction>(user);
        if (inst == nullptr) {
            *error = "a moved variable has a use the library build does not move";
            return false;
        }
        if (llvm::isa<llvm::LoadInst>(inst)) {
            use.set(to);
            continue;
        }
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(inst)) {
            if (use.getOperandNo() != store->getPointerOperandIndex()) {
                *error = "a moved variable's address is stored";
                return false;
            }
            use.set(to);
            continue;
        }
        if ((llvm::isa<llvm::AtomicRMWInst>(inst) || llvm::isa<llvm::AtomicCmpXchgInst>(inst)) &&
            use.getOperandNo() == 0) {
            use.set(to);
            continue;
        }
        llvm::Instruction *made = nullptr;
        const unsigned space = to->getType()->getPointerAddressSpace();
        if (auto *gep = llvm::dyn_cast<llvm::GetElementPtrInst>(inst)) {
            llvm::SmallVector<llvm::Value *, 4> indices(gep->idx_begin(), gep->idx_end());
            auto *copy = llvm::GetElementPtrInst::Create(gep->getSourceElementType(), to, indices, "", gep);
            copy->setIsInBounds(gep->isInBounds());
            made = copy;
        } else if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(inst)) {
            llvm::Type *pointee = cast->getType()->getPointerElementType();
            made = new llvm::BitCastInst(to, llvm::PointerType::get(pointee, space), "", cast);
        } else if (auto *cast = llvm::dyn_cast<llvm::AddrSpaceCastInst>(inst)) {
            made = new llvm::AddrSpaceCastInst(to, cast->getType(), "", cast);
            cast->replaceAllUsesWith(made);
            cast->eraseFromParent();
            continue;
        } else {
            *error = std::string("a moved variable is used by a '") + inst->getOpcodeName() +
                     "' the library build does not move";
            return false;
        }
        made->takeName(inst);
        if (!clccp_rewrite_uses(inst, made, error))
            return false;
        inst->eraseFromParent();
    }
    return true;
}

// OpenCL C has no extern of another address space: the sources declare the
// interface symbols in the global space, and they move here.
bool clccp_move_interface_symbols(llvm::Module &module, std::string *error)
{
    for (uint32_t symbol = 0; symbol < bifl_interface_symbol_count; symbol++) {
        const char *name = bifl_interface_symbol_names[symbol];
        llvm::GlobalVariable *old = module.getGlobalVariable(name, true);
        // The program-scope variables' two are the compiler's, not the
        // runtime's values.
        if (old == nullptr || symbol == bifl_psv_struct_ptr || symbol == bifl_psv_const_init)
            continue;
        if (!old->isDeclaration()) {
            *error = std::string("the interface symbol ") + name + " must not be defined";
            return false;
        }
        llvm::GlobalVariable *moved = old;
        if (old->getAddressSpace() != clccp_runtime_space) {
            moved =
                new llvm::GlobalVariable(module, old->getValueType(), false, llvm::GlobalValue::ExternalLinkage,
                                         nullptr, "", nullptr, llvm::GlobalValue::NotThreadLocal, clccp_runtime_space);
            moved->takeName(old);
            if (!clccp_rewrite_uses(old, moved, error)) {
                *error += std::string(": ") + name;
                return false;
            }
            old->eraseFromParent();
        }
        moved->setConstant(false);
        moved->setAlignment(llvm::Align(clccp_interface_alignment(symbol)));
        moved->setExternallyInitialized(symbol == bifl_local_mem_size || symbol == bifl_private_mem_size);
    }
    return true;
}

// The work-group collectives' scratch variables, named after their
// built-in with ".atom", ".result" or ".val_array", are written in the
// global space (OpenCL C has no program-scope local variables) and move to
// local memory, which has no initial value.
bool clccp_move_scratch_variables(llvm::Module &module, std::string *error)
{
    constexpr unsigned local_space = 3;
    llvm::SmallVector<llvm::GlobalVariable *, 64> scratch;
    for (llvm::GlobalVariable &variable : module.globals()) {
        const llvm::StringRef name = variable.getName();
        if (variable.getAddressSpace() != local_space &&
            (name.endswith(".atom") || name.endswith(".result") || name.endswith(".val_array")))
            scratch.push_back(&variable);
    }
    for (llvm::GlobalVariable *old : scratch) {
        auto *moved = new llvm::GlobalVariable(module, old->getValueType(), false, old->getLinkage(),
                                               llvm::UndefValue::get(old->getValueType()), "", nullptr,
                                               llvm::GlobalValue::NotThreadLocal, local_space);
        moved->takeName(old);
        moved->setAlignment(old->getAlign());
        if (!clccp_rewrite_uses(old, moved, error)) {
            *error += ": " + moved->getName().str();
            return false;
        }
        old->eraseFromParent();
    }
    return true;
}

// Clang declares a target intrinsic as any OpenCL function; the table's
// attributes replace what it gave, and a type the table does not admit
// fails the build.
bool clccp_redeclare_intrinsics(llvm::Module &module, std::string *error)
{
    for (llvm::Function &function : module) {
        const vi::ID id = vi::lookupIntrinsicID(function.getName());
        if (id == vi::not_intrinsic) {
            // A target intrinsic the table does not know cannot be declared
            // as the back end expects, and would reach it unchecked.
            if (function.getName().startswith("llvm.drovane.")) {
                *error = "the library calls " + function.getName().str() + ", which the intrinsic table does not have";
                return false;
            }
            continue;
        }
        std::string why;
        llvm::raw_string_ostream stream(why);
        if (vi::verifyIntrinsicDeclaration(function, &stream)) {
            *error = "the library's declaration of " + function.getName().str() +
                     " is not the intrinsic table's: " + stream.str();
            return false;
        }
        function.setAttributes(vi::getAttributes(module.getContext(), id));
        for (llvm::User *user : function.users())
            if (auto *call = llvm::dyn_cast<llvm::CallBase>(user))
                if (call->getCalledFunction() == &function)
                    call->setAttributes(llvm::AttributeList());
    }
    return true;
}

// Clang's SPIR target keeps queue_t, clk_event_t and reserve_id_t in the
// private space; the compiler's front end gives them the global space, and
// the library link matches a call only to a function of the same type.
constexpr unsigned clccp_device_object_space = 1;

bool clccp_is_device_object(llvm::Type *type)
{
    auto *object = llvm::dyn_cast<llvm::StructType>(type);
    if (object == nullptr || !object->isOpaque() || !object->hasName())
        return false;
    // Anything after a further '.' is LLVM's suffix making the name unique.
    const llvm::StringRef name = object->getName();
    for (llvm::StringRef kind : {"opencl.queue_t", "opencl.clk_event_t", "opencl.reserve_id_t"})
        if (name == kind || name.startswith((kind + ".").str()))
            return true;
    return false;
}

class clccp_device_object_mapper : public llvm::ValueMapTypeRemapper {
  public:
    llvm::Type *remapType(llvm::Type *type) override
    {
        if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
            llvm::Type *pointee = pointer->getPointerElementType();
            if (clccp_is_device_object(pointee))
                return llvm::PointerType::get(pointee, clccp_device_object_space);
            llvm::Type *mapped = remapType(pointee);
            return mapped == pointee ? type : llvm::PointerType::get(mapped, pointer->getAddressSpace());
        }
        if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type)) {
            llvm::Type *mapped = remapType(array->getElementType());
            return mapped == array->getElementType() ? type : llvm::ArrayType::get(mapped, array->getNumElements());
        }
        if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type)) {
            llvm::Type *mapped = remapType(vector->getElementType());
            return mapped == vector->getElementType() ? type
                                                      : llvm::FixedVectorType::get(mapped, vector->getNumElements());
        }
        if (auto *literal = llvm::dyn_cast<llvm::StructType>(type); literal != nullptr && literal->isLiteral()) {
            llvm::SmallVector<llvm::Type *, 8> elements;
            bool changed = false;
            for (llvm::Type *element : literal->elements()) {
                elements.push_back(remapType(element));
                changed |= elements.back() != element;
            }
            return changed ? llvm::StructType::get(type->getContext(), elements, literal->isPacked()) : type;
        }
        if (auto *function = llvm::dyn_cast<llvm::FunctionType>(type)) {
            llvm::SmallVector<llvm::Type *, 8> parameters;
            bool changed = false;
            for (llvm::Type *parameter : function->params()) {
                parameters.push_back(remapType(parameter));
                changed |= parameters.back() != parameter;
            }
            llvm::Type *result = remapType(function->getReturnType());
            changed |= result != function->getReturnType();
            return changed ? llvm::FunctionType::get(result, parameters, function->isVarArg()) : type;
        }
        return type;
    }
};

// A cast between pointers the move put into the same space, or into two
// spaces, takes the form that fits.
void clccp_fit_pointer_casts(llvm::Function &function)
{
    for (llvm::Instruction &inst : llvm::make_early_inc_range(llvm::instructions(function))) {
        auto *cast = llvm::dyn_cast<llvm::CastInst>(&inst);
        if (cast == nullptr || !cast->getType()->isPointerTy() || !cast->getSrcTy()->isPointerTy() ||
            (!llvm::isa<llvm::AddrSpaceCastInst>(cast) && !llvm::isa<llvm::BitCastInst>(cast)))
            continue;
        const bool same_space = cast->getSrcTy()->getPointerAddressSpace() == cast->getType()->getPointerAddressSpace();
        if (same_space == llvm::isa<llvm::BitCastInst>(cast))
            continue;
        llvm::Instruction *fitted =
            llvm::CastInst::CreatePointerBitCastOrAddrSpaceCast(cast->getOperand(0), cast->getType(), "", cast);
        fitted->takeName(cast);
        cast->replaceAllUsesWith(fitted);
        cast->eraseFromParent();
    }
}

// The device objects move to the global space: every function whose type
// names one is made again with the moved type and takes the old body, then
// every body is remapped.
bool clccp_move_device_objects(llvm::Module &module, std::string *error)
{
    clccp_device_object_mapper mapper;
    llvm::ValueToValueMapTy map;
    llvm::SmallVector<std::pair<llvm::Function *, llvm::Function *>, 64> moved;
    for (llvm::Function &old : module) {
        auto *type = llvm::cast<llvm::FunctionType>(mapper.remapType(old.getFunctionType()));
        if (type == old.getFunctionType())
            continue;
        if (old.isIntrinsic()) {
            *error = "the library passes a device object to " + old.getName().str();
            return false;
        }
        llvm::Function *made = llvm::Function::Create(type, old.getLinkage(), old.getAddressSpace(), "", &module);
        made->copyAttributesFrom(&old);
        made->getBasicBlockList().splice(made->end(), old.getBasicBlockList());
        for (unsigned i = 0; i < old.arg_size(); i++) {
            made->getArg(i)->takeName(old.getArg(i));
            map[old.getArg(i)] = made->getArg(i);
        }
        map[&old] = made;
        moved.emplace_back(&old, made);
    }
    for (auto &pair : moved)
        pair.second->takeName(pair.first);
    for (llvm::Function &function : module) {
        if (function.isDeclaration())
            continue;
        // In place: distinct metadata (loop marks) is kept, not copied.
        llvm::RemapFunction(function, map, llvm::RF_IgnoreMissingLocals | llvm::RF_ReuseAndMutateDistinctMDs, &mapper);
        clccp_fit_pointer_casts(function);
    }
    // What still names an old function outside the bodies (the used lists)
    // names the new one.
    for (auto &pair : moved) {
        pair.first->replaceAllUsesWith(llvm::ConstantExpr::getBitCast(pair.second, pair.first->getType()));
        pair.first->eraseFromParent();
    }
    for (llvm::GlobalVariable &variable : module.globals()) {
        if (mapper.remapType(variable.getValueType()) != variable.getValueType()) {
            *error = "the library keeps a device object in the variable " + variable.getName().str();
            return false;
        }
    }
    return true;
}

void clccp_plain_calling_convention(llvm::Module &module)
{
    for (llvm::Function &function : module) {
        function.setCallingConv(llvm::CallingConv::C);
        for (llvm::Instruction &inst : llvm::instructions(function))
            if (auto *call = llvm::dyn_cast<llvm::CallBase>(&inst))
                call->setCallingConv(llvm::CallingConv::C);
    }
}

// Clang marks every OpenCL function and call convergent. What keeps it: the
// collective functions by name, intrinsics the table makes convergent, and
// whatever calls one of them (or calls through a pointer a convergent call).
void clccp_narrow_convergent(llvm::Module &module)
{
    llvm::SmallPtrSet<const llvm::Function *, 32> keep;
    for (const llvm::Function &function : module) {
        const vi::ID id = vi::lookupIntrinsicID(function.getName());
        if (id != vi::not_intrinsic ? function.hasFnAttribute(llvm::Attribute::Convergent)
                                    : bifl_is_collective_name(function.getName()))
            keep.insert(&function);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const llvm::Function &function : module) {
            if (function.isDeclaration() || keep.count(&function) != 0)
                continue;
            for (const llvm::Instruction &inst : llvm::instructions(function)) {
                const auto *call = llvm::dyn_cast<llvm::CallBase>(&inst);
                if (call == nullptr)
                    continue;
                const llvm::Function *callee = call->getCalledFunction();
                if (callee != nullptr ? keep.count(callee) != 0 : call->isConvergent()) {
                    keep.insert(&function);
                    grew = true;
                    break;
                }
            }
        }
    }
    for (llvm::Function &function : module) {
        if (keep.count(&function) == 0)
            function.removeFnAttr(llvm::Attribute::Convergent);
        for (llvm::Instruction &inst : llvm::instructions(function)) {
            auto *call = llvm::dyn_cast<llvm::CallBase>(&inst);
            const llvm::Function *callee = call != nullptr ? call->getCalledFunction() : nullptr;
            if (callee != nullptr && keep.count(callee) == 0)
                call->removeFnAttr(llvm::Attribute::Convergent);
        }
    }
}

// A kernel's variant compile inlines what carries "alwaysinline" and
// nothing else, and the link gives each copy the library function's
// attributes: every definition is marked here, so that no built-in stays a
// call in a kernel. One its source keeps out of line ("noinline") stays so,
// as the compiler keeps a program's built-in-named ones.
void clccp_mark_always_inline(llvm::Module &module)
{
    for (llvm::Function &function : module)
        if (!function.isDeclaration() && !function.hasFnAttribute(llvm::Attribute::NoInline))
            function.addFnAttr(llvm::Attribute::AlwaysInline);
}

} // namespace

std::vector<std::string> bifl_read_manifest(llvm::StringRef text)
{
    std::vector<std::string> names;
    llvm::SmallVector<llvm::StringRef, 256> lines;
    text.split(lines, '\n');
    for (llvm::StringRef line : lines) {
        line = line.trim();
        if (!line.empty() && !line.startswith("#"))
            names.push_back(line.str());
    }
    return names;
}

bool bifl_is_collective_name(llvm::StringRef name)
{
    return name.contains("barrier") || name.contains("work_group") || name.contains("sub_group") ||
           name.contains("__drovane_wmask") || name.contains("__drovane_clper");
}

bool bifl_finish_library(llvm::Module &module, const std::vector<std::string> &manifest, std::string *error)
{
    module.setTargetTriple(clccp_triple);
    module.setDataLayout(clccp_layout);
    if (!clccp_move_device_objects(module, error) || !clccp_move_interface_symbols(module, error) ||
        !clccp_move_scratch_variables(module, error) || !clccp_redeclare_intrinsics(module, error))
        return false;
    clccp_plain_calling_convention(module);
    clccp_narrow_convergent(module);
    clccp_mark_always_inline(module);

    std::string missing;
    for (const std::string &name : manifest) {
        const llvm::GlobalValue *value = module.getNamedValue(name);
        if (value == nullptr || value->isDeclaration())
            missing += " " + name;
    }
    if (!missing.empty()) {
        *error = "the built-in library does not define these names of its manifest:" + missing;
        return false;
    }
    std::string broken;
    llvm::raw_string_ostream stream(broken);
    if (vi::verifyModule(module, &stream)) {
        *error = "the built-in library does not verify: " + stream.str();
        return false;
    }
    return true;
}

} // namespace clcc
