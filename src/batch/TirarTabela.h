#pragma once
#include "batch/BatchList.h"
#include "data/Database.h"
#include "record/Dialogs.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

namespace tarvelo {

// An item of the "Tirar Tabela" pop-up menu: the promotion range whose rows it deletes.
struct ItemTirarTabela {
    const char* nome;    // the menu item's control name
    std::string caption; // also the table's name in the messages
    QString filtro;      // the line added to the delete
};
// The six items in menu order: "TODAS", then the 50 000 … 90 000 ranges.
const std::vector<ItemTirarTabela>& itensTirarTabela();

// Where "Tirar Tabela" keeps its journal, as a run does: the folder, who and when.
struct DiarioTirarTabela {
    QString pasta; // the list folder's journal/
    std::string usuario;
    QDateTime inicio;
    int lockTimeoutSeconds = 5;
};

// Takes the families of the listed products out of the promotion table of `item`, after the
// question; `loja` is the store named in it. Each line in its own transaction: the rows it
// deletes (the code bound as an integer) are read first and kept in the journal before its
// commit, so that "Desfazer lote…" puts them back. No journal, no removal.
void TirarTabela(Dialogs& dialogs, QueryPair& qry, const BatchList& lista, const ItemTirarTabela& item,
                 const std::string& loja, const DiarioTirarTabela& diario);

} // namespace tarvelo
