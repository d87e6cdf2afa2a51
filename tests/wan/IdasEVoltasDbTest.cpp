// The round trips of every action of the clerk and of the batch, counted by a latency proxy in
// front of the test server: an action whose count grows past its ceiling fails. Round trips, not
// times, so the test does not depend on the machine's load. Embedded, there is no network and
// nothing to count: the tests skip.
#include "support/TestDb.h"
#include "support/WanActions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The most round trips each action may take: its target where the program meets it, otherwise
// the count measured when this test was written, so that no action gets slower unnoticed. The
// batch's counts vary a little from run to run (the client asks for the next rows of a long read
// while the server is still sending): their ceilings leave a few percent.
const std::map<std::string, double>& ceilings() {
    static const std::map<std::string, double> c = {
        {"start", 20},   {"load", 10},         {"save", 8},           {"back", 3},
        {"footer", 9},   {"footer-geral", 33}, {"batch-price", 2},    {"batch-nocalc", 0.5},
        {"import", 0.1}, {"undo", 106},
    };
    return c;
}

class IdasEVoltas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testServer().isEmpty()) return;
        WanDemo::Options o;
        o.server = testServer();
        o.user = testUser();
        o.password = testPassword();
        o.products = 120;
        o.undoLines = 40;
        o.batchLines = 40;
        demo_ = std::make_unique<WanDemo>(o);
    }
    static void TearDownTestSuite() { demo_.reset(); }
    void SetUp() override {
        if (testServer().isEmpty()) GTEST_SKIP() << "round trips are counted against a server only";
    }
    void expectWithin(const std::string& key) {
        const WanCount c = demo_->run(key);
        const double limite = ceilings().at(key);
        EXPECT_LE(c.roundTrips, limite) << key << ": " << c.roundTrips << " round trips, " << c.connections
                                        << " connections";
        std::printf("%-14s %8.2f round trips %6.2f connections (at most %g)\n", key.c_str(), c.roundTrips,
                    c.connections, limite);
    }
    static std::unique_ptr<WanDemo> demo_;
};
std::unique_ptr<WanDemo> IdasEVoltas::demo_;

// The clerk's actions, in the order a clerk takes them: the screen started first.
TEST_F(IdasEVoltas, TheClerksActionsStayWithinTheirRoundTrips) {
    for (const char* key : {"start", "load", "save", "back", "footer", "footer-geral"}) expectWithin(key);
}

TEST_F(IdasEVoltas, TheBatchsActionsStayWithinTheirRoundTrips) {
    for (const char* key : {"batch-price", "batch-nocalc", "import", "undo"}) expectWithin(key);
}

} // namespace
