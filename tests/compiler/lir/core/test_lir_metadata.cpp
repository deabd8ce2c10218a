// Metadata tables: defaults and the writes they suppress, reads across entry
// kinds, byte strings, copies, and the naming helpers.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"

namespace {

// Requests of at least this many bytes fail while refuse_large is set, so a
// test can let a long value's copy fail after its entry went in.
bool refuse_large = false;
// 1048576 bytes. The limit has to stay above what the table and pool ask for in ordinary use, or
// the wrong request would fail.
constexpr uint32_t LARGE = 1u << 20;

// The callback receives only a size, so a test can steer it only through the global flag. A
// refused request looks like malloc running out of memory.
void *meta_alloc(uint32_t size)
{
    return refuse_large && size >= LARGE ? nullptr : malloc(size);
}

void meta_free(void *p)
{
    free(p);
}

// Each test gets a new pool and an empty table made from it. Nothing is freed one by one:
// destroying the pool ends the life of the table, its entries and its strings.
class Metadata : public ::testing::Test {
  protected:
    void SetUp() override
    {
        refuse_large = false;
        // The order is fixed: the pool draws on the allocator and the table on the pool.
        cmpbep_allocator_init(&allocator, meta_alloc, meta_free);
        ASSERT_EQ(cmpbep_pool_init(&pool, 0, &allocator), 1);
        table = lir_metadata_new(&pool);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override
    {
        // The flag is global and outlives the fixture, so it is cleared here too in case a test
        // ended while it was set.
        refuse_large = false;
        cmpbep_pool_destroy(&pool);
    }

    // Reads the dictionary directly, because a lookup through the table cannot tell a stored
    // default from an absent key.
    uint32_t entries() const { return cmpbep_dict_count(&table->entries); }

    cmpbep_allocator allocator;
    cmpbep_pool pool;
    lir_metadata *table = nullptr;
};

struct DefaultCase {
    const char *key;
    uint64_t value;
};

// The defaults differ in width: 0xffff, 32 ones and 64 ones are three distinct values, and 0 is
// what a key without a default of its own reads.
const DefaultCase default_cases[] = {
    {"gfx.location", 0xffff},
    {"gfx.binding", 0xffff},
    {"gfx.xfb_binding", 0xffff},
    {"current_variant_flags", ~uint64_t(0)},
    {"srt_index", ~uint64_t(0)},
    {"max_nodes_in_bb", 1024},
    {"structured_buffer_idx", 0xffffffffull},
    {"gfx.read_resources", 0},
    {"gfx.written_resources", 0},
    {"gfx.tess.n_vertices", 0},
    // Keys match whole: a prefix or an extension of a key with a default
    // has none.
    {"gfx.locatio", 0},
    {"gfx.locations", 0},
};

TEST_F(Metadata, AbsentKeysReadTheirDefaultAndWritingItStoresNothing)
{
    for (const DefaultCase &c : default_cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(lir_metadata_get_int(table, c.key), c.value);
        ASSERT_TRUE(lir_metadata_set_int(table, c.key, c.value));
        // Checked after each write, so the count staying at 0 shows that none of the writes so far
        // left an entry.
        EXPECT_EQ(entries(), 0u) << "the default was stored";
        EXPECT_EQ(lir_metadata_get_int(table, c.key), c.value);
    }
    // Any other value is stored, and the default then is too: the key is
    // present.
    for (const DefaultCase &c : default_cases) {
        SCOPED_TRACE(c.key);
        uint32_t before = entries();
        // 3 is the default of no row, so this write does add an entry. The later write of the
        // default then has to overwrite it; if it were dropped as a default, the key would still
        // read 3.
        ASSERT_TRUE(lir_metadata_set_int(table, c.key, 3));
        EXPECT_EQ(lir_metadata_get_int(table, c.key), 3u);
        ASSERT_TRUE(lir_metadata_set_int(table, c.key, c.value));
        EXPECT_EQ(entries(), before + 1) << "a rewrite adds a second entry for one key";
        EXPECT_EQ(lir_metadata_get_int(table, c.key), c.value);
    }
}

TEST_F(Metadata, FalseOnAFreshFlagStoresNothingAndAfterTrueIsKept)
{
    ASSERT_TRUE(lir_metadata_set_flag(table, "keep_symbol", false));
    // An absent flag already reads false, so writing false to it changes nothing and is not
    // stored.
    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(lir_metadata_get_flag(table, "keep_symbol"));
    ASSERT_TRUE(lir_metadata_set_flag(table, "keep_symbol", true));
    EXPECT_TRUE(lir_metadata_get_flag(table, "keep_symbol"));
    ASSERT_TRUE(lir_metadata_set_flag(table, "keep_symbol", false));
    // Once true is stored, false has to replace it in the same entry. Skipping the write here
    // would leave the flag true.
    EXPECT_EQ(entries(), 1u);
    EXPECT_FALSE(lir_metadata_get_flag(table, "keep_symbol"));
    // 11 is the length of the key without its terminator, as the dictionary takes key and length
    // separately.
    EXPECT_NE(cmpbep_dict_lookup(&table->entries, "keep_symbol", 11), nullptr);
}

TEST_F(Metadata, ReadsTakeTheStoredWordWhateverKindWroteIt)
{
    // All rows write the same key in one table, so each one also replaces an entry that the row
    // before may have written as the other kind. As a flag, 0x100 reads false and 0x101 true: the
    // flag comes from the low end of the word and is not a test for nonzero.
    struct Case {
        const char *what;
        bool as_flag;
        uint64_t written;
        bool flag;
        uint64_t integer;
    } cases[] = {
        {"integer key written as true", true, 1, true, 1},
        {"integer key written as false", true, 0, false, 0},
        {"flag key written as 0x100", false, 0x100, false, 0x100},
        {"flag key written as 0x101", false, 0x101, true, 0x101},
        {"flag key written as all ones", false, ~uint64_t(0), true, ~uint64_t(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // gfx.location has a default, so a flag false must still be stored.
        if (c.as_flag) {
            ASSERT_TRUE(lir_metadata_set_flag(table, "gfx.location", true));
            // The write of true before it makes sure that the key is present, so a false is stored
            // and the integer read gives 0 and not the default 0xffff.
            ASSERT_TRUE(lir_metadata_set_flag(table, "gfx.location", c.written != 0));
        } else {
            ASSERT_TRUE(lir_metadata_set_int(table, "gfx.location", c.written));
        }
        EXPECT_EQ(lir_metadata_get_flag(table, "gfx.location"), c.flag);
        EXPECT_EQ(lir_metadata_get_int(table, "gfx.location"), c.integer);
        EXPECT_EQ(lir_metadata_get_string(table, "gfx.location"), nullptr) << "a number handed out as a string";
    }
}

TEST_F(Metadata, StringsAreCopiedAndReplaced)
{
    char text[] = "VERSION_SPIRV";
    ASSERT_TRUE(lir_metadata_set_string(table, "gfx.lang_desc", text));
    // Changing the caller's buffer after the write shows that the table holds its own copy and not
    // the pointer.
    text[0] = 'X';
    EXPECT_STREQ(lir_metadata_get_string(table, "gfx.lang_desc"), "VERSION_SPIRV");
    ASSERT_TRUE(lir_metadata_set_string(table, "gfx.lang_desc", "VERSION_ESSL"));
    EXPECT_STREQ(lir_metadata_get_string(table, "gfx.lang_desc"), "VERSION_ESSL");
    EXPECT_EQ(lir_metadata_get_string(table, "gfx.other"), nullptr);
    // Writing the empty string is a write, unlike a default.
    ASSERT_TRUE(lir_metadata_set_string(table, "gfx.other", ""));
    EXPECT_STREQ(lir_metadata_get_string(table, "gfx.other"), "");
}

TEST_F(Metadata, AFailedStringCopyLeavesTheKeyWithoutAValue)
{
    // With its terminator the copy needs LARGE + 1 bytes, which is over the limit, while the small
    // request for the entry still succeeds.
    std::string huge(LARGE, 'q');
    refuse_large = true;
    EXPECT_FALSE(lir_metadata_set_string(table, "big", huge.c_str()));
    refuse_large = false;
    // The entry goes in before its value is copied and is not taken out again. After a failed
    // write the key is therefore present, but it reads as null and not as an old or partial
    // string.
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(lir_metadata_get_string(table, "big"), nullptr);
    uint8_t byte = 0x5a;
    EXPECT_EQ(lir_metadata_get_bytes(table, "big", &byte, 1), nullptr);
    // A read that returns null leaves the caller's buffer as it was.
    EXPECT_EQ(byte, 0x5a);
}

TEST_F(Metadata, ByteStringsRoundTrip)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char *text;
    } cases[] = {
        {{0x00, 0xab, 0x10}, "$00ab10"},
        {{}, "$"},
        {{0xff}, "$ff"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xcd, 0xef}, "$0123456789cdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Bytes are stored as text: a dollar sign, then two lowercase hex digits for each byte
        // with the high digit first. Three bytes give 7 characters, and no bytes give the sign
        // alone.
        ASSERT_TRUE(lir_metadata_set_bytes(table, "geometry_info.index_counts", c.bytes.data(),
                                           static_cast<uint32_t>(c.bytes.size())));
        EXPECT_STREQ(lir_metadata_get_string(table, "geometry_info.index_counts"), c.text);
        // One byte longer than the data and filled with 0x77, so a write past the requested count
        // shows in the last element.
        std::vector<uint8_t> back(c.bytes.size() + 1, 0x77);
        const lir_metadata_entry *entry = lir_metadata_get_bytes(table, "geometry_info.index_counts", back.data(),
                                                                 static_cast<uint32_t>(c.bytes.size()));
        ASSERT_NE(entry, nullptr);
        // Byte strings have no kind of their own; they are ordinary string entries and can be read
        // as such.
        EXPECT_EQ(entry->kind, LIR_METADATA_STRING);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end() - 1), c.bytes);
        EXPECT_EQ(back.back(), 0x77) << "decoded past count";
    }
    // All 256 values put each hex digit in both the high and the low position, so encoding and
    // decoding are checked for every byte.
    std::vector<uint8_t> all(256);
    for (uint32_t i = 0; i < 256; i++)
        all[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(lir_metadata_set_bytes(table, "all", all.data(), 256));
    std::vector<uint8_t> back(256);
    ASSERT_NE(lir_metadata_get_bytes(table, "all", back.data(), 256), nullptr);
    EXPECT_EQ(back, all);
}

TEST_F(Metadata, ByteReadsStopAtTheEndOfTheStoredString)
{
    struct Case {
        const char *stored;
        std::vector<uint8_t> read;
    } cases[] = {
        // Fewer bytes than asked for: the rest read 0.
        {"$0aff", {0x0a, 0xff, 0, 0}},
        // A lone last digit makes no byte.
        {"$0af", {0x0a, 0, 0, 0}},
        {"$", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(lir_metadata_set_string(table, "b", c.stored));
        // The fill is not 0, so zeros in the result were written by the read and are not left over
        // from the buffer.
        std::vector<uint8_t> back(4, 0x77);
        ASSERT_NE(lir_metadata_get_bytes(table, "b", back.data(), 4), nullptr);
        EXPECT_EQ(back, c.read);
    }
    uint8_t untouched = 0x77;
    // Unlike a short string, an absent key and a number give null and write nothing, so a caller
    // has to check the result before it uses the buffer.
    EXPECT_EQ(lir_metadata_get_bytes(table, "absent", &untouched, 1), nullptr);
    ASSERT_TRUE(lir_metadata_set_int(table, "number", 0x1234));
    EXPECT_EQ(lir_metadata_get_bytes(table, "number", &untouched, 1), nullptr);
    EXPECT_EQ(untouched, 0x77);
}

TEST_F(Metadata, ACopyHasItsOwnEntriesAndSharesStrings)
{
    ASSERT_TRUE(lir_metadata_set_int(table, "gfx.location", 7));
    ASSERT_TRUE(lir_metadata_set_flag(table, "gfx.is_used", true));
    ASSERT_TRUE(lir_metadata_set_string(table, "gfx.lang_desc", "VERSION_SPIRV"));
    lir_metadata *copy = lir_metadata_copy(&pool, table);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cmpbep_dict_count(&copy->entries), 3u);
    EXPECT_EQ(lir_metadata_get_int(copy, "gfx.location"), 7u);
    EXPECT_TRUE(lir_metadata_get_flag(copy, "gfx.is_used"));
    // Compares the pointers and not the text. Both tables come from one pool, so the shared string
    // lives as long as either of them.
    EXPECT_EQ(lir_metadata_get_string(copy, "gfx.lang_desc"), lir_metadata_get_string(table, "gfx.lang_desc"))
        << "the string value is shared, not copied";
    // The dictionaries are searched directly, with 12 as the key's length, because the test needs
    // the entries themselves and not their values.
    const auto *src = static_cast<const lir_metadata_entry *>(cmpbep_dict_lookup(&table->entries, "gfx.location", 12));
    const auto *dst = static_cast<const lir_metadata_entry *>(cmpbep_dict_lookup(&copy->entries, "gfx.location", 12));
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    EXPECT_NE(src, dst);
    EXPECT_NE(src->key, dst->key) << "the key is copied";
    EXPECT_EQ(dst->kind, LIR_METADATA_INT);

    ASSERT_TRUE(lir_metadata_set_int(copy, "gfx.location", 9));
    // The string is shared at this point, so the write has to give the copy's entry a new string.
    // Overwriting the characters in place would change the original table as well.
    ASSERT_TRUE(lir_metadata_set_string(copy, "gfx.lang_desc", "VERSION_ESSL"));
    ASSERT_TRUE(lir_metadata_set_flag(copy, "keep_symbol", true));
    EXPECT_EQ(lir_metadata_get_int(table, "gfx.location"), 7u);
    EXPECT_STREQ(lir_metadata_get_string(table, "gfx.lang_desc"), "VERSION_SPIRV");
    EXPECT_FALSE(lir_metadata_get_flag(table, "keep_symbol"));
    EXPECT_EQ(cmpbep_dict_count(&table->entries), 3u);
}

TEST(LirStageShortName, EveryKind)
{
    // The index is the kind. Kinds 0, 4 and 8 share the name compute, so the name cannot be turned
    // back into a kind.
    const char *names[] = {"compute", "vert", "frag", "blend", "compute", "tesc", "tese", "geom", "compute"};
    for (uint32_t kind = 0; kind < sizeof names / sizeof names[0]; kind++)
        EXPECT_STREQ(lir_stage_short_name(kind), names[kind]) << "kind " << kind;
    // A kind beyond the table falls back to compute and does not give null.
    EXPECT_STREQ(lir_stage_short_name(0xffffffffu), "compute");
}

TEST_F(Metadata, CombinedImageSamplerReadsTheSymbolFlag)
{
    // Value-initialised, so its metadata pointer is null and the query has to check for that
    // before it looks up the flag.
    lir_symbol symbol{};
    EXPECT_FALSE(lir_symbol_is_combined_image_sampler(&symbol)) << "a symbol without a table";
    symbol.metadata = table;
    EXPECT_FALSE(lir_symbol_is_combined_image_sampler(&symbol));
    ASSERT_TRUE(lir_metadata_set_flag(table, "gfx.is_combined_image_sampler", true));
    EXPECT_TRUE(lir_symbol_is_combined_image_sampler(&symbol));
    // After true this false is a stored entry, so the answer follows the flag's value and not the
    // mere presence of the key.
    ASSERT_TRUE(lir_metadata_set_flag(table, "gfx.is_combined_image_sampler", false));
    EXPECT_FALSE(lir_symbol_is_combined_image_sampler(&symbol));
}

} // namespace
