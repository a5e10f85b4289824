// The time one write of an account that keeps a lot (here 128 MiB of tracks documents)
// holds the store: the quota is checked against a counter kept with the account, so the
// write costs what a write of an empty account costs, whatever the account holds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "service/Storage.h"
#include "testing/TempDir.h"

namespace {

using namespace service;

struct Account {
    explicit Account(int megabytes) : store(folder.Path() / "service.db", Quota()) {
        NewAccount a;
        a.userName = "full";
        a.passwordHash = "x";
        if (!store.CreateAccount(a)) std::abort();
        id = store.FindAccount("full")->id;
        const std::string big(1u << 20, 'x');
        for (int i = 0; i < megabytes; ++i) store.ApplyTracksDocument(id, "GetLibraryItemStatus", big, "", {});
    }
    static StorageQuota Quota() {
        StorageQuota q;
        q.maxBytes = 1ll << 30;
        q.maxDocuments = 1'000'000;
        return q;
    }
    testing_support::TempDir folder;  // removed after the store has closed
    Storage store;
    int64_t id = 0;
};

void BM_WriteOfAnAccountHolding(benchmark::State& state) {
    Account account(static_cast<int>(state.range(0)));
    const std::string small = "<didi_tracks/>";
    for (auto _ : state) account.store.ApplyTracksDocument(account.id, "GetLibraryItemStatus", small, small, {});
}
BENCHMARK(BM_WriteOfAnAccountHolding)->Arg(0)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
