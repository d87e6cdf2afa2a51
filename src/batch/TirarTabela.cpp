/*
 * Deletes from TABELA the rows tied to the products of a list, either in one code range or
 * wherever CODIGO differs from CODREF, and journals what it deleted. Each menu item carries a
 * ready SQL condition that TirarTabela appends to its query. The journal is opened before the
 * first line is handled; each line with rows is then read, deleted, journaled and committed in
 * that order. A failure ends the loop, but lines already committed stay deleted.
 */
#include "batch/TirarTabela.h"

#include "journal/Diario.h"
#include "record/CodeRanges.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace tarvelo {

const std::vector<ItemTirarTabela>& itensTirarTabela() {
    static const std::vector<ItemTirarTabela> itens = [] {
        auto faixa = [](const char* nome, PriceTable t) {
            const PriceTableInfo& i = priceTableInfo(t);
            // Starts with AND because it is appended to a WHERE that already tests CODREF; BETWEEN
            // includes both ends of the range.
            return ItemTirarTabela{nome, i.messageLabel,
                                   QString("AND CODIGO BETWEEN %1 AND %2").arg(i.first).arg(i.last)};
        };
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
                 const std::string& loja, const DiarioTirarTabela& diario) {
    const std::string& t = item.caption;
    if (!dialogs.confirm("Deseja remover estes produtos da tabela " + t + " na empresa " + loja + "?")) return;
    std::unique_ptr<DiarioLote> d;
    try {
        d = std::make_unique<DiarioLote>(diario.pasta, loja, identidadeBanco(qry, true), diario.usuario, diario.inicio,
                                         QString(),
                                         QJsonObject{{"action", "Tirar Tabela"}, {"table", QString::fromStdString(t)}});
    } catch (const std::exception& e) {
        dialogs.message(std::string("O diário da remoção não pôde ser criado: ") + e.what() +
                        "\nNada foi removido da tabela " + t + ".");
        return;
    }
    int count = 0;
    long long apagados = 0; // rows of the table, which the count of lines does not say
    std::string erro;
    try {
        for (const BatchLine& l : lista.lines()) {
            Transaction tx(qry.connection(), diario.lockTimeoutSeconds);
            const long long codigo = l.integer("Codigo");
            const Rows r = qry.open("SELECT * FROM TABELA WHERE CODREF = :codigo\n" + item.filtro, {{":codigo", codigo}});
            if (!r.empty()) {
                // The rows read are the rows deleted: by their ids, so that one added meanwhile stays.
                Params ids;
                QStringList marcadores;
                // Three rows give ":i0, :i1, :i2", each bound to its ID. The list cannot be empty
                // here, as an empty result took the other branch.
                for (int i = 0; i < r.size(); ++i) {
                    marcadores << ":i" + QString::number(i);
                    ids.push_back({marcadores.back(), r.integer(i, "ID")});
                }
                const int n = qry.exec("DELETE FROM TABELA WHERE ID IN (" + marcadores.join(", ") + ")", ids);
                // A different count means a row read above is no longer there; throwing skips both
                // the journal entry and the commit.
                if (n != r.size()) throw std::runtime_error("a tabela mudou enquanto a linha era removida");
                // The commit is passed as a callback, so anota runs it. The line's number is count
                // + 1 because count rises only once the line has succeeded.
                d->anota(count + 1, codigo, rowsApagadas("tabela", r), [&] { tx.commit(); });
                apagados += n;
            } else {
                tx.commit();
            }
            ++count;
        }
    } catch (const std::exception& e) { erro = e.what(); }
    try {
        // Closed after a failed loop too, with the error text. A failure to close is swallowed so
        // that the user still gets the outcome message.
        d->encerra(QDateTime::currentDateTime(), count, erro);
    } catch (const std::exception&) {}
    if (!erro.empty()) {
        dialogs.message("Ocorreu algum erro ao tenter remover os produtos da tabela " + t);
        return;
    }
    const std::string diarioTexto = apagados > 0 ? "\nDiário: " + d->caminho().toStdString() : std::string();
    if (count > 0)
        dialogs.message(std::to_string(count) + " produtos foram removidos da tabela " + t + " (" +
                        std::to_string(apagados) + (apagados == 1 ? " registro excluído)" : " registros excluídos)") +
                        diarioTexto);
    else dialogs.message("Nenhum produto para ser removido da tabela " + t);
}

} // namespace tarvelo
