// A process saving the workspace in a loop is killed (SIGKILL) at random moments,
// again and again; after every kill the store must open, its document must parse,
// and it must be one that was saved: the last one acknowledged, or the one in flight.
#include <QTemporaryDir>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "core/replay/replay_engine.h"
#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

namespace {

using namespace kvale;

constexpr int kills = 36;

Trade tradeNumber(std::int64_t n) {
    Trade t;
    t.id = "t_" + std::to_string(n);
    t.entryTime = 1700000000 + n;
    t.entryPrice = 2000 + static_cast<double>(n) / 100;
    t.qty = 1;
    // As the engine stamps a new trade: the instrument shown and its placement.
    t.instrument = "XAUUSD";
    t.placedTime = t.entryTime;
    return t;
}

// The child: the program's own store and engine, one trade added per save, each
// acknowledged on `ack` (the count of trades stored) once the save returned.
[[noreturn]] void saveForever(const std::string& dir, int ack) {
    ProfileStore store(dir);
    ReplayEngine engine(&store);
    std::int64_t n = static_cast<std::int64_t>(engine.trades()->size());
    for (;;) {
        // Keep the document from growing without end: past 400 trades start over.
        if (n >= 400) {
            engine.setTrades(emptyTradeList());
            n = 0;
        }
        engine.addTrade(tradeNumber(n));
        ++n;
        const std::int64_t stored = store.status().problem.empty() ? n : -1;
        if (write(ack, &stored, sizeof stored) != sizeof stored) {
            _exit(3);
        }
    }
}

}  // namespace

int main() {
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string dir = root.filePath(QStringLiteral("profile")).toStdString();
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> delayMs(5, 120);
    std::int64_t acknowledged = -1;
    int failures = 0;
    for (int round = 0; round < kills; ++round) {
        int fds[2];
        if (pipe(fds) != 0) {
            return 1;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            saveForever(dir, fds[1]);
        }
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::int64_t value = 0;
        std::int64_t last = acknowledged;
        std::int64_t acks = 0;
        while (read(fds[0], &value, sizeof value) == sizeof value) {
            if (value < 0) {
                std::fprintf(stderr, "round %d: a save failed while running\n", round);
                ++failures;
            }
            last = value;
            ++acks;
        }
        close(fds[0]);

        // After the kill: the program's start on this folder finds a whole document.
        ProfileStore store(dir);
        const StoreStatus status0 = store.status();
        const auto text = store.get(workspaceKey);
        const auto doc = text ? parseWorkspace(*text) : std::nullopt;
        if (!status0.notice.empty() || !status0.problem.empty() || store.readOnlyInstance()) {
            std::fprintf(stderr, "round %d: the store did not open cleanly: %s%s\n", round,
                         status0.notice.c_str(), status0.problem.c_str());
            ++failures;
            continue;
        }
        if (!doc || doc->lossy || !doc->trades) {
            if (acks > 0 || acknowledged >= 0) {
                std::fprintf(stderr, "round %d: the stored document does not parse\n", round);
                ++failures;
            }
            continue;
        }
        // The document is the last acknowledged save, or the one after it that was
        // committed but not yet acknowledged when the kill came. Past 400 the child
        // saves the emptied list before it adds trade 1, so after 400 that one is 0 or 1.
        const auto count = static_cast<std::int64_t>(doc->trades->size());
        bool consistent = true;
        for (std::int64_t i = 0; i < count; ++i) {
            consistent =
                consistent && (*doc->trades)[static_cast<std::size_t>(i)] == tradeNumber(i);
        }
        const bool expected =
            last < 0 || count == last || count == last + 1 || (last == 400 && count <= 1);
        if (!consistent || !expected) {
            std::fprintf(stderr, "round %d: stored %lld trades, last acknowledged %lld\n", round,
                         static_cast<long long>(count), static_cast<long long>(last));
            ++failures;
        }
        acknowledged = count;
    }
    if (failures == 0) {
        std::printf("%d kills, every start found a saved document\n", kills);
    }
    return failures == 0 ? 0 : 1;
}
