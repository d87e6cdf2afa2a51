#include "sim/Sim.h"
#include "data/StopSignals.h"

#include <QCoreApplication>

#include <iostream>

using tarvelo::Simulator;

static int usage() {
    std::cerr
        << "usage: tarvelo-sim --no-db [--lists DIR]\n"
           "       tarvelo-sim --home DIR --db LOCATION --user NAME [--lists DIR]   (password in TARVELO_PASSWORD)\n"
           "Reads one JSON command a line from standard input.\n";
    return 2;
}

int main(int argc, char** argv) {
    tarvelo::installStopSignals();
    QCoreApplication app(argc, argv);
    Simulator::Options o;
    bool haveDb = false;
    QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::cerr << "tarvelo-sim: " << a.toStdString() << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--no-db") o.noDb = true;
        else if (a == "--home") o.home = value();
        else if (a == "--db") {
            o.database = value();
            haveDb = true;
        } else if (a == "--user") o.user = value();
        else if (a == "--lists") o.lists = value();
        else if (a == "--password") {
            std::cerr << "tarvelo-sim: the password is never taken from the command line; set TARVELO_PASSWORD\n";
            return 2;
        } else return usage();
    }
    if (!o.noDb && !haveDb) return usage();
    o.password = qEnvironmentVariable("TARVELO_PASSWORD");
    Simulator sim(o, std::cout);
    if (!sim.start()) return 1;
    return sim.runAll(std::cin, std::cerr);
}
