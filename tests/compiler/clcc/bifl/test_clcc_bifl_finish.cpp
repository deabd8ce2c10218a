// The library build's finishing stage: target, interface symbols, scratch
// variables, intrinsic declarations, calling convention, convergence and
// the manifest check.

#include <gtest/gtest.h>

#include <llvm/IR/Attributes.h>
#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <string.h>

#include <string>
#include <vector>

#include "bifl_ir_fixture.h"
#include "compiler/clcc/bifl/tool/vexa_clcc_bifl_finish.h"

namespace {

// What Clang gives for SPIR: spir_func everywhere, every function and call
// convergent, interface symbols and scratch variables in the global space.
const char library_ir[] = R"(
target triple = "spir64-unknown-unknown"
@__bifl_global_size = external addrspace(1) global <4 x i64>, align 8
@__bifl_local_mem_size = external addrspace(1) global i32
@__bifl_needs_offset = external addrspace(2) constant i32
@_Z21work_group_reduce_addi.val_array = addrspace(1) global [4 x i32] zeroinitializer, align 4

define spir_func i64 @_Z15get_global_sizej(i32 %d) #0 {
  %p = getelementptr inbounds <4 x i64>, <4 x i64> addrspace(1)* @__bifl_global_size, i64 0, i32 %d
  %v = load i64, i64 addrspace(1)* %p
  %w = load i64, i64 addrspace(1)* getelementptr inbounds (<4 x i64>, <4 x i64> addrspace(1)* @__bifl_global_size, i64 0, i64 1)
  %n = load i32, i32 addrspace(1)* bitcast (i8 addrspace(1)* getelementptr (i8, i8 addrspace(1)* bitcast (<4 x i64> addrspace(1)* @__bifl_global_size to i8 addrspace(1)*), i64 8) to i32 addrspace(1)*)
  %nw = zext i32 %n to i64
  %s0 = add i64 %v, %w
  %s = add i64 %s0, %nw
  %id = call spir_func i32 @llvm.drovane.1465(i32 %d) #0
  %z = zext i32 %id to i64
  %r = add i64 %s, %z
  ret i64 %r
}
define spir_func i32 @_Z21work_group_reduce_addi(i32 %x) #0 {
  call spir_func void @__bifl_sync() #0
  %p = getelementptr inbounds [4 x i32], [4 x i32] addrspace(1)* @_Z21work_group_reduce_addi.val_array, i64 0, i64 1
  store i32 %x, i32 addrspace(1)* %p
  %v = load i32, i32 addrspace(1)* getelementptr inbounds ([4 x i32], [4 x i32] addrspace(1)* @_Z21work_group_reduce_addi.val_array, i64 0, i64 0)
  %n = load i32, i32 addrspace(1)* @__bifl_local_mem_size
  %r = add i32 %v, %n
  ret i32 %r
}
define spir_func void @__bifl_sync() #0 {
  call spir_func void @llvm.drovane.1391() #0
  ret void
}
define spir_func float @_Z4halff(float %x) #0 {
  %h = fmul float %x, 5.0e-01
  ret float %h
}
define spir_func float @_Z7quarterf(float %x) #0 {
  %h = call spir_func float @_Z4halff(float %x) #0
  %q = call spir_func float @_Z4halff(float %h) #0
  ret float %q
}
declare spir_func i32 @__drovane_wmask(i32, i32) #0
declare spir_func float @_Z3sinf(float) #0
declare spir_func i32 @llvm.drovane.1465(i32 noundef) #0
declare spir_func void @llvm.drovane.1391() #0
attributes #0 = { convergent nounwind }
)";

class ClccBiflFinishTest : public BiflIrTest {
  protected:
    static const llvm::Function &function(const llvm::Module &m, const char *name)
    {
        const llvm::Function *f = m.getFunction(name);
        EXPECT_NE(f, nullptr) << name;
        return *f;
    }
};

TEST_F(ClccBiflFinishTest, TheModuleBecomesTheTargets)
{
    std::unique_ptr<llvm::Module> m = parse(library_ir);
    std::string error;
    ASSERT_TRUE(clcc::bifl_finish_library(*m, {"_Z4halff", "_Z15get_global_sizej"}, &error)) << error;
    EXPECT_EQ(verify(*m), "");
    EXPECT_EQ(m->getTargetTriple(), "drovane---vbs2");
    EXPECT_EQ(m->getDataLayoutStr(), "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32");

    // Interface symbols in the runtime's space, with the runtime's
    // alignments; the offset switch stays a constant-space constant.
    struct Symbol {
        const char *name;
        unsigned space;
        unsigned align;
        bool externally_initialized;
    };
    const Symbol symbols[] = {{"__bifl_global_size", 999, 32, false},
                              {"__bifl_local_mem_size", 999, 4, true},
                              {"__bifl_needs_offset", 2, 0, false}};
    for (const Symbol &s : symbols) {
        SCOPED_TRACE(s.name);
        const llvm::GlobalVariable *g = m->getGlobalVariable(s.name);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->isDeclaration());
        EXPECT_EQ(g->getAddressSpace(), s.space);
        if (s.align != 0) {
            EXPECT_EQ(g->getAlignment(), s.align);
        }
        EXPECT_EQ(g->isExternallyInitialized(), s.externally_initialized);
    }
    // The scratch variable is local memory without an initial value.
    const llvm::GlobalVariable *scratch = m->getGlobalVariable("_Z21work_group_reduce_addi.val_array");
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->getAddressSpace(), 3u);
    EXPECT_TRUE(llvm::isa<llvm::UndefValue>(scratch->getInitializer()));
    // Every use follows, the constant expressions included.
    for (const llvm::Instruction &inst : llvm::instructions(function(*m, "_Z15get_global_sizej")))
        if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(&inst)) {
            EXPECT_EQ(load->getPointerAddressSpace(), 999u) << print(load);
        }

    // The plain C convention on functions and calls.
    for (const llvm::Function &f : *m) {
        EXPECT_EQ(f.getCallingConv(), llvm::CallingConv::C) << f.getName().str();
        for (const llvm::Instruction &inst : llvm::instructions(f))
            if (const auto *call = llvm::dyn_cast<llvm::CallBase>(&inst)) {
                EXPECT_EQ(call->getCallingConv(), llvm::CallingConv::C) << print(call);
            }
    }

    // Intrinsics carry the table's attributes only, their calls none.
    const llvm::Function &id = function(*m, "llvm.drovane.1465");
    EXPECT_TRUE(id.hasFnAttribute(llvm::Attribute::ReadNone));
    EXPECT_TRUE(id.hasFnAttribute(llvm::Attribute::Speculatable));
    EXPECT_FALSE(id.hasFnAttribute(llvm::Attribute::Convergent));
    EXPECT_FALSE(id.hasParamAttribute(0, llvm::Attribute::NoUndef));
    for (const llvm::User *user : id.users())
        EXPECT_TRUE(llvm::cast<llvm::CallBase>(user)->getAttributes().isEmpty());
}

TEST_F(ClccBiflFinishTest, ConvergentStaysOnlyWhereLanesMeet)
{
    std::unique_ptr<llvm::Module> m = parse(library_ir);
    std::string error;
    ASSERT_TRUE(clcc::bifl_finish_library(*m, {}, &error)) << error;
    struct Case {
        const char *name;
        bool convergent;
    };
    const Case cases[] = {
        {"llvm.drovane.1391", true},          // the table's convergent barrier
        {"_Z21work_group_reduce_addi", true}, // a collective by name
        {"__bifl_sync", true},                // calls the barrier
        {"__drovane_wmask", true},            // a lane primitive
        {"_Z4halff", false},
        {"_Z7quarterf", false},
        {"_Z3sinf", false},
        {"_Z15get_global_sizej", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(function(*m, c.name).hasFnAttribute(llvm::Attribute::Convergent), c.convergent) << c.name;
    // Calls follow their callee.
    for (const llvm::Function &f : *m)
        for (const llvm::Instruction &inst : llvm::instructions(f))
            if (const auto *call = llvm::dyn_cast<llvm::CallBase>(&inst)) {
                EXPECT_EQ(call->hasFnAttr(llvm::Attribute::Convergent),
                          call->getCalledFunction()->hasFnAttribute(llvm::Attribute::Convergent))
                    << print(call);
            }
}

// Clang's SPIR target gives the device objects the private space; the
// front end, the global one. Functions, calls, casts and constants move.
TEST_F(ClccBiflFinishTest, DeviceObjectsMoveToTheGlobalSpace)
{
    std::unique_ptr<llvm::Module> m = parse(R"(
%opencl.queue_t = type opaque
%opencl.clk_event_t = type opaque
%opencl.reserve_id_t.3 = type opaque
%struct.q = type { i32, i64 }
@llvm.used = appending global [1 x i8*] [i8* bitcast (i1 (%opencl.queue_t*)* @valid to i8*)], section "llvm.metadata"
define i1 @valid(%opencl.queue_t* %queue) {
  %q = addrspacecast %opencl.queue_t* %queue to %struct.q addrspace(1)*
  %p = getelementptr inbounds %struct.q, %struct.q addrspace(1)* %q, i64 0, i32 1
  %v = load i64, i64 addrspace(1)* %p
  %r = icmp ne i64 %v, 0
  ret i1 %r
}
define %opencl.queue_t* @queue(i8 addrspace(4)* %at) {
  %q = addrspacecast i8 addrspace(4)* %at to %opencl.queue_t*
  %ok = call i1 @valid(%opencl.queue_t* %q)
  %r = select i1 %ok, %opencl.queue_t* %q, %opencl.queue_t* null
  ret %opencl.queue_t* %r
}
define i64 @event(%opencl.clk_event_t* addrspace(4)* %list, %opencl.reserve_id_t.3* %id) {
  %e = load %opencl.clk_event_t*, %opencl.clk_event_t* addrspace(4)* %list
  %null = icmp eq %opencl.clk_event_t* %e, inttoptr (i64 -1 to %opencl.clk_event_t*)
  %g = addrspacecast %opencl.clk_event_t* %e to i8 addrspace(4)*
  %a = ptrtoint i8 addrspace(4)* %g to i64
  %b = ptrtoint %opencl.reserve_id_t.3* %id to i64
  %s = add i64 %a, %b
  %r = select i1 %null, i64 0, i64 %s
  ret i64 %r
}
)");
    std::string error;
    ASSERT_TRUE(clcc::bifl_finish_library(*m, {"valid", "queue", "event"}, &error)) << error;
    EXPECT_EQ(verify(*m), "");
    // Every pointer to a device object is in the global space, the pointers
    // to those pointers in their own.
    for (const llvm::Function &f : *m) {
        llvm::SmallVector<llvm::Type *, 8> types(f.getFunctionType()->param_begin(), f.getFunctionType()->param_end());
        types.push_back(f.getReturnType());
        for (const llvm::Instruction &inst : llvm::instructions(f))
            types.push_back(inst.getType());
        for (llvm::Type *type : types) {
            auto *pointer = llvm::dyn_cast<llvm::PointerType>(type);
            for (; pointer != nullptr && pointer->getPointerElementType()->isPointerTy();
                 pointer = llvm::cast<llvm::PointerType>(pointer->getPointerElementType()))
                EXPECT_EQ(pointer->getAddressSpace(), 4u) << f.getName().str();
            auto *object =
                pointer != nullptr ? llvm::dyn_cast<llvm::StructType>(pointer->getPointerElementType()) : nullptr;
            if (object != nullptr && object->isOpaque()) {
                EXPECT_EQ(pointer->getAddressSpace(), 1u) << f.getName().str() << ": " << object->getName().str();
            }
        }
    }
    const llvm::Function &valid = function(*m, "valid");
    EXPECT_EQ(valid.getArg(0)->getName(), "queue");
    // A cast that the move put within one space is a bitcast now.
    const auto &cast = llvm::cast<llvm::CastInst>(valid.getEntryBlock().front());
    EXPECT_TRUE(llvm::isa<llvm::BitCastInst>(cast)) << print(&cast);
    // The call and the used list follow the new function.
    const llvm::Function &queue = function(*m, "queue");
    bool called = false;
    for (const llvm::Instruction &inst : llvm::instructions(queue))
        if (const auto *call = llvm::dyn_cast<llvm::CallBase>(&inst))
            called = call->getCalledFunction() == &valid;
    EXPECT_TRUE(called);
    const auto *used = llvm::cast<llvm::ConstantArray>(m->getGlobalVariable("llvm.used")->getInitializer());
    EXPECT_EQ(used->getOperand(0)->stripPointerCasts(), &valid);
}

// Every definition is inlined into the kernels that call it, except one
// the library keeps out of line; declarations are left as they are.
TEST_F(ClccBiflFinishTest, DefinitionsBecomeAlwaysInlineUnlessKeptOutOfLine)
{
    const std::string ir = std::string(library_ir) + R"(
define spir_func i32 @__bifl_kept(i32 %x) #1 {
  %y = add i32 %x, %x
  ret i32 %y
}
attributes #1 = { noinline nounwind }
)";
    std::unique_ptr<llvm::Module> m = parse(ir.c_str());
    std::string error;
    ASSERT_TRUE(clcc::bifl_finish_library(*m, {}, &error)) << error;
    EXPECT_EQ(verify(*m), "");
    for (const char *name : {"_Z4halff", "_Z7quarterf", "__bifl_sync", "_Z15get_global_sizej"})
        EXPECT_TRUE(function(*m, name).hasFnAttribute(llvm::Attribute::AlwaysInline)) << name;
    const llvm::Function &kept = function(*m, "__bifl_kept");
    EXPECT_TRUE(kept.hasFnAttribute(llvm::Attribute::NoInline));
    EXPECT_FALSE(kept.hasFnAttribute(llvm::Attribute::AlwaysInline));
    for (const char *name : {"_Z3sinf", "__drovane_wmask", "llvm.drovane.1465"})
        EXPECT_FALSE(function(*m, name).hasFnAttribute(llvm::Attribute::AlwaysInline)) << name;
}

TEST_F(ClccBiflFinishTest, FailuresNameWhatIsWrong)
{
    struct Case {
        const char *ir;
        std::vector<std::string> manifest;
        const char *error;
    };
    const Case cases[] = {
        // Names the manifest lists without a definition, a declaration too.
        {library_ir,
         {"_Z4halff", "_Z3sinf", "_Z3cosf"},
         "the built-in library does not define these names of its manifest: _Z3sinf _Z3cosf"},
        // An intrinsic of a type the table does not give.
        {"declare i64 @llvm.drovane.1465(i32)\n",
         {},
         "the library's declaration of llvm.drovane.1465 is not the intrinsic table's: "
         "Drovane intrinsic has incorrect return type!"},
        // A target intrinsic number outside the table.
        {"declare i32 @llvm.drovane.99999(i32)\n",
         {},
         "the library calls llvm.drovane.99999, which the intrinsic table does not have"},
        // The runtime supplies interface values; the library cannot.
        {"@__bifl_work_dim = addrspace(1) global i32 1\n",
         {},
         "the interface symbol __bifl_work_dim must not be defined"},
        // An address that escapes cannot move.
        {"@__bifl_work_dim = external addrspace(1) global i32\n"
         "define void @f(i32 addrspace(1)* addrspace(1)* %p) {\n"
         "  store i32 addrspace(1)* @__bifl_work_dim, i32 addrspace(1)* addrspace(1)* %p\n  ret void\n}\n",
         {},
         "a moved variable's address is stored: __bifl_work_dim"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        std::unique_ptr<llvm::Module> m = parse(c.ir);
        std::string error;
        EXPECT_FALSE(clcc::bifl_finish_library(*m, c.manifest, &error));
        EXPECT_EQ(error.substr(0, strlen(c.error)), c.error);
    }
}

TEST(ClccBiflManifest, NamesOneALineWithoutCommentsOrBlanks)
{
    EXPECT_EQ(clcc::bifl_read_manifest("# family\n_Z4halff\n\n  _Z3sinf  \r\n#x\nprintf"),
              (std::vector<std::string>{"_Z4halff", "_Z3sinf", "printf"}));
    EXPECT_TRUE(clcc::bifl_read_manifest("").empty());
}

} // namespace
