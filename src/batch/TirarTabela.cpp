/*
 * Deletes rows of the promotion table TABELA for a list of products, narrowed by the menu item the
 * user picked. Each item carries a ready SQL line, from a list built once on first use, and the
 * delete appends that line to its WHERE. A refused question ends the run with nothing deleted, and
 * an exception ends it at the line that raised it.
 */
#include "batch/TirarTabela.h"

#include "record/CodeRanges.h"

namespace tarvelo {

const std::vector<ItemTirarTabela>& itensTirarTabela() {
    static const std::vector<ItemTirarTabela> itens = [] {
        auto faixa = [](const char* nome, PriceTable t) {
            const PriceTableInfo& i = priceTableInfo(t);
            return ItemTirarTabela{nome, i.messageLabel,
                                   QString("AND CODIGO BETWEEN %1 AND %2").arg(i.first).arg(i.last)};
        };
        // The TODAS filter spares rows whose CODIGO equals their CODREF; the others cover one
        // price table's codes, first and last included.
        return std::vector<ItemTirarTabela>{{"ODAS1", "TODAS", "AND CODIGO <> CODREF"},
                                            faixa("N500001", PriceTable::T50),
                                            faixa("N600001", PriceTable::T60),
                                            faixa("N700001", PriceTable::T70),
                                            faixa("N801", PriceTable::T80),
                                            faixa("N900001", PriceTable::T90)};
    }();
    return itens;
}

void TirarTabela(Dialogs& dialogs, QueryPair& qry, const BatchList& lista, const ItemTirarTabela& item,
                 const std::string& loja) {
    const std::string& t = item.caption;
    if (!dialogs.confirm("Deseja remover estes produtos da tabela " + t + " na empresa " + loja + "?")) return;
    int count = 0;
    long long apagados = 0; // rows of the table, which the count of lines does not say
    try {
        for (const BatchLine& l : lista.lines()) {
            apagados += qry.exec("DELETE FROM TABELA WHERE CODREF = :codigo\n" + item.filtro,
                                 {{":codigo", l.integer("Codigo")}});
            // Counts lines, even those whose delete matched no row: three such lines report 3
            // products and 0 registros.
            ++count;
        }
    } catch (const std::exception&) {
        dialogs.message("Ocorreu algum erro ao tenter remover os produtos da tabela " + t);
        return;
    }
    if (count > 0)
        dialogs.message(std::to_string(count) + " produtos foram removidos da tabela " + t + " (" +
                        std::to_string(apagados) + (apagados == 1 ? " registro excluído)" : " registros excluídos)"));
    else dialogs.message("Nenhum produto para ser removido da tabela " + t);
}

} // namespace tarvelo
