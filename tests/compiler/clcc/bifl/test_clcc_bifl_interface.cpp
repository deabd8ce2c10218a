// The interface symbols' names, in the order the runtime's payload records
// and the built-in library use.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/clcc/bifl/vexa_clcc_bifl_interface.h"

namespace {

// Walks the symbol name table against a literal list, so moving, renaming or dropping an entry
// shows up as a mismatch at a definite index.
TEST(ClccBiflInterface, NamesInOrder)
{
    // The position in this list is the index under test: "__bifl_work_dim" is the eighth string,
    // so it must be entry 7, the value the next test gives its enumerator.
    const char *expected[] = {"__bifl_global_offset_plus_hdsdv_offset",
                              "__bifl_group_id_hardware_subdivision_offset",
                              "__bifl_global_offset",
                              "__bifl_global_size",
                              "__bifl_local_size",
                              "__bifl_enqueued_local_size",
                              "__bifl_num_groups",
                              "__bifl_work_dim",
                              "__bifl_local_mem_size",
                              "__bifl_private_mem_size",
                              "__bifl_image_properties_table_ro",
                              "__bifl_image_properties_table_w",
                              "__bifl_sampler_array",
                              "__bifl_printf_buffer",
                              "__bifl_event_buffer",
                              "__bifl_psv_struct_ptr",
                              "__bifl_psv_const_init",
                              "__bifl_default_cmd_queue",
                              "__bifl_owner_payload",
                              "__bifl_dse_commit_ptr"};
    // Checked at compile time because the loop below indexes both arrays by the same count; a
    // shorter list would be read past its end.
    static_assert(sizeof expected / sizeof expected[0] == clcc::bifl_interface_symbol_count, "twenty symbols");
    std::set<std::string> distinct;
    for (uint32_t i = 0; i < clcc::bifl_interface_symbol_count; i++) {
        EXPECT_STREQ(clcc::bifl_interface_symbol_names[i], expected[i]) << i;
        distinct.insert(clcc::bifl_interface_symbol_names[i]);
    }
    // The set drops repeats, so 20 entries means that no two indices share a name.
    EXPECT_EQ(distinct.size(), 20u);
}

// Ties three things together for a sample that includes the first and last entries: the
// enumerator, its number and the string stored under it. A reordered enum fails here even when the
// name table itself is unchanged.
TEST(ClccBiflInterface, SymbolsNameTheirEntries)
{
    struct Case {
        clcc::bifl_interface_symbol symbol;
        uint32_t index;
        const char *name;
    } cases[] = {
        {clcc::bifl_global_offset_plus_hdsdv_offset, 0, "__bifl_global_offset_plus_hdsdv_offset"},
        {clcc::bifl_work_dim, 7, "__bifl_work_dim"},
        {clcc::bifl_sampler_array, 12, "__bifl_sampler_array"},
        {clcc::bifl_psv_struct_ptr, 15, "__bifl_psv_struct_ptr"},
        {clcc::bifl_psv_const_init, 16, "__bifl_psv_const_init"},
        {clcc::bifl_dse_commit_ptr, 19, "__bifl_dse_commit_ptr"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.symbol), c.index) << c.name;
        EXPECT_STREQ(clcc::bifl_interface_symbol_names[c.symbol], c.name);
    }
}

} // namespace
