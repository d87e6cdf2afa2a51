#pragma once
#include "batch/BatchList.h"
#include "data/Database.h"
#include "record/Dialogs.h"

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

// Takes the families of the listed products out of the promotion table of `item`, after the
// question; `loja` is the store named in it. One delete per line, the code bound as an integer.
void TirarTabela(Dialogs& dialogs, QueryPair& qry, const BatchList& lista, const ItemTirarTabela& item,
                 const std::string& loja);

} // namespace tarvelo
