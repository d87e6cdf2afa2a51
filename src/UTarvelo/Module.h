#pragma once
#include "UTarvelo/Partes.h"
#include "data/Stores.h"

#include <QString>

#include <functional>

namespace tarvelo {

class TFormPrincipal;

// Values that live for the life of the library and are shared by every main screen.
struct Module {
    bool LoteEmExecucao = false; // a batch run is going on
    bool GravacaoLote = false;   // the save was started by the batch
    QString ArquivoLote;         // the spreadsheet the batch list came from, logged with a batch save
    StoreLocations locations;    // database locations, as last read
    bool CalculaPrecos = false;  // the batch list carries prices to calculate
    bool ExecutarLote = false;   // the list screen was left with "Executar"
    QString UltimaPlanilha;      // the last spreadsheet imported, preselected by the next import
    // What "Automático" does: registered by the batch library, which the screen does not know.
    std::function<void(TFormPrincipal&)> acaoLote;
    // The parts every main screen builds: installed by promotions/ and saving/.
    std::function<std::unique_ptr<PartePromocoes>(TFormPrincipal&)> criaPromocoes;
    std::function<std::unique_ptr<ParteGravacao>(TFormPrincipal&)> criaGravacao;
};

Module& module();

// Where the plug-in keeps its files.
struct Folders {
    QString host;      // dbconfig.ini, config_columns.ini and ZEBError.log
    QString listFiles; // the batch list files
};

} // namespace tarvelo
