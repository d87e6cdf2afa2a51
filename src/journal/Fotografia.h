#pragma once
// What a batch line wrote: the rows of its product's family read before and after the line.
#include "data/Database.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvelo {

// One row a batch line wrote: its table, its key, and its columns before and after the line (no
// row: none before it, or the line deleted it). An update keeps only the columns it changed.
struct LinhaTabela {
    QString tabela;
    QJsonObject chave;
    std::optional<QJsonObject> antes, depois;
};

// One row as a picture of its family read it: its key and every column, named in lower case.
struct RowFotografada {
    QJsonObject chave;
    std::shared_ptr<const std::vector<QString>> colunas;
    std::vector<QVariant> valores;
};
// The rows of a product's family that a batch line may write, read in the line's transaction:
// (table, key text) -> the row.
using Fotografia = std::map<std::pair<QString, QString>, RowFotografada>;
// What a batch line may write in its mode: the direct writes alone (flags, purchases, origin,
// quantities, the code's promotion rows); those and prices (previous prices too); or those and a
// save (also its calculation row and the 90 000 and placeholder promotion rows it removes).
enum class EscritaLinha { Diretos, Precos, Gravacao };
// `limpas`: the promotions a save removes from every product, as an SQL list ("('NULO')").
Fotografia fotografaFamilia(QueryPair& q, long long codigo, EscritaLinha escrita, const QString& limpas);
// The same picture from reads made elsewhere (sent with other statements): the reads it takes,
// then the picture from their rows, in the same order.
std::vector<BoundSql> leiturasFotografia(long long codigo, EscritaLinha escrita, const QString& limpas);
Fotografia montaFotografia(std::vector<Rows>& lidas, EscritaLinha escrita);
// Every row of `r` (all the columns of `tabela`, one of the journal's tables) as a row a line
// deleted.
std::vector<LinhaTabela> rowsApagadas(const QString& tabela, const Rows& r);
// The rows that differ between two pictures of the same family.
std::vector<LinhaTabela> diferencas(const Fotografia& antes, const Fotografia& depois);

} // namespace tarvelo
