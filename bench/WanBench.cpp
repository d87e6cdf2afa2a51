// The clerk's and the batch's actions over a slow link: a demo on a private Firebird server,
// every database reached through our latency proxy, each action run as a user runs it. Prints
// per action the round trips and connections the proxy counted, the time without delay and with
// the delay each way (15 ms: a 30 ms round trip), and the ratio to the action's target.
//
//   bench_wan (--server | --server-location HOST/PORT) [--delay MS] [--products N]
//             [--actions a,b,...] [--chain-lines N] [--chain-stores N] [--undo-lines N]
//             [--batch-lines N]
//
// The round-trip counts do not depend on the machine; the times do. Exit status 0 when every
// action met its target, 1 when one did not, 2 for bad arguments.
#include "BenchSupport.h"
#include "support/WanActions.h"

#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <string>

using namespace tarvelo;

namespace {

struct Row {
    test::WanCount fast, slow;
    std::string error;
};

std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, v == static_cast<long long>(v) ? "%.0f" : "%.2f", v);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int delay = 15, products = 600, chainLines = 40, chainStores = 3, undoLines = 200, batchLines = 200;
    QStringList only;
    const bench::ServerOptions server = bench::takeOptions(argc, argv, [&](int& i, int n, char** v) {
        const std::string a = v[i];
        auto value = [&](int& out) {
            if (i + 1 >= n) return false;
            out = std::atoi(v[++i]);
            return true;
        };
        if (a == "--delay") return value(delay);
        if (a == "--products") return value(products);
        if (a == "--chain-lines") return value(chainLines);
        if (a == "--chain-stores") return value(chainStores);
        if (a == "--batch-lines") return value(batchLines);
        if (a == "--undo-lines") return value(undoLines);
        if (a == "--actions" && i + 1 < n) {
            only = QString(v[++i]).split(',', Qt::SkipEmptyParts);
            return true;
        }
        return false;
    });
    if (argc > 1 || (!server.start && server.location.isEmpty()) || delay < 0 || products < 100) {
        std::fprintf(stderr, "usage: bench_wan (--server | --server-location HOST/PORT) [--delay MS] [--products N] "
                             "[--actions a,b,...] [--chain-lines N] [--chain-stores N] [--undo-lines N] "
                             "[--batch-lines N]\n");
        return 2;
    }
    std::unique_ptr<bench::PrivateServer> own;
    test::WanDemo::Options o;
    if (server.start) {
        own = std::make_unique<bench::PrivateServer>();
        o.server = own->location();
        o.user = "SYSDBA";
        o.password = own->password();
    } else {
        o.server = server.location;
        o.user = qEnvironmentVariableIsEmpty("ISC_USER") ? "SYSDBA" : qEnvironmentVariable("ISC_USER");
        o.password = qEnvironmentVariable("ISC_PASSWORD");
    }
    o.products = products;
    o.batchProgram = TARVELO_BATCH_PATH;
    o.chainLines = chainLines;
    o.chainStores = chainStores;
    o.batchLines = batchLines;
    o.undoLines = undoLines;
    o.progress = [](const std::string& s) {
        std::printf("%s\n", s.c_str());
        std::fflush(stdout);
    };
    std::vector<test::WanAction> actions;
    for (const test::WanAction& a : test::wanActions())
        if (only.isEmpty() || only.contains(QString::fromStdString(a.key))) actions.push_back(a);

    std::map<std::string, Row> rows;
    try {
        test::WanDemo demo(o);
        for (int pass = 0; pass < 2; ++pass) {
            demo.proxy().setDelay(pass == 0 ? 0 : delay);
            std::printf("%s, %d ms each way ...\n", pass == 0 ? "without delay" : "with the delay", pass ? delay : 0);
            std::fflush(stdout);
            for (const test::WanAction& a : actions) {
                Row& r = rows[a.key];
                if (!r.error.empty()) continue;
                try {
                    (pass == 0 ? r.fast : r.slow) = demo.run(a.key);
                } catch (const std::exception& e) { r.error = e.what(); }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_wan: %s\n", e.what());
        return 1;
    }

    std::printf("\nRound trips through the proxy (a round trip: the client speaks again after the server spoke), a "
                "demo of %d products a store on %s; times without delay and at %d ms each way\n",
                products, qPrintable(o.server), delay);
    std::printf("%-44s %6s %12s %6s %10s %10s %10s %14s\n", "action", "per", "round trips", "conn", "ms at 0",
                ("ms at " + std::to_string(delay)).c_str(), "target", "ratio");
    bool missed = false;
    for (const test::WanAction& a : actions) {
        const Row& r = rows[a.key];
        if (!r.error.empty()) {
            std::printf("%-44s FAILED: %s\n", a.name.c_str(), r.error.c_str());
            missed = true;
            continue;
        }
        std::string target = "-", ratio = "-";
        if (a.targetMs) {
            target = number(*a.targetMs) + " ms";
            const double q = r.slow.ms / *a.targetMs;
            ratio = number(q) + (q <= 1 ? " met" : " MISSED");
            missed = missed || q > 1;
        } else if (a.target) {
            target = number(*a.target);
            const bool met = r.fast.roundTrips <= *a.target + 1e-9;
            ratio = (*a.target > 0 ? number(r.fast.roundTrips / *a.target) : std::string("-")) +
                    (met ? " met" : " MISSED");
            missed = missed || !met;
        }
        std::printf("%-44s %6s %12s %6s %10.1f %10.1f %10s %14s\n", a.name.c_str(),
                    a.unit.empty() ? "action" : a.unit.c_str(), number(r.fast.roundTrips).c_str(),
                    number(r.fast.connections).c_str(), r.fast.ms, r.slow.ms, target.c_str(), ratio.c_str());
        if (r.slow.roundTrips != r.fast.roundTrips)
            std::printf("%-44s (with the delay the proxy counted %s round trips)\n", "",
                        number(r.slow.roundTrips).c_str());
    }
    std::printf("(targets in round trips, or in ms at %d ms each way)\n", delay);
    return missed ? 1 : 0;
}
