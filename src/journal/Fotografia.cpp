#include "journal/Fotografia.h"

#include "journal/Tabelas.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace tarvelo {

using namespace diario;

namespace {

QString textoChave(const QJsonValue& v) { return QString::number(v.toDouble(), 'f', 0); }

// The tables a line in its mode may write, by their place in kTabelas; the promotion rows go last,
// in a read of their own.
std::vector<const TabelaDiario*> tabelasPorCodigo(EscritaLinha escrita) {
    const bool salva = escrita == EscritaLinha::Gravacao;
    std::vector<const TabelaDiario*> v;
    for (const TabelaDiario& t : kTabelas) {
        const auto e = [&t](const char* nome) { return std::strcmp(t.nome, nome) == 0; };
        if (e("tabela") || (e("calculo") && !salva) || (e("preco_anterior") && escrita == EscritaLinha::Diretos))
            continue;
        v.push_back(&t);
    }
    return v;
}

const QString kMarca = "tarvelo_tabela_";

} // namespace

std::vector<BoundSql> leiturasFotografia(long long codigo, EscritaLinha escrita, const QString& limpas) {
    // The family's codes (the line's own even without a product row), each with its product and
    // its row of every table keyed by the code, in one statement: each table's columns follow a
    // marker column.
    const std::vector<const TabelaDiario*> porCodigo = tabelasPorCodigo(escrita);
    QString colunas, juntas;
    for (size_t n = 0; n < porCodigo.size(); ++n) {
        const QString x = "x" + QString::number(n);
        colunas += QString(", 1 as %1%2, %3.*").arg(kMarca).arg(n).arg(x);
        juntas += QString(" left join %1 %2 on %2.%3 = f.c").arg(porCodigo[n]->nome, x, porCodigo[n]->porCodigos);
    }
    const QString familia = "(Select cast(:codigo as bigint) as c from rdb$database union Select codigo from produtos "
                            "where codigo_referencia = (Select codigo_referencia from produtos where codigo = :codigo)) f";
    // A save also empties the promotion rows its store clears from every product (the
    // placeholder ones, and the 90 000 ones where the store does not keep them).
    const QString tambem = escrita == EscritaLinha::Gravacao ? " union Select * from tabela where promocao in " + limpas : "";
    return {{"Select f.c" + colunas + " from " + familia + juntas, {{":codigo", codigo}}},
            {"Select t.* from " + familia + " join tabela t on t.codigo = f.c" + tambem, {{":codigo", codigo}}}};
}

Fotografia montaFotografia(std::vector<Rows>& lidas, EscritaLinha escrita) {
    Fotografia f;
    // Keeps the rows of one table: the columns [de, ate) of `r`, those whose key is not null.
    auto guarda = [&f](const char* tabela, const char* chave, Rows& r, size_t de, size_t ate) {
        auto colunas = std::make_shared<std::vector<QString>>();
        for (size_t c = de; c < ate; ++c) colunas->push_back(r.names[c].toLower());
        const size_t k = static_cast<size_t>(std::find(colunas->begin(), colunas->end(), QString(chave)) -
                                             colunas->begin());
        for (std::vector<QVariant>& valores : r.rows_) {
            const QJsonValue v = paraJson(valores[de + k]);
            if (v.isNull()) continue;
            f[{tabela, textoChave(v)}] = {QJsonObject{{chave, v}}, colunas,
                                          std::vector<QVariant>(std::make_move_iterator(valores.begin() + de),
                                                                std::make_move_iterator(valores.begin() + ate))};
        }
    };
    if (lidas.size() != 2) throw std::runtime_error("a família não se pôde ler");
    const std::vector<const TabelaDiario*> porCodigo = tabelasPorCodigo(escrita);
    Rows& r = lidas[0];
    std::vector<size_t> inicios;
    for (size_t c = 0; c < r.names.size(); ++c)
        if (r.names[c].startsWith(kMarca, Qt::CaseInsensitive)) inicios.push_back(c + 1);
    if (inicios.size() != porCodigo.size()) throw std::runtime_error("as colunas da família não se puderam ler");
    for (size_t n = 0; n < porCodigo.size(); ++n)
        guarda(porCodigo[n]->nome, porCodigo[n]->chave, r, inicios[n],
               n + 1 < inicios.size() ? inicios[n + 1] - 1 : r.names.size());
    guarda("tabela", "id", lidas[1], 0, lidas[1].names.size());
    return f;
}

Fotografia fotografaFamilia(QueryPair& q, long long codigo, EscritaLinha escrita, const QString& limpas) {
    std::vector<Rows> lidas;
    for (const BoundSql& l : leiturasFotografia(codigo, escrita, limpas)) lidas.push_back(q.open(l.sql, l.params));
    return montaFotografia(lidas, escrita);
}

std::vector<LinhaTabela> rowsApagadas(const QString& tabela, const Rows& r) {
    const int t = indiceTabela(tabela);
    if (t < 0) throw std::invalid_argument("a tabela " + tabela.toStdString() + " não é uma do diário");
    std::vector<LinhaTabela> v;
    for (int i = 0; i < r.size(); ++i) {
        QJsonObject o = linhaJson(r, i);
        const QJsonValue chave = o.value(kTabelas[t].chave);
        v.push_back({tabela, QJsonObject{{kTabelas[t].chave, chave}}, std::move(o), std::nullopt});
    }
    return v;
}

std::vector<LinhaTabela> diferencas(const Fotografia& antes, const Fotografia& depois) {
    auto inteira = [](const RowFotografada& r) {
        QJsonObject o;
        for (size_t c = 0; c < r.valores.size(); ++c) o[(*r.colunas)[c]] = paraJson(r.valores[c]);
        return o;
    };
    std::vector<LinhaTabela> d;
    for (const auto& [k, a] : antes) {
        auto it = depois.find(k);
        if (it == depois.end()) {
            d.push_back({k.first, a.chave, inteira(a), std::nullopt});
            continue;
        }
        const RowFotografada& n = it->second;
        QJsonObject va, vd;
        if (*a.colunas == *n.colunas) {
            // Only a column whose value differs is written out, and it counts as its journal
            // text differs.
            for (size_t c = 0; c < a.valores.size(); ++c) {
                if (a.valores[c] == n.valores[c]) continue;
                const QJsonValue x = paraJson(a.valores[c]), y = paraJson(n.valores[c]);
                if (x == y) continue;
                va[(*a.colunas)[c]] = x;
                vd[(*a.colunas)[c]] = y;
            }
        } else {
            const QJsonObject ja = inteira(a), jn = inteira(n);
            for (auto c = ja.begin(); c != ja.end(); ++c)
                if (jn.value(c.key()) != c.value()) {
                    va[c.key()] = c.value();
                    vd[c.key()] = jn.value(c.key());
                }
        }
        if (!va.isEmpty()) d.push_back({k.first, a.chave, va, vd});
    }
    for (const auto& [k, n] : depois)
        if (!antes.count(k)) d.push_back({k.first, n.chave, std::nullopt, inteira(n)});
    return d;
}

} // namespace tarvelo
