// Destroying long chains and trees of nodes from their first node.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/kit_host.h"

namespace {

// A host that destroys what it is handed, without keeping account: the nodes are made here, not by the host.
class QuietHost : public vornix::host::Host {
public:
    void zebDeleteObject(ZEB_Object *object) override { delete object; }
};

void ListChain(benchmark::State &state) {
    QuietHost host;
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ZEB_ListNode *> nodes(n);
        for (std::size_t i = 0; i < n; ++i) {
            nodes[i] = new ZEB_ListNode;
            if (i != 0) nodes[i - 1]->next = nodes[i];
        }
        state.ResumeTiming();
        delete nodes[0];
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ListChain)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// shape 0: one link per node (first links); 1: a spine through second links with a
// leaf on every first link, where each node's subtrees must be joined.
void TreeChain(benchmark::State &state) {
    QuietHost host;
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool comb = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ZEB_TreeNode *> nodes(n);
        for (auto &node : nodes) node = new ZEB_TreeNode;
        if (comb) {
            for (std::size_t i = 0; i + 2 < n; i += 2) {
                nodes[i]->first_link = nodes[i + 1];
                nodes[i]->second_link = nodes[i + 2];
            }
        } else {
            for (std::size_t i = 0; i + 1 < n; ++i) nodes[i]->first_link = nodes[i + 1];
        }
        state.ResumeTiming();
        delete nodes[0];
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TreeChain)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
