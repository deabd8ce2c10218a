// Varying lists and their packing, over hand-made symbol records.

#include <gtest/gtest.h>

#include <deque>

#include "cutils/vexa_status.h"
#include "programs/link/vexa_cpom_varying.h"
#include "programs/link/vexa_cpom_xfb.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/programs/cpom_fixture.h"

namespace {

// Tests build symbols with Basic and Array, hand them to Pack as links, then decode the cells of
// the producer and consumer tables. Cells refer to items by index, and the items carry kind, size
// and flag.
class VaryingTest : public CpomTest {
  protected:
    void TearDown() override
    {
        // This also runs on tables that were never packed and on tables a test has already emptied
        // in its own loop.
        cpom_symbol_array_term(&producer);
        cpom_symbol_array_term(&consumer);
        CpomTest::TearDown();
    }

    // Makes a scalar or vector symbol of n components. The code is the base-2 logarithm of the
    // component size in bytes, so the total is n << code: four components of code 2 take 16 bytes,
    // two of code 1 take 4.
    cpom_symbol *Basic(uint32_t kind, uint32_t n, uint32_t code = 2, uint32_t semantics = 0)
    {
        nodes.emplace_back();
        cpom_symbol *s = &nodes.back();
        s->kind = kind;
        s->b = static_cast<int32_t>(n);
        s->a.scalar_size = code;
        s->semantics = semantics;
        // -1 stands for no explicit location. The per-stage values below start at -1 as well, and
        // tests that build lists or size tables set the ones they need.
        s->location = -1;
        s->location_count = 1;
        s->size_value = n << code;
        s->used_mask = 0x22;
        for (int32_t &v : s->stage_values)
            v = -1;
        return s;
    }
    cpom_symbol *Array(cpom_symbol *element, uint32_t size, uint32_t semantics)
    {
        nodes.emplace_back();
        cpom_symbol *s = &nodes.back();
        s->kind = CPOM_KIND_ARRAY;
        s->a.element = element;
        s->c.array_size = size;
        s->semantics = semantics;
        // The element gets the array's semantics too, so both records agree. The location count
        // multiplies: four floats of one location each give the array four.
        element->semantics = semantics;
        s->location = -1;
        s->location_count = size * element->location_count;
        s->used_mask = 0x22;
        return s;
    }
    // Packs the links between two stages into the fixture's tables. A link gives symbol,
    // semantics, producer and consumer location, then both names; a location of -1 means that side
    // does not have the value.
    uint32_t Pack(uint32_t from, uint32_t to, std::vector<cpom_varying_link> entries, uint32_t copies = 1,
                  const cpom_xfb_table *xfb = nullptr, const cpom_symbol_list *pass_through = nullptr)
    {
        // The list points into this vector, so the entries are moved to a member that outlives the
        // call.
        links = std::move(entries);
        cpom_varying_list list = {static_cast<uint32_t>(links.size()), from, to, links.data(), copies, pass_through};
        bool v2f = from == CPOM_SLOT_VERTEX && to == CPOM_SLOT_FRAGMENT;
        // Only a fragment destination gets a consumer table. For other pairs null is passed and
        // the consumer member stays empty, so those tests read the producer alone.
        return cpom_varying_pack(ctx, &producer, to == CPOM_SLOT_FRAGMENT ? &consumer : nullptr, &list, xfb, v2f);
    }
    // A table cell is a packed 64-bit value kept in a pointer slot, not an address to follow. The
    // offset takes the high 32 bits, the format bits 10 to 31 and the item index the low 9. For
    // example, 0x0000000829C00000 reads as offset 8, format 0xA7000, item 0.
    uint64_t Cell(const cpom_symbol_array &t, uint32_t i) const { return reinterpret_cast<uintptr_t>(t.cells[i]); }
    static uint32_t Offset(uint64_t cell) { return static_cast<uint32_t>(cell >> 32); }
    static uint32_t Format(uint64_t cell) { return static_cast<uint32_t>(cell >> 10) & 0x3FFFFF; }
    static uint32_t Item(uint64_t cell) { return static_cast<uint32_t>(cell) & 0x1FF; }
    // Dereferences the offset record, so call it only after a vertex-to-fragment Pack has
    // succeeded.
    const cpom_remap_offsets &Record() const { return *producer.remap->offsets; }

    // A deque keeps earlier elements in place when it grows at the end, so the pointers that Basic
    // and Array return stay valid while more symbols are made.
    std::deque<cpom_symbol> nodes;
    std::vector<cpom_varying_link> links;
    cpom_symbol_array producer{}, consumer{};
};

TEST_F(VaryingTest, PositionOnly)
{
    cpom_symbol *pos = Basic(CPOM_KIND_FLOAT, 4, 2, CPOM_SEMANTICS_POSITION);
    // This symbol has a location on both sides but no storage. It still counts as a row, which is
    // why two rows are expected, yet its cell must stay empty in both tables.
    cpom_symbol *idle = Basic(CPOM_KIND_FLOAT, 3, 2, CPOM_SEMANTICS_ANY);
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT,
                   {{pos, 64, 0, -1, "gl_Position", ""}, {idle, 202, 1, 1, "unstored", "unstored"}}),
              0u);
    ASSERT_EQ(producer.rows, 2u);
    uint64_t cell = Cell(producer, 0);
    // Only bits 12 to 19 of the format are compared, so the test leaves the remaining format bits
    // open.
    EXPECT_EQ((Format(cell) >> 12) & 0xFF, 0x5Eu);
    cpom_varying_item item = cpom_varying_item_get(&producer, Item(cell));
    EXPECT_EQ(item.kind, CPOM_ITEM_POSITION);
    EXPECT_EQ(item.size, 16u);
    EXPECT_EQ(Cell(producer, 1), uint64_t(CPOM_VARYING_EMPTY_CELL)) << "no storage and not captured";
    EXPECT_EQ(Cell(consumer, 1), uint64_t(CPOM_VARYING_EMPTY_CELL));
    EXPECT_EQ(consumer.remap, producer.remap) << "one shared item table";
}

TEST_F(VaryingTest, PointSizeToTheFragmentStage)
{
    cpom_symbol *size = Basic(CPOM_KIND_FLOAT, 1, 2, CPOM_SEMANTICS_POINT_SIZE);
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT, {{size, 65, 0, 0, "gl_PointSize", "gl_PointSize"}}), 0u);
    uint64_t cell = Cell(producer, 0);
    EXPECT_EQ(Format(cell), 0xC7000u);
    cpom_varying_item item = cpom_varying_item_get(&producer, Item(cell));
    EXPECT_EQ(item.kind, CPOM_ITEM_POINT_SIZE);
    // The symbol is a 4-byte float, but the point size item takes 2 bytes. Its format is
    // accordingly not the 0xA7000 that a 32-bit scalar gets in OrdinaryValuesPackByAlignment.
    EXPECT_EQ(item.size, 2u);
    EXPECT_EQ(Cell(consumer, 0), cell);
}

TEST_F(VaryingTest, OrdinaryValuesPackByAlignment)
{
    // Each value takes 4 bytes: a and b are two 16-bit components, c is one 32-bit component. They
    // pack without gaps at 0, 4 and 8, so the shared item ends at 12.
    cpom_symbol *a = Basic(CPOM_KIND_FLOAT, 2, 1), *b = Basic(CPOM_KIND_FLOAT, 2, 1), *c = Basic(CPOM_KIND_FLOAT, 1, 2);
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT,
                   {{a, 0, 0, 0, "a", "a"}, {b, 0, 1, 1, "b", "b"}, {c, 0, 2, 2, "c", "c"}}),
              0u);
    EXPECT_EQ(Offset(Cell(producer, 0)), 0u);
    EXPECT_EQ(Offset(Cell(producer, 1)), 4u);
    EXPECT_EQ(Offset(Cell(producer, 2)), 8u);
    cpom_varying_item item = cpom_varying_item_get(&producer, Item(Cell(producer, 0)));
    EXPECT_EQ(item.kind, CPOM_ITEM_ORDINARY);
    EXPECT_EQ(item.size, 12u);
    EXPECT_EQ(Format(Cell(producer, 2)), 0xA7000u);
    EXPECT_EQ(Cell(consumer, 1), Cell(producer, 1));
    ASSERT_NE(producer.remap->offsets, nullptr) << "vertex-to-fragment pairs keep an offset record";
}

TEST_F(VaryingTest, TessellationLevels)
{
    // Each array element gets its own row. The outer levels fill producer locations 0 to 3, so the
    // inner ones start at 4; six 4-byte floats give offsets 0 to 20 and one item of 24 bytes.
    cpom_symbol *outer = Array(Basic(CPOM_KIND_FLOAT, 1), 4, 60);
    cpom_symbol *inner = Array(Basic(CPOM_KIND_FLOAT, 1), 2, 61);
    ASSERT_EQ(Pack(CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_TESS_EVALUATION,
                   {{outer, 60, 0, 0, "gl_TessLevelOuter", "gl_TessLevelOuter"},
                    {inner, 61, 4, 4, "gl_TessLevelInner", "gl_TessLevelInner"}}),
              0u);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 6; i++)
        offsets.push_back(Offset(Cell(producer, i)));
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 4, 8, 12, 16, 20}));
    cpom_varying_item item = cpom_varying_item_get(&producer, Item(Cell(producer, 0)));
    EXPECT_EQ(item.kind, CPOM_ITEM_TESS_LEVELS);
    EXPECT_EQ(item.size, 24u);
}

TEST_F(VaryingTest, PerVertexCopiesFillEveryBlock)
{
    cpom_symbol *v = Basic(CPOM_KIND_FLOAT, 4, 2, CPOM_SEMANTICS_SPECIAL);
    v->per_vertex = 1;
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT, {{v, 203, 0, 0, "v", "v"}}, 3), 0u);
    ASSERT_EQ(consumer.rows, 1u);
    // The two tables hold copies differently. The producer counts them as rows, three here, while
    // the consumer keeps one row and repeats its whole block of rows for each copy, hence the
    // index copy * consumer.rows.
    ASSERT_EQ(producer.rows, 3u);
    const uint32_t first = Item(Cell(producer, 0));
    for (uint32_t copy = 0; copy < 3; copy++) {
        SCOPED_TRACE(copy);
        uint64_t cell = Cell(consumer, copy * consumer.rows);
        EXPECT_NE(cell, uint64_t(CPOM_VARYING_EMPTY_CELL));
        EXPECT_EQ(Offset(cell), 0u);
        EXPECT_EQ(Format(cell), 0xBF000u);
        // Copies differ by item, not by offset: each has an item of its own and starts at offset 0
        // in it.
        EXPECT_EQ(Item(cell), Item(Cell(consumer, 0)) + copy);
        uint64_t produced = Cell(producer, copy);
        EXPECT_EQ(Item(produced), first + copy) << "the producer's copies follow its rows";
        EXPECT_EQ(Offset(produced), 0u);
        EXPECT_EQ(Format(produced), 0xBF000u);
        // Every copy's item holds a whole vec4, not only the first.
        cpom_varying_item item = cpom_varying_item_get(&producer, first + copy);
        EXPECT_EQ(item.kind, CPOM_ITEM_PER_VERTEX);
        EXPECT_EQ(item.flag, 1);
        EXPECT_EQ(item.size, 16u);
    }
}

TEST_F(VaryingTest, PerVertexBuiltinCopiesTakeItemsOfTheirOwn)
{
    // A per-vertex position to the fragment stage makes a built-in item;
    // its copies are duplicated right behind it, and the next built-in
    // item (the point size) goes after the duplicates.
    cpom_symbol *pos = Basic(CPOM_KIND_FLOAT, 4, 2, CPOM_SEMANTICS_POSITION);
    pos->per_vertex = 1;
    cpom_symbol *size = Basic(CPOM_KIND_FLOAT, 1, 2, CPOM_SEMANTICS_POINT_SIZE);
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT,
                   {{pos, 64, 0, -1, "gl_Position", ""}, {size, 65, 3, 0, "gl_PointSize", "gl_PointSize"}}, 3),
              0u);
    const uint32_t v = Item(Cell(producer, 0));
    for (uint32_t copy = 0; copy < 3; copy++) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(Item(Cell(producer, copy)), v + copy);
        EXPECT_EQ((Format(Cell(producer, copy)) >> 12) & 0xFF, 0x5Eu);
        cpom_varying_item item = cpom_varying_item_get(&producer, v + copy);
        EXPECT_EQ(item.kind, CPOM_ITEM_POSITION);
        EXPECT_EQ(item.size, 16u);
        EXPECT_EQ(item.flag, 1);
    }
    const uint32_t point = Item(Cell(producer, 3));
    // If the copies took no items of their own, the point size would get v + 1 and collide with
    // the second copy of the position.
    EXPECT_EQ(point, v + 3);
    EXPECT_EQ(cpom_varying_item_get(&producer, point).kind, CPOM_ITEM_POINT_SIZE);
}

TEST_F(VaryingTest, ViewIdentifierCopiesReadOneValueEach)
{
    cpom_symbol *view = Basic(CPOM_KIND_UINT, 1, 2, 22);
    // No producer writes this value, so its producer location is -1 and its producer name is
    // empty.
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT, {{view, 22, -1, 0, "", "gl_vexa_ViewID"}}, 3), 0u);
    ASSERT_EQ(consumer.rows, 1u);
    for (uint32_t copy = 0; copy < 3; copy++) {
        uint64_t cell = Cell(consumer, copy);
        EXPECT_EQ(cpom_varying_item_get(&consumer, Item(cell)).kind, CPOM_ITEM_VIEW_ID) << copy;
        // Unlike per-vertex values, whose copies stay at offset 0 of separate items, each copy
        // here moves one 4-byte value further, to offsets 0, 4 and 8.
        EXPECT_EQ(Offset(cell), 4u * copy) << copy;
        EXPECT_EQ(Format(cell), 0x85000u) << copy;
    }
}

TEST_F(VaryingTest, OffsetRecordFollowsTheTightPacking)
{
    // Values the vertex stage copies straight from a vertex input take no
    // room in the tight packing; what follows moves up by their size. The
    // running offsets end rounded to their slot's alignment.
    struct Value {
        uint32_t n, code;
        bool per_vertex, copied;
    };
    struct Case {
        const char *name;
        std::vector<Value> values;
        uint32_t copies;
        // The distance to add to a location's offset to get its place in the tight packing, as a
        // wrapping unsigned value. With minus16, a value at offset 16 moves to 0.
        std::vector<uint32_t> producer_values; // per producer location
        // Expected ends of the two running offsets. In the first case the values take 4, 4 and 2
        // bytes, ending at 10, which rounds up to 12. In the second, two vec4 values end at 16
        // because the copied one adds nothing.
        uint32_t ordinary, per_vertex;
    };
    const uint32_t minus16 = 0u - 16u;
    const Case cases[] = {
        {"alignment rounds the end",
         {{2, 1, false, false}, {1, 2, false, false}, {1, 1, false, false}},
         1,
         {0, 0, 0},
         12,
         0},
        {"a copied value takes no room", {{4, 2, false, true}, {4, 2, false, false}}, 1, {0, minus16}, 16, 0},
        {"per-vertex copies share the distance",
         {{4, 2, true, true}, {4, 2, true, false}},
         3,
         {0, 0, 0, minus16, minus16, minus16},
         0,
         16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cpom_varying_link> entries;
        std::vector<cpom_symbol_list_entry> listed;
        cpom_symbol_pair pair = {nullptr, 0};
        int32_t ploc = 0;
        for (size_t i = 0; i < c.values.size(); i++) {
            const Value &v = c.values[i];
            cpom_symbol *s = Basic(CPOM_KIND_FLOAT, v.n, v.code, v.per_vertex ? 203 : 0);
            s->per_vertex = v.per_vertex;
            s->name = i == 0 ? "a" : i == 1 ? "b" : "c";
            entries.push_back({s, static_cast<int32_t>(s->semantics), ploc, static_cast<int32_t>(i), s->name, s->name});
            // A per-vertex value occupies one producer location per copy but a single consumer
            // location. In the last case the values start at producer locations 0 and 3 and at
            // consumer locations 0 and 1.
            ploc += static_cast<int32_t>(v.per_vertex ? c.copies : 1);
            cpom_symbol_list_entry e = {};
            e.symbol = s;
            if (v.copied) {
                // A value counts as copied when its list entry has a pair; the pair's contents are
                // left null and zero, and the same one can serve several entries.
                e.pairs = &pair;
                e.pair_count = 1;
            }
            listed.push_back(e);
        }
        // Taken only after the loop, because push_back may move the vector's elements and leave an
        // earlier data pointer dangling.
        cpom_symbol_list through = {listed.data(), listed.size(), listed.size(), {1, 1}};
        ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT, entries, c.copies, nullptr, &through), 0u);
        ASSERT_EQ(producer.rows, c.producer_values.size());
        for (uint32_t i = 0; i < producer.rows; i++)
            EXPECT_EQ(Record().first[i], c.producer_values[i]) << "producer location " << i;
        // A consumer location must carry the same distance as the producer location it reads.
        // Entry i was given consumer location i above, so the entries can be indexed by it
        // directly.
        for (uint32_t i = 0; i < consumer.rows; i++)
            EXPECT_EQ(Record().second[i], c.producer_values[static_cast<uint32_t>(entries[i].producer_location)])
                << "consumer location " << i;
        EXPECT_EQ(Record().ordinary_offset, c.ordinary);
        EXPECT_EQ(Record().per_vertex_offset, c.per_vertex);
        // The next case packs into the same two tables, so both are emptied first.
        cpom_symbol_array_term(&producer);
        cpom_symbol_array_term(&consumer);
    }
}

// Locations and counts come from stage binaries: ones that would make
// tables of millions of rows (or wrap 32 bits into small ones) are refused
// before any table is allocated, and the tables stay empty.
TEST_F(VaryingTest, RowsBeyondAnyInterfaceAreRefusedBeforeAllocating)
{
    struct Case {
        const char *what;
        int32_t producer_location, consumer_location;
        // The span becomes the symbol's location count. With a span of 0x80000000 and two copies
        // the product is 2^32, which is 0 in 32 bits, so a check made after a 32-bit
        // multiplication would let it through.
        uint32_t span, copies;
        bool per_vertex;
        uint32_t status;
    };
    // The limit is inclusive: a value at location CPOM_VARYING_MAX_ROWS - 1 makes exactly the
    // maximum number of rows and is accepted. Location CPOM_VARYING_MAX_ROWS / 2 fits once, but
    // two copies of its rows do not.
    const Case cases[] = {
        {"84 million rows at the producer", 84000000, 0, 1, 1, false, VEXA_STATUS_EXECUTION_FAILED},
        {"84 million rows at the consumer", 0, 84000000, 1, 1, false, VEXA_STATUS_EXECUTION_FAILED},
        {"a location count that wraps with the copies", 0, -1, 0x80000000u, 2, true, VEXA_STATUS_EXECUTION_FAILED},
        {"copies of the consumer rows past the table", 0, CPOM_VARYING_MAX_ROWS / 2, 1, 2, false,
         VEXA_STATUS_EXECUTION_FAILED},
        {"the largest table", CPOM_VARYING_MAX_ROWS - 1, CPOM_VARYING_MAX_ROWS - 1, 1, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cpom_symbol *v = Basic(CPOM_KIND_FLOAT, 4);
        v->location_count = c.span;
        v->per_vertex = c.per_vertex ? 1 : 0;
        uint32_t status = Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT,
                               {{v, 0, c.producer_location, c.consumer_location, "v", "v"}}, c.copies);
        EXPECT_EQ(status, c.status);
        if (status != 0) {
            // Null cells show that the refusal came before any table was allocated, for the side
            // within the limit as well as for the one beyond it.
            EXPECT_EQ(producer.cells, nullptr);
            EXPECT_EQ(consumer.cells, nullptr);
        } else {
            EXPECT_EQ(producer.rows, CPOM_VARYING_MAX_ROWS);
        }
        cpom_symbol_array_term(&producer);
        cpom_symbol_array_term(&consumer);
    }

    // The table sizes of a stage's interface, likewise.
    cpom_symbol *far = Basic(CPOM_KIND_FLOAT, 4);
    far->stage_values[CPOM_SLOT_VERTEX] = 84000000;
    cpom_symbol *near = Basic(CPOM_KIND_FLOAT, 4);
    // The table must reach the highest location used, so location 3 needs four rows, 0 to 3.
    near->stage_values[CPOM_SLOT_VERTEX] = 3;
    cpom_symbol_array table{};
    EXPECT_EQ(cpom_varying_table_size(ctx, &table, CPOM_SLOT_VERTEX, &far, 1, 1),
              uint32_t(VEXA_STATUS_EXECUTION_FAILED));
    cpom_symbol_array_term(&table);
    EXPECT_EQ(cpom_varying_table_size(ctx, &table, CPOM_SLOT_VERTEX, &near, 1, 1), 0u);
    EXPECT_EQ(table.rows, 4u);
    cpom_symbol_array_term(&table);
}

TEST_F(VaryingTest, CapturedValuesGetTransformFeedbackItems)
{
    // The same kind of storage-less value as in PositionOnly, where it got an empty cell. Being
    // captured is what earns it an item here, of three 4-byte floats.
    cpom_symbol *v = Basic(CPOM_KIND_FLOAT, 3, 2, CPOM_SEMANTICS_ANY);
    char name[] = "v";
    char *names[] = {name};
    int32_t first[] = {0}, last[] = {0};
    cpom_symbol *symbols[] = {v};
    cpom_xfb_table xfb = {1, names, first, last, symbols, 1, CPOM_SLOT_VERTEX};
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT, {{v, 202, 0, 0, "v", "v"}}, 1, &xfb), 0u);
    cpom_varying_item item = cpom_varying_item_get(&producer, 0);
    EXPECT_EQ(item.kind, CPOM_ITEM_XFB) << "an entry without storage";
    EXPECT_EQ(item.size, 12u);
    EXPECT_EQ(Item(Cell(producer, 0)), 0u);
}

TEST_F(VaryingTest, CapturedValuesReadByTheConsumerFollowTheCaptureLayout)
{
    // Two stored vec4 varyings captured interleaved; the fragment stage
    // reads them at other locations and must find them where the capture
    // buffer has them.
    cpom_symbol *a = Basic(CPOM_KIND_FLOAT, 4), *b = Basic(CPOM_KIND_FLOAT, 4);
    char na[] = "a", nb[] = "b";
    char *names[] = {na, nb};
    int32_t first[] = {0, 1}, last[] = {0, 1};
    cpom_symbol *symbols[] = {a, b};
    cpom_xfb_table xfb = {2, names, first, last, symbols, 0, CPOM_SLOT_VERTEX};
    // The consumer locations are swapped on purpose: a goes from 0 to 1 and b from 1 to 0. A
    // consumer packed in its own location order would put b at offset 0 and fail.
    ASSERT_EQ(Pack(CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT, {{a, 0, 0, 1, "a", "a"}, {b, 0, 1, 0, "b", "b"}}, 1, &xfb),
              0u);
    struct {
        uint32_t producer, consumer, offset;
    } rows[] = {{0, 1, 0}, {1, 0, 16}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.producer);
        uint64_t produced = Cell(producer, r.producer), consumed = Cell(consumer, r.consumer);
        EXPECT_EQ(Item(produced), 0u);
        EXPECT_EQ(Offset(produced), r.offset);
        EXPECT_EQ(Item(consumed), 0u);
        EXPECT_EQ(Offset(consumed), r.offset) << "the consumer reads the captured place";
        EXPECT_EQ(Format(consumed), 0xBF000u);
    }
    cpom_varying_item item = cpom_varying_item_get(&producer, 0);
    EXPECT_EQ(item.kind, CPOM_ITEM_XFB_LOCATED);
    // Both vec4 values share item 0, a at offset 0 and b at 16, which makes 32 bytes.
    EXPECT_EQ(item.size, 32u);
}

TEST_F(VaryingTest, ListBuildingMatchesConsumersToProducers)
{
    cpom_symbol *prim_out = Basic(CPOM_KIND_INT, 1, 2, 59), *prim_in = Basic(CPOM_KIND_INT, 1, 2, 33);
    // Named apart, so only the semantics can pair them.
    prim_out->name = "gl_PrimitiveID";
    prim_in->name = "gl_PrimitiveIDIn";
    cpom_symbol *named_out = Basic(CPOM_KIND_FLOAT, 4), *named_in = Basic(CPOM_KIND_FLOAT, 4);
    cpom_symbol *loc_out = Basic(CPOM_KIND_FLOAT, 4), *loc_in = Basic(CPOM_KIND_FLOAT, 4);
    cpom_symbol *lonely = Basic(CPOM_KIND_FLOAT, 4);
    named_out->name = named_in->name = "v";
    loc_out->name = "x";
    loc_in->name = "y";
    // The names differ and neither symbol has special semantics, so the shared explicit location 3
    // is the only thing that can pair these two.
    loc_out->location = loc_in->location = 3;
    lonely->name = "lonely";
    // stage_values holds a symbol's location in each stage. Outputs set the geometry slot and
    // inputs the fragment slot, and these numbers come back as the producer and consumer locations
    // of the list.
    prim_out->stage_values[CPOM_SLOT_GEOMETRY] = 0;
    named_out->stage_values[CPOM_SLOT_GEOMETRY] = 1;
    loc_out->stage_values[CPOM_SLOT_GEOMETRY] = 2;
    prim_in->stage_values[CPOM_SLOT_FRAGMENT] = 5;
    named_in->stage_values[CPOM_SLOT_FRAGMENT] = 6;
    loc_in->stage_values[CPOM_SLOT_FRAGMENT] = 7;
    lonely->stage_values[CPOM_SLOT_FRAGMENT] = 8;
    // Its name is never set, so it can match no input by name, and the list must show the text
    // "NULL" for it instead of a null pointer.
    cpom_symbol *nameless = Basic(CPOM_KIND_FLOAT, 4);
    nameless->stage_values[CPOM_SLOT_GEOMETRY] = 3;
    cpom_symbol *outputs[] = {prim_out, named_out, loc_out, nameless};
    cpom_symbol *inputs[] = {prim_in, named_in, loc_in, lonely};
    cpom_varying_list list;
    ASSERT_EQ(cpom_varying_list_build(ctx, &list, CPOM_SLOT_GEOMETRY, CPOM_SLOT_FRAGMENT, outputs, 4, inputs, 4, 1, 2),
              0u);
    // Three matched pairs, one output without a reader and one input without a writer. Entries
    // follow the order of the outputs, and the unmatched input comes last.
    ASSERT_EQ(list.count, 5u);
    EXPECT_EQ(list.entries[0].consumer_location, 5) << "gl_PrimitiveID 59 meets 33";
    EXPECT_STREQ(list.entries[0].consumer_name, "gl_PrimitiveIDIn");
    EXPECT_EQ(list.entries[1].consumer_location, 6) << "by name";
    EXPECT_EQ(list.entries[2].consumer_location, 7) << "by explicit location";
    EXPECT_EQ(list.entries[3].consumer_location, -1);
    EXPECT_STREQ(list.entries[3].producer_name, "NULL");
    EXPECT_EQ(list.entries[4].producer_location, -1);
    EXPECT_STREQ(list.entries[4].producer_name, "");
    cpom_varying_list_free(&list);
    EXPECT_EQ(list.entries, nullptr);
}

TEST(CpomAttributeFormat, Codes)
{
    // A format of 0 means that none exists: five components are too many for a vector, and code 3
    // would be an 8-byte integer.
    struct {
        uint32_t kind, n, code, format;
    } cases[] = {
        {CPOM_KIND_FLOAT, 4, 2, 0xBF000}, {CPOM_KIND_INT, 3, 1, 0xD4000},  {CPOM_KIND_UINT, 1, 0, 0x83000},
        {CPOM_KIND_INT, 5, 2, 0},         {CPOM_KIND_BOOL, 2, 2, 0x8D000}, {CPOM_KIND_FLOAT, 1, 0, 0xC7000},
        {CPOM_KIND_INT, 1, 3, 0},
    };
    for (const auto &c : cases) {
        cpom_symbol s{};
        s.kind = c.kind;
        s.b = static_cast<int32_t>(c.n);
        s.a.scalar_size = c.code;
        EXPECT_EQ(cpom_attribute_format_of(&s), c.format) << c.kind << " " << c.n << " " << c.code;
    }
    // A matrix is described one column at a time, so three rows give 0xB7000, one component short
    // of the 0xBF000 of a 32-bit vec4.
    cpom_symbol m{};
    m.kind = CPOM_KIND_MATRIX;
    m.c.rows = 3;
    m.e = 2;
    EXPECT_EQ(cpom_attribute_format_matrix_column(&m), 0xB7000u);
    // Zero components have no format either.
    EXPECT_EQ(cpom_attribute_format_float(0, 2), 0u);
}

} // namespace
