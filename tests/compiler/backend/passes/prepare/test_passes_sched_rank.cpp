// The ranking of scheduling units: predecessor closure sizes with their
// cache, and the comparison by a precomputed order.

#include "compiler/backend/passes/prepare/vexa_passes_sched_rank.h"

#include <llvm/CodeGen/ScheduleDAG.h>

#include <gtest/gtest.h>

#include <vector>

using namespace llvm;

namespace {

// U4 after U2 and U3, both after U1, over edges of every kind.
struct Diamond {
    std::vector<SUnit> U = std::vector<SUnit>(6);

    Diamond()
    {
        U[2].addPred(SDep(&U[1], SDep::Data, 1));
        U[3].addPred(SDep(&U[1], SDep::Anti, 1));
        U[4].addPred(SDep(&U[2], SDep::Output, 2));
        U[4].addPred(SDep(&U[3], SDep::Artificial));
    }
};

TEST(PassesSchedRank, ClosureSizes)
{
    Diamond D;
    vexa::VexaSchedClosureCache Cache;
    EXPECT_EQ(vexa::vexa_sched_pred_closure_size(Cache, &D.U[1]), 1u);
    EXPECT_EQ(vexa::vexa_sched_pred_closure_size(Cache, &D.U[2]), 2u);
    EXPECT_EQ(vexa::vexa_sched_pred_closure_size(Cache, &D.U[4]), 4u);
    EXPECT_EQ(Cache.size(), 3u);
    EXPECT_EQ(Cache.lookup(&D.U[4]), 4u);
}

// The second query answers from the cache: an edge added in between is not
// seen, while a new cache sees it.
TEST(PassesSchedRank, TheSecondQueryDoesNotWalkAgain)
{
    Diamond D;
    vexa::VexaSchedClosureCache Cache;
    ASSERT_EQ(vexa::vexa_sched_pred_closure_size(Cache, &D.U[4]), 4u);
    D.U[4].addPred(SDep(&D.U[5], SDep::Barrier));
    EXPECT_EQ(vexa::vexa_sched_pred_closure_size(Cache, &D.U[4]), 4u);
    vexa::VexaSchedClosureCache Fresh;
    EXPECT_EQ(vexa::vexa_sched_pred_closure_size(Fresh, &D.U[4]), 5u);
}

TEST(PassesSchedRank, TheCountSkipsWhatIsAlreadyVisited)
{
    Diamond D;
    vexa::VexaSchedVisitedSet Visited;
    Visited.insert(&D.U[2]);
    EXPECT_EQ(vexa::vexa_sched_count_pred_closure(&D.U[4], Visited), 3u);
    EXPECT_EQ(Visited.size(), 4u);
    EXPECT_EQ(vexa::vexa_sched_count_pred_closure(&D.U[4], Visited), 0u);
    EXPECT_EQ(vexa::vexa_sched_count_pred_closure(&D.U[1], Visited), 0u);
}

// A region can chain thousands of units; each is counted once.
TEST(PassesSchedRank, ALongChainIsCountedWhole)
{
    const size_t Length = 50000;
    std::vector<SUnit> U(Length);
    for (size_t I = 1; I < Length; ++I) {
        U[I].addPred(SDep(&U[I - 1], SDep::Data, 1));
        if (I >= 2)
            U[I].addPred(SDep(&U[I - 2], SDep::Artificial));
    }
    vexa::VexaSchedClosureCache Cache;
    EXPECT_EQ(vexa::vexa_sched_pred_closure_size(Cache, &U[Length - 1]), Length);
}

struct OrderCase {
    const char *Name;
    int A; // place in the order, 0 for none
    int B;
    uint32_t Expected;
};

class PassesSchedOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PassesSchedOrder, ComparesByPlace)
{
    SUnit A;
    SUnit B;
    SUnit Other;
    vexa::VexaSchedOrderMap Order;
    Order[&Other] = 7;
    if (GetParam().A != 0)
        Order[&A] = static_cast<uint32_t>(GetParam().A);
    if (GetParam().B != 0)
        Order[&B] = static_cast<uint32_t>(GetParam().B);
    EXPECT_EQ(vexa::vexa_sched_compare_by_order(Order, &A, &B), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PassesSchedOrder,
                         ::testing::Values(OrderCase{"NeitherPlaced", 0, 0, 0}, OrderCase{"OnlyAPlaced", 3, 0, 1},
                                           OrderCase{"OnlyBPlaced", 0, 3, 2}, OrderCase{"AEarlier", 2, 5, 1},
                                           OrderCase{"BEarlier", 5, 2, 2}, OrderCase{"SamePlace", 4, 4, 0}),
                         [](const ::testing::TestParamInfo<OrderCase> &Info) { return std::string(Info.param.Name); });

TEST(PassesSchedRank, AnEmptyOrderDecidesNothing)
{
    SUnit A;
    SUnit B;
    const vexa::VexaSchedOrderMap Order;
    EXPECT_EQ(vexa::vexa_sched_compare_by_order(Order, &A, &B), 0u);
    EXPECT_EQ(vexa::vexa_sched_compare_by_order(Order, &A, &A), 0u);
}

} // namespace
