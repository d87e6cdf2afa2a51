/*
 * Runs the simulator from the command line. The arguments fill a Simulator::Options, the password
 * is added from the environment, and the simulator then reads its commands from standard input and
 * answers on standard output. Messages about bad arguments go to standard error, which keeps the
 * answer stream pure JSON.
 */
#include "sim/Sim.h"
#include "Version.h"
#include "data/HelpVersion.h"
#include "data/StopSignals.h"

#include <QCoreApplication>

#include <cstring>
#include <iostream>

using tarvelo::Simulator;

static int usage() {
    std::cerr
        << "usage: tarvelo-sim --no-db [--lists DIR]\n"
           "       tarvelo-sim --home DIR --db LOCATION --user NAME [--lists DIR]   (password in TARVELO_PASSWORD)\n"
           "Reads one JSON command a line from standard input.\n";
    return 2;
}

static const char* const kAjuda =
    "tarvelo-sim: repete os passos de um usuário na tela sem janela, um comando JSON por linha da\n"
    "entrada padrão; cada resposta é uma linha JSON na saída padrão.\n"
    "\n"
    "uso: tarvelo-sim --no-db [--lists PASTA]\n"
    "     tarvelo-sim --home PASTA --db LOCAL --user NOME [--lists PASTA]\n"
    "     tarvelo-sim --help | --version\n"
    "\n"
    "A senha vem da variável de ambiente TARVELO_PASSWORD; nunca é um argumento.\n"
    "Saída: 0 quando todas as linhas foram executadas, 1 quando a tela não abre, 2 para argumentos\n"
    "inválidos ou uma linha que falha (o erro diz qual).\n";

int main(int argc, char** argv) {
    tarvelo::installStopSignals();
    // A help or version request ends here, before the other arguments are checked.
    if (tarvelo::printedHelpOrVersion(argc, argv, kAjuda, "tarvelo-sim")) return 0;
    QCoreApplication app(argc, argv);
    Simulator::Options o;
    bool haveDb = false;
    QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves i past the value so that the loop does not read it as an option. The next argument
        // is taken whatever it looks like.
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
    // Tests that --db was given, not that its value holds text.
    if (!o.noDb && !haveDb) return usage();
    o.password = qEnvironmentVariable("TARVELO_PASSWORD");
    Simulator sim(o, std::cout);
    // The commands run only once start has succeeded; runAll's result becomes the exit code.
    if (!sim.start()) return 1;
    return sim.runAll(std::cin, std::cerr);
}
