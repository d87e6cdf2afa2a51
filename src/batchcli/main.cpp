/*
 * Starts tarvelo-batch: sets up the stop signals, reads the options and hands them to the folder
 * run, the chain or the single run. The chosen run's status becomes the exit status, unless a stop
 * ends the program first; options that cannot be read give 2.
 */
#include "batchcli/Argumentos.h"
#include "batchcli/Cadeia.h"
#include "batchcli/Lote.h"
#include "batchcli/Pasta.h"
#include "data/StopSignals.h"
#include "Version.h"

#include <QCoreApplication>

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    tarvelo::installStopSignals();
    // A stop prints the lines as they stand and a summary that says so before the program ends.
    tarvelo::letMainThreadFinishOnStop(std::chrono::seconds(5));
    // Answered before Qt and the option parser start, so it works in any position and beside
    // options the parser would refuse.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "tarvelo-batch " TARVELO_VERSION "\n";
            return 0;
        }
    QCoreApplication app(argc, argv);
    const tarvelo::LeituraArgumentos r = tarvelo::leArgumentosLote(app.arguments().mid(1));
    if (!r.args) {
        std::cerr << "tarvelo-batch: " << r.erro << "\n" << tarvelo::kUsoLote;
        return 2;
    }
    if (r.args->help) {
        std::cout << tarvelo::kAjudaLote;
        return 0;
    }
    // Needs the QCoreApplication above to exist.
    const QString programa = QCoreApplication::applicationFilePath();
    // A folder takes precedence over chain when both are given.
    const int status = !r.args->folder.isEmpty() ? tarvelo::rodaPasta(*r.args, programa, std::cout, std::cerr)
                       : r.args->chain           ? tarvelo::rodaCadeia(*r.args, programa, std::cout, std::cerr)
                                                 : tarvelo::rodaLote(*r.args, std::cout, std::cerr);
    tarvelo::endIfStopped();
    return status;
}
