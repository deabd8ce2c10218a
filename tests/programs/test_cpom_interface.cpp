// Interface validation between stages, on linked symbol lists; the logs
// are compared whole.

#include <gtest/gtest.h>

#include "programs/link/vexa_cpom_interface.h"
#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// Links small programs built from symbol lists and checks the status and the exact log text of
// validation between their stages. Validate runs the link, then the program-wide kinds, then the
// stage pairs, and returns the first status that is not 0. The log is compared whole, so tests
// with several cases call Reset between them; types made through r are used again after it. Some
// tests call the functions beneath Validate directly, for detail lines and for matching single
// variables.
class InterfaceTest : public LinkTest {
  protected:
    // Links, then validates the kinds and the stage pairs in link order;
    // the first kind that fails ends the validation.
    uint32_t Validate(const Program &program)
    {
        uint32_t status = Link(program);
        if (status != 0)
            return status;
        // Walks the kinds by number, so it relies on their values running without gaps from
        // default uniforms to program outputs.
        for (uint32_t kind = CPOM_MERGE_DEFAULT_UNIFORMS; kind <= CPOM_MERGE_PROGRAM_OUTPUTS; kind++) {
            // The stage-pair kind takes the mask of one pair, not that of all stages, so it waits
            // for the loop below.
            if (kind == CPOM_MERGE_STAGE_PAIR)
                continue;
            if ((status = cpom_interface_validate_kind(&input, kind, input.stage_mask, &log)) != 0)
                return status;
        }
        for (uint8_t pair : Pairs())
            if ((status = cpom_interface_validate_kind(&input, CPOM_MERGE_STAGE_PAIR, pair, &log)) != 0)
                return status;
        return 0;
    }

    // A uniform `name` in the vertex and the fragment stage.
    uint32_t ValidateUniformPair(const Symbol &vertex, const Symbol &fragment, uint32_t lang = 2)
    {
        // Each stage gets one uniform and both use the same language, which leaves the difference
        // between the two symbols as the thing to report.
        Stage vs, fs;
        vs.sets[linktest::kUniforms] = {vertex};
        fs.sets[linktest::kUniforms] = {fragment};
        Program p(r);
        p.Add(kVertex, vs, lang);
        p.Add(kFragment, fs, lang);
        return Validate(p);
    }
};

TEST_F(InterfaceTest, PrecisionIsComparedBetweenReferencedDeclarations)
{
    Symbol high{"c", r.basic(1, 4, 3), kUsed | kReferenced};
    Symbol medium{"c", r.basic(1, 4, 2), kUsed | kReferenced};
    EXPECT_EQ(ValidateUniformPair(high, medium), 3u);
    EXPECT_EQ(LogText(), "L0001 The fragment floating-point variable c does not match the vertex variable c.\n"
                         "\tThe precision does not match.\n");

    Reset();
    // Taking kReferenced from one side is enough to skip the precision comparison, though the
    // types still differ.
    medium.flags = kUsed;
    EXPECT_EQ(ValidateUniformPair(high, medium), 0u);
    EXPECT_EQ(LogText(), "");
}

TEST_F(InterfaceTest, TypeMismatchDetails)
{
    // The first line varies only in the type word, which follows the fragment's side: a vec4
    // against a matrix is reported as a matrix.
    auto header = [](const char *kind) {
        return std::string("L0001 The fragment ") + kind + " variable u does not match the vertex variable u.\n";
    };
    // Details of an array's element come before those of the array itself: for vec4 against vec3
    // elements the vector line precedes the array line, the reverse of the fixed order within one
    // append. Structures named S and T with equal members fail with the header alone, without a
    // detail line.
    struct Case {
        const char *what;
        cmpbe_chunk_TYPE vertex, fragment;
        std::string log;
    } cases[] = {
        {"vector size", r.vec(4), r.vec(3), header("floating-point") + "\tThe vector size does not match.\n"},
        {"kind", r.vec(4), r.mat(4, 4), header("matrix") + "\tThe data type does not match.\n"},
        {"array size", r.array(r.vec(1), 2), r.array(r.vec(1), 3),
         header("array") + "\tThe array size does not match.\n"},
        {"array element", r.array(r.vec(4), 2), r.array(r.vec(3), 2),
         header("array") + "\tThe vector size does not match.\n\tArrays do not match.\n"},
        {"matrix layout", r.mat(2, 2), r.mat(2, 2, true),
         header("matrix") + "\tThe matrix memory layout does not match.\n"},
        {"matrix shape", r.mat(2, 3), r.mat(3, 2),
         header("matrix") + "\tMatrix columns do not match.\n\tMatrix rows do not match.\n"},
        {"member count", r.structure("S", {{"a", r.vec(1)}}), r.structure("S", {{"a", r.vec(1)}, {"b", r.vec(1)}}),
         header("structure") + "\tThe table members count does not match.\n"},
        {"member name", r.structure("S", {{"a", r.vec(1)}}), r.structure("S", {{"b", r.vec(1)}}),
         header("structure") + "\tThe symbol name does not match.\n"},
        {"member type", r.structure("S", {{"a", r.vec(1)}}), r.structure("S", {{"a", r.vec(2)}}),
         header("structure") + "\tThe vector size does not match.\n"},
        {"structure name", r.structure("S", {{"a", r.vec(1)}}), r.structure("T", {{"a", r.vec(1)}}),
         header("structure")},
        {"sampler type", r.sampler(1), r.sampler(2), header("sampler") + "\tThe sampler type does not match.\n"},
    };
    for (const Case &c : cases) {
        Reset();
        EXPECT_EQ(ValidateUniformPair(Symbol{"u", c.vertex}, Symbol{"u", c.fragment}), 3u) << c.what;
        EXPECT_EQ(LogText(), c.log) << c.what;
    }
    Reset();
    EXPECT_EQ(ValidateUniformPair(Symbol{"u", r.structure("S", {{"a", r.vec(4)}})},
                                  Symbol{"u", r.structure("S", {{"a", r.vec(4)}})}),
              0u);
}

TEST_F(InterfaceTest, DetailLinesFollowTheirFixedOrder)
{
    // All 32 bits are set but 20 lines come out, so bits without a text are passed over without an
    // error.
    ASSERT_EQ(cpom_log_append_mismatch_details(&log, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(LogText(), "\tThe data type does not match.\n"
                         "\tThe symbol name does not match.\n"
                         "\tArrays do not match.\n"
                         "\tThe array size does not match.\n"
                         "\tThe array stride does not match.\n"
                         "\tThe table members count does not match.\n"
                         "\tThe matrix element type does not match.\n"
                         "\tMatrix columns do not match.\n"
                         "\tMatrix rows do not match.\n"
                         "\tThe matrix stride does not match.\n"
                         "\tThe matrix memory layout does not match.\n"
                         "\tThe vector size does not match.\n"
                         "\tThe qualifier does not match.\n"
                         "\tThe precision does not match.\n"
                         "\tThe sampler type does not match.\n"
                         "\tThe binding does not match.\n"
                         "\tThe location does not match.\n"
                         "\tThe layout qualifier does not match.\n"
                         "\tUnknown data type.\n"
                         "\tBlock's instance name does not match.\n");
    // The extra byte is for the terminating zero. Growing line by line could end with another
    // capacity, so this pins that the size is worked out before anything is appended.
    EXPECT_EQ(log.capacity, log.length + 1) << "one exact reservation";
    cpom_log_clear(&log);
    ASSERT_EQ(cpom_log_append_mismatch_details(&log, CPOM_MISMATCH_STRUCT | CPOM_MISMATCH_BLOCK), 0u);
    EXPECT_EQ(LogText(), "");
}

TEST_F(InterfaceTest, InputsWithoutOutputs)
{
    Stage vs, fs, gs;
    vs.sets[linktest::kOutputs] = {Symbol{"shared", r.vec(4)}};
    // The input shared has its output, gl_FrontFacing is a built-in and unused carries flags 0; v
    // is the one input that the log names.
    fs.sets[linktest::kInputs] = {Symbol{"shared", r.vec(4)}, Symbol{"v", r.vec(4)}, Symbol{"gl_FrontFacing", r.vec(1)},
                                  Symbol{"unused", r.vec(4), 0}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    EXPECT_EQ(Validate(p), 3u);
    EXPECT_EQ(LogText(), "L0007 Fragment shader uses a varying v that has not been declared in the vertex shader.\n");

    Reset();
    // Geometry inputs are arrays with one element per vertex of the primitive, here 3. A missing
    // output is reported with another code and text than for a fragment input.
    gs.sets[linktest::kInputs] = {Symbol{"g", r.array(r.vec(4), 3)}};
    Program q(r);
    q.Add(kVertex, vs);
    q.Add(CPOM_SLOT_GEOMETRY, gs);
    EXPECT_EQ(Validate(q), 3u);
    EXPECT_EQ(LogText(), "L0008 The geometry input variable g does not have a matching vertex output variable.\n");
}

TEST_F(InterfaceTest, DuplicateLocations)
{
    Stage vs, fs;
    Symbol a{"a", r.vec(4)}, b{"b", r.vec(4)};
    // Must come before the symbols go into the sets, since the braces copy them. The uniforms
    // differ in name and stage, yet uniform locations are shared by the whole program, so both
    // taking 3 is a clash.
    a.location = b.location = 3;
    vs.sets[linktest::kUniforms] = {a};
    fs.sets[linktest::kUniforms] = {b};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    EXPECT_EQ(Validate(p), 3u);
    EXPECT_EQ(LogText(), "L0008 The floating-point variable a and the floating-point variable b are both declared with "
                         "location 3.\n");

    Reset();
    Stage vs2, fs2;
    Symbol x{"x", r.vec(4)}, y{"y", r.vec(2)};
    x.location = y.location = 1;
    // Both outputs of one stage take location 1, and the clash is reported although the fragment
    // stage reads only x.
    vs2.sets[linktest::kOutputs] = {x, y};
    fs2.sets[linktest::kInputs] = {x};
    Program q(r);
    q.Add(kVertex, vs2);
    q.Add(kFragment, fs2);
    EXPECT_EQ(Validate(q), 3u);
    EXPECT_EQ(LogText(), "L0008 The floating-point variable x and the floating-point variable y are both declared with "
                         "location 1.\n");
}

TEST_F(InterfaceTest, BuiltinInvarianceOfGlslEs100)
{
    auto program = [&](uint32_t lang) {
        Stage vs, fs;
        // Only the fragment side is invariant. The rule ties together two built-ins of different
        // names and applies to language 1; language 2 accepts the same program.
        vs.sets[linktest::kOutputs] = {Symbol{"gl_Position", r.vec(4), kUsed, CPOM_SEMANTICS_POSITION}};
        fs.sets[linktest::kInputs] = {
            Symbol{"gl_FragCoord", r.vec(4), kUsed | linktest::kInvariant, CPOM_SEMANTICS_FRAG_COORD}};
        auto p = std::make_unique<Program>(r);
        p->Add(kVertex, vs, lang);
        p->Add(kFragment, fs, lang);
        return p;
    };
    EXPECT_EQ(Validate(*program(1)), 3u);
    EXPECT_EQ(LogText(), "L0001 Builtin fragment shader variable gl_FragCoord is invariant while builtin vertex shader "
                         "variable gl_Position is not.\n");
    Reset();
    EXPECT_EQ(Validate(*program(2)), 0u);
    EXPECT_EQ(LogText(), "");
}

TEST_F(InterfaceTest, VaryingInvarianceMustAgreeInGlslEs100)
{
    Stage vs, fs;
    // The reverse of the built-in case: here the output is invariant and the input is not. Names
    // and types agree, so the qualifier alone fails the pair.
    vs.sets[linktest::kOutputs] = {Symbol{"v", r.vec(4), kUsed | linktest::kInvariant}};
    fs.sets[linktest::kInputs] = {Symbol{"v", r.vec(4)}};
    Program p(r);
    p.Add(kVertex, vs, 1);
    p.Add(kFragment, fs, 1);
    EXPECT_EQ(Validate(p), 3u);
    EXPECT_EQ(LogText(), "L0008 The variable floating-point v is declared with inconsistent invariant qualifiers.\n\n");
}

TEST_F(InterfaceTest, UniformsClashWithMembersOfUnnamedBlocks)
{
    Stage vs, fs;
    vs.sets[linktest::kUniforms] = {Symbol{"x", r.vec(4)}};
    // Members of a block without an instance name are in the global scope, so member x collides
    // with the uniform x of the other stage.
    fs.sets[linktest::kUniforms] = {Symbol{"Blk", r.block({{"x", r.vec(4)}, {"y", r.vec(4)}})}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    EXPECT_EQ(Validate(p), 3u);
    EXPECT_EQ(LogText(), "Validate:  Shaders use a uniform variable x that conflicts with the member of the uniform "
                         "block Blk which have no instance object.\n");

    Reset();
    Stage named;
    named.sets[linktest::kUniforms] = {Symbol{"Blk", r.block({{"x", r.vec(4)}}, "inst")}};
    Program q(r);
    q.Add(kVertex, vs);
    q.Add(kFragment, named);
    EXPECT_EQ(Validate(q), 0u) << "members of a named block are reached through its name";

    Reset();
    Stage one, two;
    // Different block names do not help, because m is global in both. The log names the blocks A
    // and B, not the member.
    one.sets[linktest::kUniforms] = {Symbol{"A", r.block({{"m", r.vec(4)}})}};
    two.sets[linktest::kUniforms] = {Symbol{"B", r.block({{"m", r.vec(4)}})}};
    Program b(r);
    b.Add(kVertex, one);
    b.Add(kFragment, two);
    EXPECT_EQ(Validate(b), 3u);
    EXPECT_EQ(LogText(), "Validate:  Shaders use a uniform block with no instance object A that conflicts with the "
                         "member of the uniform block B which have no instance object.\n");
}

TEST_F(InterfaceTest, LogThatCannotGrowKeepsTheResult)
{
    // The claimed length is far more than can be allocated, so the append must fail before it
    // reads past the one-character string. From then on the log shows the fixed out-of-memory
    // text.
    cpom_log_append_line(&log, "x", SIZE_MAX / 2);
    ASSERT_STREQ(cpom_log_text(&log), cpom_log_oom_message);
    // The vector mismatch still gives 3, so a log that cannot grow does not change the verdict;
    // the direct append below returns 2 instead.
    EXPECT_EQ(ValidateUniformPair(Symbol{"u", r.vec(4)}, Symbol{"u", r.vec(3)}), 3u);
    EXPECT_STREQ(cpom_log_text(&log), cpom_log_oom_message);
    EXPECT_EQ(cpom_log_append_mismatch_details(&log, CPOM_MISMATCH_TYPE), 2u);
}

TEST_F(InterfaceTest, ProgramPipelineVariablesMatch)
{
    Stage vs, fs;
    vs.sets[linktest::kOutputs] = {Symbol{"v", r.vec(4), kUsed | linktest::kInvariant}, Symbol{"w", r.vec(4)},
                                   Symbol{"gl_Position", r.vec(4), kUsed, CPOM_SEMANTICS_POSITION}};
    fs.sets[linktest::kInputs] = {Symbol{"v", r.vec(4)}, Symbol{"w", r.mat(2, 2)}, Symbol{"gl_Position", r.mat(2, 2)}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    // Gathers the stage lists without validating them, as w and gl_Position differ in type on
    // purpose. Entries are used in the order of declaration: 0 is v, 1 is w, 2 is gl_Position.
    ASSERT_EQ(Gather(p), 0u);
    const cpom_symbol_list &out = StageList(kVertex, CPOM_STAGE_LIST_OUTPUTS);
    const cpom_symbol_list &in = StageList(kFragment, CPOM_STAGE_LIST_INPUTS);
    // The last argument decides whether invariance counts. Only the vertex stage declares v
    // invariant, so 1 rejects the pair and 2 accepts it, while the same symbol on both sides
    // passes with 1.
    EXPECT_TRUE(cpom_interface_variables_match(out.entries[0].symbol, out.entries[0].symbol, 1));
    EXPECT_TRUE(cpom_interface_variables_match(out.entries[0].symbol, in.entries[0].symbol, 2));
    EXPECT_FALSE(cpom_interface_variables_match(out.entries[0].symbol, in.entries[0].symbol, 1)) << "invariance";
    EXPECT_FALSE(cpom_interface_variables_match(out.entries[1].symbol, in.entries[1].symbol, 2));
    // A vec4 against a 2 by 2 matrix, the same difference that fails for w on the line before,
    // passes for a built-in.
    EXPECT_TRUE(cpom_interface_variables_match(out.entries[2].symbol, in.entries[2].symbol, 2))
        << "types of built-ins are not compared";
}

} // namespace
