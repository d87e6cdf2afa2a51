#include "batchcli/Argumentos.h"
#include "batchcli/Lote.h"
#include "data/StopSignals.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    tarvelo::installStopSignals();
    QCoreApplication app(argc, argv);
    const tarvelo::LeituraArgumentos r = tarvelo::leArgumentosLote(app.arguments().mid(1));
    if (!r.args) {
        std::cerr << "tarvelo-batch: " << r.erro << "\n" << tarvelo::kUsoLote;
        return 2;
    }
    return tarvelo::rodaLote(*r.args, std::cout, std::cerr);
}
