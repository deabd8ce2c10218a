/*
 * Checks the C source text the VBS2 dumper writes for a tree: its exact wording, object numbers,
 * padding, behaviour on failed growth and under threads, and, where a compiler is configured, that
 * the compiled text rebuilds the tree. Trees come from read_kept(), whose streams live until the
 * process ends, and dump() writes one into a fresh writer stream and returns a copy of the text.
 * The tests share the dumper's table from addresses to numbers. It hands out numbers in the order
 * addresses are first met, so the order of dumps inside a test decides the names it must expect.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"
#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

using namespace vbs2test;

// The dumper's number table is process-wide: every test starts with it
// emptied through the test hook, so that each stands alone, in any order and
// repeated.

namespace {

class Vbs2Dump : public ::testing::Test {
  protected:
    // After this the next new address gets number 0, which the literal names such as VEHW_0 rely
    // on.
    void SetUp() override { vbs2p_dump_numbers_forget(); }
};

// Trees that have been dumped stay alive, so that no later allocation
// reuses an address that already has a number.
std::vector<std::unique_ptr<TestStream>> &kept()
{
    // Holding pointers keeps each TestStream at its address while the vector grows, so pointers
    // from new_kept() stay valid.
    static std::vector<std::unique_ptr<TestStream>> k;
    return k;
}

TestStream *new_kept()
{
    kept().push_back(std::make_unique<TestStream>());
    return kept().back().get();
}

// The tree belongs to the kept stream and is not freed by the caller. A failed read is reported
// here, yet the function still returns, possibly with a null root.
cmpbe_chunk_VBS2 *read_kept(const std::vector<uint8_t> &bytes)
{
    TestStream *ts = new_kept();
    cmpbe_chunk_VBS2 *root = nullptr;
    EXPECT_EQ(read_binary(*ts, bytes, &root), 0u);
    return root;
}

struct Text {
    TestStream ts;
    uint32_t status = 0;
    Text()
    {
        // Set before the init call, so that callbacks made during it already find their stream.
        ts.s.user_data = &ts;
        EXPECT_EQ(vbs2_stream_init_writer(&ts.s, ts_alloc, ts_free, record_error), 0u);
    }
    ~Text() { vbs2_stream_term(&ts.s); }
    // Copies by size, so the text survives the stream and the terminating zero is left out.
    std::string str() const { return std::string((const char *)ts.s.buffer, ts.s.size); }
};

// The hand-built binaries, read once: dumping them again numbers nothing new.
const std::vector<cmpbe_chunk_VBS2 *> &rich_roots()
{
    static std::vector<cmpbe_chunk_VBS2 *> roots;
    if (roots.empty())
        for (const std::vector<uint8_t> &bytes : rich_binaries())
            roots.push_back(read_kept(bytes));
    return roots;
}

// A caller that passes status takes over checking it; otherwise anything but 0 is a failure.
std::string dump(const cmpbe_chunk_VBS2 *root, uint32_t *status = nullptr)
{
    Text t;
    uint32_t st = vbs2_dump_c_source(&t.ts.s, root);
    if (status)
        *status = st;
    else
        EXPECT_EQ(st, 0u);
    // A zero byte follows the text without being counted in size, so the buffer can also be read
    // as a C string.
    EXPECT_EQ(t.ts.s.buffer[t.ts.s.size], 0u);
    return t.str();
}

const char header[] = "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored "
                      "\"-Wpedantic\"\n#endif\n";
const char footer[] = "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n";

std::string empty_ssym(int n)
{
    return "static const cmpbe_chunk_SSYM SSYM_" + std::to_string(n) +
           " =\n{\n\t.count = (u32) 0x0,\n\t.symb = NULL,\n};\n";
}

TEST_F(Vbs2Dump, FirstDumpOfTheProcess)
{
    cmpbe_chunk_VBS2 *root = read_kept(rich_binaries()[4]); // CTSE
    ASSERT_NE(root->ctse, nullptr);
    std::string expect = header;
    // Numbers follow the order of visiting: VEHW 0, VELA 1, the six symbol sets 2 to 7, UBUF 8 and
    // MTES 9. The minor value of -1 is printed as its 32-bit pattern behind a signed cast.
    expect += "static const cmpbe_chunk_VEHW VEHW_0 =\n{\n\t.core = (cmpbe_chunk_VEHW_core) 0x7,\n"
              "\t.major = (s32) 0x1,\n\t.minor = (s32) 0xffffffff,\n};\n";
    expect += "static const cmpbe_chunk_VELA VELA_1 =\n{\n\t.lang = (cmpbe_chunk_VELA_lang) 0x1,\n};\n";
    for (int i = 2; i <= 7; i++)
        expect += empty_ssym(i);
    expect += "static const cmpbe_chunk_UBUF UBUF_8 =\n{\n\t.count = (u32) 0x0,\n\t.sizes = NULL,\n};\n";
    // CMMN gets number 1 because its first member, VELA, lies at the same address, and the table
    // knows addresses, not types. CTSE begins with its CMMN and so shares that number as well.
    expect += "static const cmpbe_chunk_CMMN CMMN_1 =\n{\n\t.vela = VELA_1,\n\t.sinp = SSYM_2,\n\t.sout = SSYM_3,\n"
              "\t.suni = SSYM_4,\n\t.simg = SSYM_5,\n\t.ssmp = SSYM_6,\n\t.s3bo = SSYM_7,\n\t.ubuf = UBUF_8,\n"
              "\t.epilogue_jump_index = (u16) 0x0,\n\t.nof_ebin = (u32) 0x0,\n\t.ebin = NULL,\n\t.cxfb = NULL,\n};\n";
    expect += "static const cmpbe_chunk_MTES MTES_9 =\n{\n\t.n_vertices = (u32) 0x4,\n"
              "\t.primitive_mode = (cmpbe_chunk_MTES_primitive_mode) 0x1,\n"
              "\t.vertex_spacing = (cmpbe_chunk_MTES_vertex_spacing) 0x0,\n"
              "\t.ordering = (cmpbe_chunk_MTES_ordering) 0x1,\n\t.point_mode = (b8) 0x0,\n};\n";
    expect += "static const cmpbe_chunk_CTSE CTSE_1 =\n{\n\t.cmmn = CMMN_1,\n\t.mtes = MTES_9,\n};\n";
    // The root is named without a number and is neither static nor const, so it can be found from
    // outside the compiled text. Its stage pointer needs the cast because the stage records are
    // const.
    expect += "cmpbe_chunk_VBS2 VBS2 =\n{\n\t.version = 35,\n\t.vehw = VEHW_0,\n\t.cble = NULL,\n\t.ccom = NULL,\n"
              "\t.cfra = NULL,\n\t.cver = NULL,\n\t.ctsc = NULL,\n\t.ctse = (cmpbe_chunk_CTSE*)&CTSE_1,\n"
              "\t.cgeo = NULL,\n\t.ssrc = NULL,\n\t.variants = NULL,\n\t.momd = NULL,\n};\n";
    // The text before the footer is filled with newlines to a multiple of four bytes.
    while (expect.size() % 4 != 0)
        expect += "\n";
    expect += footer;
    EXPECT_EQ(dump(root), expect);
    // Seen addresses keep their numbers.
    EXPECT_EQ(dump(root), expect);
    EXPECT_EQ(vbs2p_dump_object_number(&root->vehw), 0u);
    EXPECT_EQ(vbs2p_dump_object_number(&root->ctse->mtes), 9u);
}

TEST_F(Vbs2Dump, NumberingContinuesAcrossDumps)
{
    // The CTSE tree first takes numbers 0 to 9.
    dump(read_kept(rich_binaries()[4]));
    cmpbe_chunk_VBS2 *root = read_kept(rich_binaries()[3]); // CTSC
    std::string text = dump(root);
    EXPECT_NE(text.find("static const cmpbe_chunk_VEHW VEHW_10 =\n"), std::string::npos);
    // The stage shares the number of its CMMN and VELA.
    EXPECT_NE(text.find("static const cmpbe_chunk_VELA VELA_11 =\n"), std::string::npos);
    EXPECT_NE(text.find("static const cmpbe_chunk_CMMN CMMN_11 =\n"), std::string::npos);
    // Counting on from VEHW 10 and VELA 11, the symbol sets take 12 to 17 and UBUF 18, which
    // leaves 19.
    EXPECT_NE(text.find("static const cmpbe_chunk_MTES MTES_19 =\n"), std::string::npos);
    EXPECT_NE(text.find("static const cmpbe_chunk_CTSC CTSC_11 =\n{\n\t.cmmn = CMMN_11,\n"
                        "\t.workgroup_local_size = (u32) 0x20,\n\t.mtes = MTES_19,\n};\n"),
              std::string::npos);
}

TEST_F(Vbs2Dump, EmptySymbolSet)
{
    static cmpbe_chunk_SSYM ss_record{0, nullptr};
    cmpbe_chunk_SSYM *ss = &ss_record;
    Text t;
    ASSERT_EQ(vbs2_dump_SSYM(&t.ts.s, ss), 0u);
    // The number is asked for after the dump, so it is the one the dump assigned.
    EXPECT_EQ(t.str(), empty_ssym((int)vbs2p_dump_object_number(ss)));
}

TEST_F(Vbs2Dump, Escapes)
{
    // The literal is split before F because a hexadecimal escape takes in as many hex digits as
    // follow; joined, it would be read as the one escape \x01F. The dumper has to split its output
    // for the same reason: before F and before b, but not before g or x, which are no hex digits.
    static const char text[] = "a\"/\\\xff\x01"
                               "F\x01g\tb\nx~ ";
    static cmpbe_chunk_STRI s_record{(u32)strlen(text), (u8 *)text};
    cmpbe_chunk_STRI *s = &s_record;
    Text t;
    ASSERT_EQ(vbs2_dump_STRI(&t.ts.s, s), 0u);
    std::string n = std::to_string(vbs2p_dump_object_number(s));
    EXPECT_EQ(t.str(),
              "static const u8 b_" + n + "[] = \"a\\x22\\x2f\\x5c\\xff\\x01\"\"F\\x01g\\x09\"\"b\\x0ax~ \";\n" +
                  "static const cmpbe_chunk_STRI STRI_" + n + " = { .size = 15, .data = (u8*)b_" + n + " };\n");
}

TEST_F(Vbs2Dump, ScalarArrayComesFirst)
{
    static u32 sizes[2] = {16, 4};
    static cmpbe_chunk_UBUF u_record{2, sizes};
    cmpbe_chunk_UBUF *u = &u_record;
    Text t;
    ASSERT_EQ(vbs2_dump_UBUF(&t.ts.s, u), 0u);
    u32 d = vbs2p_dump_object_number(sizes);
    // The array is numbered, and also written, before the record that refers to it, since C needs
    // the name declared first.
    EXPECT_EQ(vbs2p_dump_object_number(u), d + 1);
    std::string n = std::to_string(d), m = std::to_string(d + 1);
    EXPECT_EQ(t.str(), "static u32 d_" + n + "[2] = { (u32)0x10, (u32)0x4 };\nstatic const cmpbe_chunk_UBUF UBUF_" + m +
                           " =\n{\n\t.count = (u32) 0x2,\n\t.sizes = d_" + n + ",\n};\n");
}

TEST_F(Vbs2Dump, RecordArraysAndOptionalRecords)
{
    cmpbe_chunk_VBS2 *root = rich_roots()[0];
    std::string text = dump(root);
    const cmpbe_chunk_EBIN &e = root->cfra->cmmn.ebin[0];
    // The array and its first element share an address, so the array's name a_ carries the number
    // of element 0.
    std::string r0 = std::to_string(vbs2p_dump_object_number(&e.rloc[0]));
    std::string r1 = std::to_string(vbs2p_dump_object_number(&e.rloc[1]));
    EXPECT_NE(text.find("static cmpbe_chunk_RLOC a_" + r0 + "[2] = { RLOC_" + r0 + ", RLOC_" + r1 + ", };\n"),
              std::string::npos);
    EXPECT_NE(text.find("\t.rloc = a_" + r0 + ",\n"), std::string::npos);
    std::string ai = std::to_string(vbs2p_dump_object_number(root->cfra->alpha_info));
    EXPECT_NE(text.find("\t.alpha_info = (cmpbe_chunk_AINF*)&AINF_" + ai + ",\n"), std::string::npos);
    // The padded DBUG: eight bytes, three of them zero.
    std::string db = std::to_string(vbs2p_dump_object_number(e.dbug));
    EXPECT_NE(text.find("static const u8 b_" + db +
                        "[] = \"\\x01\\x02\\x03\\x04\\x05\\x00\\x00\\x00\";\n"
                        "static const cmpbe_chunk_DBUG DBUG_" +
                        db + " = { .size = 8, .data = (u8*)b_" + db + " };\n"),
              std::string::npos);
    // A symbol without relocations or fix-ups.
    EXPECT_NE(text.find("\t.nof_rloc = (u32) 0x0,\n\t.rloc = NULL,\n\t.nof_relo = (u32) 0x0,\n\t.relo = NULL,\n"
                        "\t.nof_fixp = (u32) 0x0,\n\t.fixp = NULL,\n\t.sini = NULL,\n\t.symd = NULL,\n"),
              std::string::npos);
    EXPECT_NE(text.find("\t.tpmd = NULL,\n"), std::string::npos);
    // A record-only integer is not part of the binary the source stands for.
    EXPECT_NE(text.find("\t.variants_done = 0,\n"), std::string::npos);
    EXPECT_NE(text.find("\t.variants = (cmpbe_chunk_STRI*)&STRI_"), std::string::npos);
}

TEST_F(Vbs2Dump, NewlinesPadTheTextBeforeTheFooter)
{
    for (cmpbe_chunk_VBS2 *root : rich_roots()) {
        std::string text = dump(root);
        // The last record ends with this three-character closing, which the footer does not
        // contain, so the search stops at the end of the real text.
        size_t end = text.rfind("};\n") + 3;
        size_t foot = text.size() - strlen(footer);
        ASSERT_EQ(text.substr(foot), footer);
        EXPECT_EQ(foot % 4, 0u);
        // With end % 4 equal to 3 one newline is due, with 1 three, and with 0 none, not four.
        EXPECT_EQ(foot - end, (4 - end % 4) % 4);
        EXPECT_EQ(text.substr(end, foot - end), std::string(foot - end, '\n'));
        EXPECT_EQ(text.compare(0, strlen(header), header), 0);
    }
}

TEST_F(Vbs2Dump, FailedGrowthLeavesATerminatedPrefix)
{
    cmpbe_chunk_VBS2 *root = rich_roots()[0];
    // Allocation 0 is the one made when the writer is set up in Text, so the first growth is
    // number 1.
    for (long fail = 1; fail <= 3; fail++) {
        Text t;
        t.ts.arena.fail_at = fail;
        EXPECT_EQ(vbs2_dump_c_source(&t.ts.s, root), 2u);
        ASSERT_EQ(t.ts.errors.messages.size(), 1u);
        EXPECT_EQ(t.ts.errors.messages[0], "Could not expand memory buffer");
        ASSERT_NE(t.ts.s.buffer, nullptr);
        EXPECT_EQ(strlen((const char *)t.ts.s.buffer), t.ts.s.size);
        EXPECT_EQ(t.ts.s.size, t.ts.s.position);
        // Calls are counted from zero: with fail_at 2 there were calls 0, 1 and 2, three in all,
        // and none after the failure.
        EXPECT_EQ(t.ts.arena.calls, fail + 1);
    }
}

#ifdef VBS2_TEST_CXX
// The text is C source: compiled into a shared object and loaded, it
// defines a tree equal to the one dumped.
void compile_and_compare(const cmpbe_chunk_VBS2 *root, const std::string &name)
{
    std::string text = dump(root);
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/vbs2dumpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string src = std::string(dir) + "/" + name + ".cpp";
    std::string lib = std::string(dir) + "/" + name + ".so";
    {
        std::ofstream f(src);
        f << "#include <stddef.h>\n#include \"compiler/vbs2/vexa_vbs2_chunks.h\"\n" << text;
    }
    std::string cmd = std::string(VBS2_TEST_CXX) + " -std=c++17 -fsyntax-only -I" VBS2_TEST_INCLUDE " " + src;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    cmd = std::string(VBS2_TEST_CXX) + " -std=c++17 -shared -fPIC -w -I" VBS2_TEST_INCLUDE " -o " + lib + " " + src;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    // Each library defines a symbol called VBS2; local binding keeps them from resolving to one
    // another.
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    const cmpbe_chunk_VBS2 *rebuilt = (const cmpbe_chunk_VBS2 *)dlsym(h, "VBS2");
    ASSERT_NE(rebuilt, nullptr);
    std::string why;
    // The text has a symbol's details as NULL, so it defines the tree
    // without them.
    EXPECT_TRUE(trees_equal(VBS2P_ID_VBS2, root, rebuilt, &why, false)) << why;
    // The rebuilt tree lies inside the library, so the comparison has to be finished before this.
    dlclose(h);
    // Both files go first, because rmdir removes only an empty directory.
    unlink(src.c_str());
    unlink(lib.c_str());
    rmdir(dir);
}

TEST_F(Vbs2Dump, TextCompilesAndRebuildsTheTree)
{
    int i = 0;
    for (cmpbe_chunk_VBS2 *root : rich_roots())
        compile_and_compare(root, "rich" + std::to_string(i++));
    // The fixed seed gives the same four trees on each run.
    Rng rng{77};
    for (int k = 0; k < 4; k++) {
        // The generated tree is allocated from a kept arena, so its addresses stay taken after
        // this iteration.
        TestStream *ts = new_kept();
        cmpbe_chunk_VBS2 *tree = generate_root(rng, ts->arena);
        // Generated trees differ from read ones only in record-only fields,
        // which the dumper prints as NULL; what the format carries must match.
        compile_and_compare(tree, "gen" + std::to_string(k));
    }
}
#endif

TEST_F(Vbs2Dump, ConcurrentDumpsKeepTheTableConsistent)
{
    // Fresh trees, so that the threads insert into the table at once.
    std::vector<cmpbe_chunk_VBS2 *> roots;
    for (const std::vector<uint8_t> &bytes : rich_binaries())
        roots.push_back(read_kept(bytes));
    // Sized before the threads start, so that each one writes its own element and nothing moves
    // meanwhile.
    std::vector<std::string> texts(roots.size());
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while threads are running.
    for (size_t i = 0; i < roots.size(); i++)
        threads.emplace_back([&, i]() { texts[i] = dump(roots[i]); });
    for (std::thread &t : threads)
        t.join();
    // Once numbered, each tree dumps to the same text again; a torn table
    // would have given some address two numbers or two addresses one.
    for (size_t i = 0; i < roots.size(); i++)
        EXPECT_EQ(dump(roots[i]), texts[i]) << i;
}

// Fills the process-wide table.
TEST_F(Vbs2Dump, FullNumberTableFailsCleanly)
{
    // This tree is dumped while there is still room, so its addresses are known once the table is
    // full.
    cmpbe_chunk_VBS2 *seen = rich_roots()[4];
    std::string before = dump(seen);
    // One byte for each table slot gives that many distinct addresses. The tree dumped above
    // already holds some slots, so the numbers must run out before the filler does.
    static char filler[VBS2P_NUMBER_TABLE_SIZE];
    u32 last = 0;
    size_t i = 0;
    for (; i < sizeof filler; i++) {
        u32 n = vbs2p_dump_object_number(&filler[i]);
        if (n == VBS2P_NO_NUMBER)
            break;
        last = n;
    }
    ASSERT_LT(i, sizeof filler);
    ASSERT_GT(i, 0u) << "the table was full before the test";
    // Numbers start at 0 without gaps, so the last one given is the table size less one.
    EXPECT_EQ(last, (u32)VBS2P_NUMBER_TABLE_SIZE - 1);
    // Known addresses still dump; new ones fail with status 2 and one report.
    EXPECT_EQ(dump(seen), before);
    cmpbe_chunk_VBS2 *fresh = read_kept(rich_binaries()[1]);
    Text t;
    EXPECT_EQ(vbs2_dump_c_source(&t.ts.s, fresh), 2u);
    EXPECT_EQ(t.ts.errors.messages.size(), 1u);
    EXPECT_EQ(strlen((const char *)t.ts.s.buffer), t.ts.s.size);
}

} // namespace
