#pragma once
// What the journal's writer, reader and undo share: the tables a batch line writes and the
// journal's form of a column's value.
#include "data/Database.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

namespace tarvelo::diario {

// A table a batch line writes, with its key and the column that holds a family's product codes.
struct TabelaDiario {
    const char* nome;
    const char* chave;
    const char* porCodigos;
};
inline constexpr TabelaDiario kTabelas[] = {
    {"produtos", "codigo", "codigo"},    {"calculo", "codigo", "codigo"},
    {"tabela", "id", "codigo"},          {"n_promocao", "produto", "produto"},
    {"n_compras", "produto", "produto"}, {"preco_anterior", "codigo_promocional", "codigo_promocional"},
};
inline constexpr int kNumTabelas = static_cast<int>(std::size(kTabelas));
// The table's index in kTabelas, or -1.
int indiceTabela(const QString& nome);

// The calculation row's columns that say who calculated and when: an undo sets them to itself,
// so that the history logs the undo as such, and they do not count as a change.
bool ignorada(const QString& tabela, const QString& coluna);
// A price or cost column: a save writes it at 0 or above.
bool colunaDePreco(const QString& tabela, const QString& coluna);

// A column's value in the journal: numbers, texts and null as JSON has them; dates, times and
// bytes tagged ({"ts": …}, {"date": …}, {"time": …}, {"b64": …}).
QJsonValue paraJson(const QVariant& v);
// Every column of row i, named in lower case.
QJsonObject linhaJson(const Rows& r, int i);

std::uint32_t crc32(const char* dados, std::size_t n);

// A signed journal's chain: the SHA-256 of the digest after the line before (empty before the
// header) and the line's JSON.
QByteArray encadeia(const QByteArray& antes, const char* json, std::size_t n);
// A line's signature: the HMAC-SHA-256 of the chain's digest after it, with the journal key.
QByteArray assina(const QByteArray& segredo, const QByteArray& cadeia);

} // namespace tarvelo::diario
