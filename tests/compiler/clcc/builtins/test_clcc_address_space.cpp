// The address-space conversions: folded with constant segments to the
// reference's pointer, their instructions, the size symbols they declare or
// reuse, and the calls they leave.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <stdint.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_address_space.h"
#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_segment_fixture.h"

namespace {

using ClccAddressSpaceTest = clcc_test::SegmentFixture;
using clcc_test::segments;

// One row stands for one conversion built-in: `space` is the address space number of the pointer
// it returns, and the argument is a generic `i8 addrspace(4)*` in every declaration built from a
// row. The tests assemble their IR from these rows, so a return type and its declaration cannot
// drift apart.
struct conversion {
    const char *name;
    unsigned space;
};
// Row positions matter. The fold test counts rows with a fixed bound of 3 and puts the row index
// into function names, and the size-symbol test takes row 0 as `__to_local` and row 2 as
// `__to_global`. `reference()` treats a name it does not know as `__to_global`, so a new row needs
// its own branch there.
const conversion conversions[] = {{"__to_local", 3}, {"__to_private", 0}, {"__to_global", 1}};

// What each conversion gives for p.
uint64_t reference(const char *name, const segments &s, uint64_t p)
{
    // Copied into a `std::string` so that `==` compares characters and not pointers.
    const std::string n = name;
    if (n == "__to_local")
        return s.in_local(p) ? p : 0;
    if (n == "__to_private")
        return s.in_private(p) ? p : 0;
    // The condition groups as (local or private) ? 0 : p. Null needs no case of its own: it lies
    // outside both segments of the setups used here, so it comes back as `p`, which is already 0.
    return s.in_local(p) || s.in_private(p) ? 0 : p;
}

// Gives IR text with one `declare` per row, such as `declare i8 addrspace(3)* @__to_local(i8
// addrspace(4)*)`. The private row is written as `addrspace(0)`, which LLVM reads as the plain
// `i8*`.
std::string declarations()
{
    std::string ir;
    for (const conversion &c : conversions)
        ir += "declare i8 addrspace(" + std::to_string(c.space) + ")* @" + c.name + "(i8 addrspace(4)*)\n";
    return ir;
}

// Row 0 with pointer 3 gives `f0_3`. The fold test uses this both to write the functions and to
// find them again after folding, so the two loops there must number rows and pointers alike.
std::string function_name(size_t c, size_t i)
{
    return "f" + std::to_string(c) + "_" + std::to_string(i);
}

// The first call of `callee` in the module.
llvm::CallInst *first_call(llvm::Module &module, const char *callee)
{
    // Functions are walked in module order and instructions in block order. An indirect call has
    // no called function, so that is checked before its name is read.
    for (llvm::Function &function : module)
        for (llvm::Instruction &instruction : llvm::instructions(function))
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                if (call->getCalledFunction() != nullptr && call->getCalledFunction()->getName() == callee)
                    return call;
    // Null means the callee is not called directly anywhere. Some tests hand the result straight
    // to the expander, so their IR must contain the call.
    return nullptr;
}

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
unsigned count_text(const std::string &text, const std::string &what)
{
    unsigned n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Checks values, not instruction shapes. For each setup a module of 30 functions is built (3
// conversions by 10 pointers), each returning one conversion of a constant pointer. The calls are
// expanded, the segments are given their numbers, the module is folded, and every returned address
// is compared with `reference()`.
TEST_F(ClccAddressSpaceTest, ConstantSegmentsFoldToTheReferencesPointer)
{
    // The values are local base and size, then private base and size. The second setup ends its
    // local segment at exactly 0x80000000 and puts the private one at 4 GiB, so a signed 32-bit
    // compare or a truncated base would give wrong results. The third uses 32-bit pointers.
    const struct {
        const char *layout;
        segments s;
    } setups[] = {
        {"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32", {0x10000, 0x1000, 0x40000, 0x800}},
        {"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32", {0x7fff0000, 0x10000, 0x100000000ull, 0x40}},
        {"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64-p8:32:32", {0x20000, 0x100, 0x3000, 0x1000}},
        // An empty local segment holds nothing, not even its base.
        {"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32", {0x5000, 0, 0x8000, 0x10}},
    };
    for (const auto &setup : setups) {
        const segments &s = setup.s;
        // Both edges of both segments are tried from inside and outside. In the first setup
        // 0x10000 and 0x10fff are local, while 0xffff and 0x11000 are not. With the empty local
        // segment, base and base + size are both 0x5000 and base + size - 1 is 0x4fff, and all
        // must test as outside. The last pointer is outside both segments in every setup and has
        // bit 31 set.
        const uint64_t pointers[] = {0,
                                     s.local_base - 1,
                                     s.local_base,
                                     s.local_base + s.local_size - 1,
                                     s.local_base + s.local_size,
                                     s.private_base - 1,
                                     s.private_base,
                                     s.private_base + s.private_size - 1,
                                     s.private_base + s.private_size,
                                     0x90000000ull};
        std::string ir = std::string("target datalayout = \"") + setup.layout + "\"\n" + declarations();
        for (size_t c = 0; c < 3; c++)
            for (size_t i = 0; i < sizeof pointers / sizeof pointers[0]; i++) {
                const std::string type = "i8 addrspace(" + std::to_string(conversions[c].space) + ")*";
                // The pointer is written as an `inttoptr` constant expression, so the function
                // takes no arguments and its result can fold down to a constant.
                ir += "define " + type + " @" + function_name(c, i) + "() {\n  %r = call " + type + " @" +
                      conversions[c].name + "(i8 addrspace(4)* inttoptr (i64 " + std::to_string(pointers[i]) +
                      " to i8 addrspace(4)*))\n  ret " + type + " %r\n}\n";
            }
        auto module = parse(ir.c_str());
        // Fatal, since everything below dereferences the module.
        ASSERT_NE(module, nullptr);
        // The optimisation pipeline's dispatcher expands every call.
        EXPECT_TRUE(rewrite(*module, false));
        // Counted before folding, so it is the rewrite that has to remove the calls.
        for (const conversion &c : conversions)
            EXPECT_EQ(count_calls(*module, c.name), 0u) << c.name;
        // `verifyModule` returns true when the module is broken, hence the `EXPECT_FALSE`.
        EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
        // The segments must be constant before the folder runs; until then the compares depend on
        // run-time bases and sizes and cannot be decided.
        make_constant(*module, s);
        fold_constant(*module);
        for (size_t c = 0; c < 3; c++)
            for (size_t i = 0; i < sizeof pointers / sizeof pointers[0]; i++) {
                // Starts at a value that no case expects, so an address that was not written
                // cannot pass as a correct 0.
                uint64_t address = ~0ull;
                // A function that did not fold to a constant address stops the test and prints
                // what is left of its body.
                ASSERT_TRUE(address_of(returned(*module, function_name(c, i)), &address))
                    << conversions[c].name << " of " << pointers[i] << "\n"
                    << body(*module, function_name(c, i).c_str());
                EXPECT_EQ(address, reference(conversions[c].name, s, pointers[i]))
                    << conversions[c].name << " of " << pointers[i] << " in " << setup.layout;
            }
    }
}

// The text refers to `!3` and `!8` without defining them, so it parses only after
// `with_debug_info` has completed it for `g`.
const char global_module[] = R"(
declare i8 addrspace(1)* @__to_global(i8 addrspace(4)*)
define i8 addrspace(1)* @g(i8 addrspace(4)* %p) !dbg !3 {
  %r = call i8 addrspace(1)* @__to_global(i8 addrspace(4)* %p), !dbg !8
  ret i8 addrspace(1)* %r
}
)";

// Pins the instruction sequence of the conversion that tests both segments, by counting text in
// the printed body. A change to the expansion that keeps the values but alters the instructions
// fails here, not in the fold test.
TEST_F(ClccAddressSpaceTest, GlobalTestsLocalThenPrivateWithoutBranchesAtTheCallsPlace)
{
    auto module = parse(with_debug_info(global_module, "g").c_str());
    ASSERT_NE(module, nullptr);
    llvm::CallInst *call = first_call(*module, "__to_global");
    ASSERT_NE(call, nullptr);
    // The last argument is the length of the name: `__to_global` has 11 characters.
    ASSERT_TRUE(clcc::expand_address_space_conversion(call, "__to_global", 11));
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
    const std::string text = body(*module, "g");
    // `Function::size` counts basic blocks, so 1 means the expansion added no control flow.
    EXPECT_EQ(module->getFunction("g")->size(), 1u);
    EXPECT_EQ(count_text(text, "@__to_global"), 0u) << text;
    // The local base is read before the private one.
    const size_t local = text.find("call i64 @llvm.drovane.1547()");
    const size_t private_ = text.find("call i64 @llvm.drovane.1606()");
    // Both positions must be known to exist before they are compared: `npos` is the largest
    // `size_t`, so a missing private base would otherwise satisfy the order check.
    ASSERT_NE(local, std::string::npos) << text;
    ASSERT_NE(private_, std::string::npos) << text;
    EXPECT_LT(local, private_);
    // Two of each, one per segment. The pointer is converted again for the second test, not
    // shared. A segment test is `base <= p && p < base + size`, unsigned, with the 32-bit size
    // widened to 64 bits before the addition.
    EXPECT_EQ(count_text(text, "ptrtoint i8 addrspace(4)* %p to i64"), 2u) << text;
    EXPECT_EQ(count_text(text, "icmp uge i64"), 2u) << text;
    EXPECT_EQ(count_text(text, "icmp ult i64"), 2u) << text;
    EXPECT_EQ(count_text(text, "add nuw i64"), 2u) << text;
    EXPECT_EQ(count_text(text, "zext i32"), 2u) << text;
    // The two segment tests are joined by one `or`, and that single bit drives the one `select`.
    EXPECT_EQ(count_text(text, " = or i1 "), 1u) << text;
    EXPECT_EQ(count_text(text, "select i1 %"), 1u) << text;
    // Null is the value chosen when the condition is true: a pointer inside either segment has no
    // global address. The other choice is the cast pointer.
    EXPECT_NE(text.find("i8 addrspace(1)* null, i8 addrspace(1)* %"), std::string::npos) << text;
    EXPECT_EQ(count_text(text, "addrspacecast i8 addrspace(4)* %p to i8 addrspace(1)*"), 1u) << text;
    // Everything new is at the call's place in the source, unnamed.
    for (llvm::Instruction &instruction : llvm::instructions(*module->getFunction("g"))) {
        // The `ret` comes from the test's own text, which gives it no location, so it is left out
        // of the check.
        if (llvm::isa<llvm::ReturnInst>(instruction))
            continue;
        EXPECT_FALSE(instruction.hasName()) << instruction.getName().str();
        // Fatal, because an empty location has no line to read on the next step.
        ASSERT_TRUE(instruction.getDebugLoc()) << text;
        EXPECT_EQ(instruction.getDebugLoc().getLine(), 3u);
    }
}

// Null is not treated as a special case by the expander. The cast of the constant becomes `i64 0`
// while the instructions are built, but the segment base is a run-time value, so the range test
// must remain.
TEST_F(ClccAddressSpaceTest, ANullArgumentFoldsItsCastButTheComparesStay)
{
    const char ir[] = R"(
declare i8 addrspace(3)* @__to_local(i8 addrspace(4)*)
define i8 addrspace(3)* @l() {
  %r = call i8 addrspace(3)* @__to_local(i8 addrspace(4)* null)
  ret i8 addrspace(3)* %r
}
)";
    auto module = parse(ir);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(clcc::expand_address_space_conversion(first_call(*module, "__to_local"), "__to_local", 10));
    const std::string text = body(*module, "l");
    EXPECT_EQ(count_text(text, "ptrtoint"), 0u) << text;
    // The folded 0 stands on the left of both compares, with the base and then the end of the
    // segment on the right.
    EXPECT_NE(text.find("icmp uge i64 0, %"), std::string::npos) << text;
    EXPECT_NE(text.find("icmp ult i64 0, %"), std::string::npos) << text;
    // `__to_local` asks about one segment only, so the private base must not be read.
    EXPECT_EQ(count_text(text, "llvm.drovane.1606"), 0u) << text;
    // This null is the result for a pointer outside the local segment.
    EXPECT_NE(text.find("i8 addrspace(3)* null"), std::string::npos) << text;
}

// Four calls in one function need five segment tests: one each for the two `__to_local` and the
// `__to_private`, and two for `__to_global`. The symbols must be shared between them although the
// reads are not.
TEST_F(ClccAddressSpaceTest, SizeSymbolsAreDeclaredOnceAsExternalInterfaceVariables)
{
    const std::string ir = declarations() + R"(
define void @k(i8 addrspace(4)* %p, i8 addrspace(4)* %q) {
  %a = call i8 addrspace(3)* @__to_local(i8 addrspace(4)* %p)
  %b = call i8 addrspace(3)* @__to_local(i8 addrspace(4)* %q)
  %c = call i8 addrspace(0)* @__to_private(i8 addrspace(4)* %q)
  %d = call i8 addrspace(1)* @__to_global(i8 addrspace(4)* %p)
  ret void
}
)";
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
    // Two variables for five reads: later expansions find the symbol declared by an earlier one.
    EXPECT_EQ(module->global_size(), 2u);
    // Local size: two `__to_local` calls plus `__to_global` make 3 loads. Private size:
    // `__to_private` plus `__to_global` make 2.
    const struct {
        const char *name;
        unsigned loads;
    } symbols[] = {{"__bifl_local_mem_size", 3}, {"__bifl_private_mem_size", 2}};
    for (const auto &symbol : symbols) {
        llvm::GlobalVariable *global = module->getNamedGlobal(symbol.name);
        ASSERT_NE(global, nullptr) << symbol.name;
        EXPECT_TRUE(global->getValueType()->isIntegerTy(32));
        // Not constant, no initializer and externally initialized: the value comes from outside
        // the module, so the optimiser may not assume one.
        EXPECT_FALSE(global->isConstant());
        EXPECT_FALSE(global->hasInitializer());
        EXPECT_TRUE(global->hasExternalLinkage());
        EXPECT_FALSE(global->isThreadLocal());
        EXPECT_TRUE(global->isExternallyInitialized());
        EXPECT_EQ(global->getAddressSpace(), clcc::interface_variable_space);
        // The use count equals the number of loads, and the loop below checks that every use is a
        // load, so nothing else touches the symbol.
        EXPECT_EQ(global->getNumUses(), symbol.loads) << symbol.name;
        for (llvm::User *user : global->users())
            EXPECT_TRUE(llvm::isa<llvm::LoadInst>(user));
    }
    // The bases follow the same counts as the sizes: one read for each segment test, with no reuse
    // across calls.
    EXPECT_EQ(module->getFunction("llvm.drovane.1547")->getNumUses(), 3u);
    EXPECT_EQ(module->getFunction("llvm.drovane.1606")->getNumUses(), 2u);
}

// Prints the whole module, globals and declarations included, so comparing two prints also catches
// a stray declaration outside the function body. `str()` flushes the stream before the text is
// returned.
std::string module_text(const llvm::Module &module)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    module.print(out, nullptr);
    return out.str();
}

// Covers modules that already use one of the names the expansion needs. Either the existing
// variable is read with its own type and address space, or the call is refused and the module
// stays as it was.
TEST_F(ClccAddressSpaceTest, AnExistingSizeSymbolIsReadAsDeclaredOrTheCallIsLeft)
{
    const conversion &to_local = conversions[0];
    const conversion &to_global = conversions[2];
    // `read` is the load expected in the body and is null for refused cases, where it is not
    // looked at. `call` refers to a row of `conversions`, which supplies the name and return type
    // for the generated IR.
    const struct {
        const char *declaration;
        const conversion &call;
        bool expands;
        const char *read;
    } cases[] = {
        {"@__bifl_local_mem_size = external addrspace(999) global i16", to_local, true,
         "load i16, i16 addrspace(999)*"},
        {"@__bifl_local_mem_size = external global i64", to_local, true, "load i64, i64*"},
        // Wider than a pointer, or not an integer variable: nothing to
        // compare with the pointer.
        {"@__bifl_local_mem_size = external addrspace(999) global i128", to_local, false, nullptr},
        {"@__bifl_local_mem_size = external addrspace(999) global float", to_local, false, nullptr},
        {"declare void @__bifl_local_mem_size()", to_local, false, nullptr},
        // The base intrinsic's name already held with another type.
        {"declare i32 @llvm.drovane.1547()", to_local, false, nullptr},
        // __to_global needs both segments: when the second cannot be
        // tested, nothing is declared for the first either.
        {"@__bifl_private_mem_size = external global float", to_global, false, nullptr},
        {"declare i32 @llvm.drovane.1606()", to_global, false, nullptr},
        {"@llvm.drovane.1606 = external global i64", to_global, false, nullptr},
    };
    for (const auto &c : cases) {
        const std::string type = "i8 addrspace(" + std::to_string(c.call.space) + ")*";
        const std::string ir = std::string(c.declaration) + "\ndeclare " + type + " @" + c.call.name +
                               "(i8 addrspace(4)*)\ndefine " + type + " @l(i8 addrspace(4)* %p) {\n  %r = call " +
                               type + " @" + c.call.name + "(i8 addrspace(4)* %p)\n  ret " + type + " %r\n}\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr) << c.declaration;
        // Taken before the attempt, so that a refusal can be compared with the exact starting
        // text.
        const std::string before = module_text(*module);
        llvm::CallInst *call = first_call(*module, c.call.name);
        const std::string name = c.call.name;
        EXPECT_EQ(clcc::expand_address_space_conversion(call, name.data(), name.size()), c.expands) << c.declaration;
        // A refusal must have no side effects. For `__to_global` with an unusable private symbol,
        // this catches a local size symbol declared before the private half was found impossible.
        if (!c.expands) {
            EXPECT_EQ(module_text(*module), before) << c.declaration;
            continue;
        }
        const std::string text = body(*module, "l");
        EXPECT_NE(text.find(c.read), std::string::npos) << text;
        // Both expanding cases use the local symbol, so it can be looked up by a fixed name. Its
        // one use is the load.
        EXPECT_EQ(module->getNamedGlobal("__bifl_local_mem_size")->getNumUses(), 1u);
        // Still one global: the existing declaration was reused and no second one was added beside
        // it.
        EXPECT_EQ(module->global_size(), 1u);
        // A 64-bit size is added as it is.
        EXPECT_EQ(text.find("zext i64"), std::string::npos) << text;
    }
}

// The expander goes by the name it is given as well as the shape of the call, and both must fit.
// The cases vary one of the two at a time.
TEST_F(ClccAddressSpaceTest, OtherNamesAndShapesAreLeftUnchanged)
{
    const char ir[] = R"(
declare i8 addrspace(3)* @__to_local(i8 addrspace(4)*)
declare i8 addrspace(3)* @__to_local2(i8 addrspace(4)*, i32)
declare i32 @__to_local3(i32)
define void @l(i8 addrspace(4)* %p) {
  %a = call i8 addrspace(3)* @__to_local(i8 addrspace(4)* %p)
  %b = call i8 addrspace(3)* @__to_local2(i8 addrspace(4)* %p, i32 0)
  %c = call i32 @__to_local3(i32 7)
  ret void
}
)";
    auto module = parse(ir);
    ASSERT_NE(module, nullptr);
    const std::string before = body(*module, "l");
    // The first four pass a well-shaped call under a wrong name. `__to_loca` and `__to_locals` are
    // one character short and long, and the latter has the same length as `__to_global`, so
    // neither a prefix nor a length is enough. The last four pass a valid name with a call that
    // has an extra argument or no pointer.
    const struct {
        const char *callee;
        const char *name;
    } cases[] = {
        {"__to_local", "__to_generic"}, {"__to_local", "__to_loca"},     {"__to_local", "__to_locals"},
        {"__to_local", "to_local"},     {"__to_local2", "__to_local"},   {"__to_local2", "__to_global"},
        {"__to_local3", "__to_local"},  {"__to_local3", "__to_private"},
    };
    for (const auto &c : cases) {
        const std::string name = c.name;
        EXPECT_FALSE(clcc::expand_address_space_conversion(first_call(*module, c.callee), name.data(), name.size()))
            << c.callee << " as " << c.name;
    }
    // Checked once after all cases, since they share one module and any change made by one of them
    // would still be visible.
    EXPECT_EQ(body(*module, "l"), before);
    EXPECT_EQ(module->global_size(), 0u);
}

// Calls the building block of the conversions directly. The callee here is an arbitrary `void`
// function, which shows that the test depends on the call's argument and position, not on a
// conversion name or result.
TEST_F(ClccAddressSpaceTest, TheSegmentTestIsAnI1OfTheCallsFirstArgument)
{
    const char ir[] = R"(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64-p8:32:32"
declare void @use(i8 addrspace(4)*)
declare void @value(i32)
define void @t(i8 addrspace(4)* %p) {
  call void @use(i8 addrspace(4)* %p)
  call void @value(i32 1)
  ret void
}
)";
    auto module = parse(ir);
    ASSERT_NE(module, nullptr);
    const llvm::DataLayout &layout = module->getDataLayout();
    // 23 is the length of the symbol name, as 21 is for the local one below.
    llvm::Value *test = clcc::segment_membership_test(first_call(*module, "use"), layout,
                                                      vexa::intrinsic::drovane_private_segment_base_address,
                                                      "__bifl_private_mem_size", 23);
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->getType()->isIntegerTy(1));
    const std::string text = body(*module, "t");
    // A 32-bit target compares the low half of the base.
    EXPECT_NE(text.find("ptrtoint i8 addrspace(4)* %p to i32"), std::string::npos) << text;
    // On this layout it is the base that changes width, from i64 to i32. The size is already i32,
    // so no extension may appear, whereas a 64-bit layout extends the size and keeps the base.
    EXPECT_NE(text.find("trunc i64 %"), std::string::npos) << text;
    EXPECT_NE(text.find("add nuw i32"), std::string::npos) << text;
    EXPECT_EQ(text.find("zext"), std::string::npos) << text;
    // The segment test declares the size symbol itself, without help from the conversion code.
    EXPECT_NE(module->getNamedGlobal("__bifl_private_mem_size"), nullptr);
    // A call without a pointer argument has nothing to test.
    EXPECT_EQ(clcc::segment_membership_test(first_call(*module, "value"), layout,
                                            vexa::intrinsic::drovane_local_segment_base_address,
                                            "__bifl_local_mem_size", 21),
              nullptr);
    // The argument is checked before anything is declared, so a refused call leaves no symbol
    // behind.
    EXPECT_EQ(module->getNamedGlobal("__bifl_local_mem_size"), nullptr);
}

} // namespace
