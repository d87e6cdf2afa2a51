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

// ":c0, :c1, ..." for the codes, with their values.
QString lista(const std::vector<long long>& codigos, Params& p) {
    QString s;
    for (size_t i = 0; i < codigos.size(); ++i) {
        s += (i ? ", :c" : ":c") + QString::number(i);
        p.push_back({":c" + QString::number(i), codigos[i]});
    }
    return s;
}

} // namespace

Fotografia fotografaFamilia(QueryPair& q, long long codigo, EscritaLinha escrita) {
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
    const bool salva = escrita == EscritaLinha::Gravacao;
    const auto le = [&](const TabelaDiario& t) {
        const auto e = [&t](const char* nome) { return std::strcmp(t.nome, nome) == 0; };
        return !(e("calculo") && !salva) && !(e("preco_anterior") && escrita == EscritaLinha::Diretos);
    };
    // The family's codes (the line's own even without a product row), each with its product and
    // its row of every table keyed by the code, in one statement: each table's columns follow a
    // marker column.
    const QString marca = "tarvelo_tabela_";
    QString colunas, juntas;
    std::vector<const TabelaDiario*> porCodigo;
    for (const TabelaDiario& t : kTabelas) {
        if (!le(t) || std::strcmp(t.nome, "tabela") == 0) continue;
        const QString x = "x" + QString::number(porCodigo.size());
        colunas += QString(", 1 as %1%2, %3.*").arg(marca).arg(porCodigo.size()).arg(x);
        juntas += QString(" left join %1 %2 on %2.%3 = f.c").arg(t.nome, x, t.porCodigos);
        porCodigo.push_back(&t);
    }
    Rows r = q.open("Select f.c" + colunas +
                        " from (Select cast(:codigo as bigint) as c from rdb$database union Select codigo from "
                        "produtos where codigo_referencia = (Select codigo_referencia from produtos where codigo = "
                        ":codigo)) f" +
                        juntas,
                    {{":codigo", codigo}});
    std::vector<long long> codigos;
    for (int i = 0; i < r.size(); ++i) codigos.push_back(r.integer(i, 0));
    std::vector<size_t> inicios;
    for (size_t c = 0; c < r.names.size(); ++c)
        if (r.names[c].startsWith(marca, Qt::CaseInsensitive)) inicios.push_back(c + 1);
    if (inicios.size() != porCodigo.size()) throw std::runtime_error("as colunas da família não se puderam ler");
    for (size_t n = 0; n < porCodigo.size(); ++n)
        guarda(porCodigo[n]->nome, porCodigo[n]->chave, r, inicios[n],
               n + 1 < inicios.size() ? inicios[n + 1] - 1 : r.names.size());
    Params p;
    const QString em = lista(codigos, p);
    // A save also empties the placeholder and 90 000 promotion rows of every product.
    const QString tambem = salva ? " or promocao in ('90000', 'NULO')" : "";
    Rows tabela = q.open(QString("Select * from tabela where codigo in (%1)%2").arg(em, tambem), p);
    guarda("tabela", "id", tabela, 0, tabela.names.size());
    return f;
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
