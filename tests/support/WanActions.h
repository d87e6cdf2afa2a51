#pragma once
// The clerk's and the batch's actions on a demo on a database server, reached through a latency
// proxy: each action is run as a user runs it and measured by the proxy (round trips and
// connections) and by the clock. The round-trip test and bench_wan run the same actions.
#include "support/LatencyProxy.h"

#include "record/Dialogs.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace tarvelo::test {

// What one action cost.
struct WanCount {
    double roundTrips = 0; // per action (per line or row for the batch's per-line actions)
    double connections = 0;
    double ms = 0;
    // Adds one of n measures of the same action, for their average.
    void add(const WanCount& c, int n) {
        roundTrips += c.roundTrips / n;
        connections += c.connections / n;
        ms += c.ms / n;
    }
    // What each of the n lines more than `shorter` had cost.
    WanCount per(const WanCount& shorter, int n) const {
        return {(roundTrips - shorter.roundTrips) / n, (connections - shorter.connections) / n, (ms - shorter.ms) / n};
    }
};

// An action of the table, with its target: in round trips, or a time at 15 ms each way.
struct WanAction {
    std::string key;  // short name, for the test's parameter and the bench's options
    std::string name; // as the table names it
    std::string unit; // "" for a whole action, "line" or "row" for a per-line cost
    std::optional<double> target;
    std::optional<double> targetMs;
};

// The actions, in the order of the table.
const std::vector<WanAction>& wanActions();

// A demo (thirteen stores and the support database) made through `server` ("HOST/PORT") in a
// folder of its own, whose dbconfig.ini points every database through a latency proxy in front
// of that server, and the actions run on it.
class WanDemo {
public:
    struct Options {
        QString server;   // "127.0.0.1/3050"
        QString user;     // a user the server knows; given every permission of the demo's user
        QString password; // of that user
        int products = 300;
        QString batchProgram; // tarvelo-batch, for the chain (no chain without it)
        int chainLines = 10;  // lines per store of the chain
        int chainStores = 3;  // stores of the chain: KORVANE, VELDRA, ZAMBRELO, then the others
        int undoLines = 200;  // lines of the run that is undone
        int batchLines = 200; // lines of the runs whose cost per line is measured
        std::function<void(const std::string&)> progress;
    };
    explicit WanDemo(Options o); // throws std::runtime_error
    ~WanDemo();

    LatencyProxy& proxy() { return *proxy_; }
    // Runs the action `key` with the proxy's current delay. Throws std::runtime_error when the
    // action did not do what a user expects (a dialog that should not show, a line not written).
    WanCount run(const std::string& key);

private:
    struct Screen;
    WanCount measure(const std::function<void()>& action, double per = 1);
    std::unique_ptr<Screen> openScreen();
    WanCount startAndChoose();
    WanCount load();
    WanCount priceAndSave();
    WanCount backToStore();
    WanCount footer();
    WanCount footerGeral();
    WanCount batchPerLine(bool naoCalcular);
    WanCount importPerRow();
    WanCount undo();
    WanCount chain();
    WanCount batchRun(int lines); // a whole run of a list, import and lines
    // Runs tarvelo-batch's run in this process with `extra` on a workbook of `lines` lines of
    // the store, returning what it printed; throws when it did not end with status 0.
    std::string batch(const QString& store, int lines, const QStringList& extra);
    QString workbook(const std::vector<QString>& stores, int lines);
    QString location(const QString& file) const; // through the proxy
    // The first `count` normal families of a store, with their cash price.
    std::vector<std::pair<long long, double>> families(const QString& store, int count);

    Options o_;
    QTemporaryDir dir_;
    QString home_, lists_;
    std::unique_ptr<LatencyProxy> proxy_;
    std::unique_ptr<Screen> screen_; // the clerk's screen, kept between the clerk's actions
    int serial_ = 0;
};

} // namespace tarvelo::test
