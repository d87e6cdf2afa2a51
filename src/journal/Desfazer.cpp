#include "journal/Desfazer.h"

#include "journal/Tabelas.h"
#include "record/Numeric.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tarvelo {

using namespace diario;

// --- the columns ---------------------------------------------------------------------------------

CatalogoDiario catalogoDiario(QueryPair& q) {
    QStringList nomes;
    for (const TabelaDiario& t : kTabelas) nomes << "'" + QString(t.nome) + "'";
    const Rows r = q.open("Select trim(lower(rf.rdb$relation_name)), trim(lower(rf.rdb$field_name)), f.rdb$field_type, "
                          "coalesce(f.rdb$field_sub_type, 0), coalesce(f.rdb$field_scale, 0), "
                          "coalesce(f.rdb$character_length, f.rdb$field_length, 0), "
                          "coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0) from rdb$relation_fields rf join rdb$fields "
                          "f on f.rdb$field_name = rf.rdb$field_source where lower(rf.rdb$relation_name) in (" +
                          nomes.join(", ") + ")");
    CatalogoDiario c;
    for (int i = 0; i < r.size(); ++i)
        c[r.text(i, 0)][r.text(i, 1)] = {static_cast<int>(r.integer(i, 2)), static_cast<int>(r.integer(i, 3)),
                                         static_cast<int>(r.integer(i, 4)), static_cast<int>(r.integer(i, 5)),
                                         r.integer(i, 6) != 0};
    return c;
}

namespace {

// Firebird's column types (RDB$FIELD_TYPE).
enum TipoCampo {
    kSmallint = 7,
    kInteger = 8,
    kFloat = 10,
    kDate = 12,
    kTime = 13,
    kChar = 14,
    kBigint = 16,
    kBoolean = 23,
    kDouble = 27,
    kTimestamp = 35,
    kVarchar = 37,
    kBlob = 261
};

std::string numeroTexto(double d) { return QString::number(d, 'g', 17).toStdString(); }

// Why `v` cannot go into column `coluna` of `tabela`, or nothing when it can.
std::optional<std::string> problema(const QString& tabela, const QString& coluna, const ColunaBanco& c,
                                    const ValorDiario& v) {
    using T = ValorDiario::Tipo;
    if (v.tipo == T::Nulo) {
        if (c.obrigatoria) return "vazio (null) numa coluna que não aceita vazio";
        return std::nullopt;
    }
    auto tipoErrado = [&](const char* esperado) { return std::string("não é ") + esperado; };
    switch (c.tipo) {
    case kSmallint:
    case kInteger:
    case kBigint: {
        const double limite = c.tipo == kSmallint ? 32767.0 : c.tipo == kInteger ? 2147483647.0 : 9e15;
        if (c.escala == 0) {
            if (v.tipo != T::Inteiro) return tipoErrado("um número inteiro");
            if (std::fabs(static_cast<double>(v.n)) > limite)
                return std::to_string(v.n) + " não cabe na coluna (passa de " + numeroTexto(limite) + ")";
            return std::nullopt;
        }
        if (v.tipo != T::Inteiro && v.tipo != T::Real) return tipoErrado("um número");
        const double x = v.tipo == T::Inteiro ? static_cast<double>(v.n) : v.real;
        const double maior = std::min(limite / std::pow(10.0, -c.escala), kMaiorValorGravavel);
        if (!(std::fabs(x) < maior)) return numeroTexto(x) + " passa do maior valor que se pode gravar";
        if (x < 0 && colunaDePreco(tabela, coluna)) return numeroTexto(x) + " é um preço abaixo de zero";
        return std::nullopt;
    }
    case kFloat:
    case kDouble: {
        if (v.tipo != T::Inteiro && v.tipo != T::Real) return tipoErrado("um número");
        const double x = v.tipo == T::Inteiro ? static_cast<double>(v.n) : v.real;
        if (!(std::fabs(x) < kMaiorValorGravavel)) return numeroTexto(x) + " passa do maior valor que se pode gravar";
        if (x < 0 && colunaDePreco(tabela, coluna)) return numeroTexto(x) + " é um preço abaixo de zero";
        return std::nullopt;
    }
    case kDate: return v.tipo == T::Data ? std::nullopt : std::optional(tipoErrado("uma data"));
    case kTime: return v.tipo == T::Hora ? std::nullopt : std::optional(tipoErrado("uma hora"));
    case kTimestamp: return v.tipo == T::Momento ? std::nullopt : std::optional(tipoErrado("uma data e hora"));
    case kBoolean: return v.tipo == T::Logico ? std::nullopt : std::optional(tipoErrado("verdadeiro ou falso"));
    case kChar:
    case kVarchar: {
        if (v.tipo != T::Texto) return tipoErrado("um texto");
        const qsizetype n = QString::fromUtf8(v.bytes).toUcs4().size();
        if (c.caracteres > 0 && n > c.caracteres)
            return "um texto de " + std::to_string(n) + " caracteres passa dos " + std::to_string(c.caracteres) +
                   " da coluna";
        return std::nullopt;
    }
    case kBlob:
        return v.tipo == T::Texto || v.tipo == T::Bytes ? std::nullopt : std::optional(tipoErrado("um texto"));
    default: return "a coluna é de um tipo que o desfazer não grava";
    }
}

} // namespace

void confereValores(const LeituraDiario& diario, const CatalogoDiario& catalogo) {
    for (int n = 0; n < diario.linhas(); ++n) {
        const LeituraDiario::Entrada& e = diario.entrada(n);
        for (std::uint32_t k = e.primeira; k < e.primeira + e.quantas; ++k) {
            const RowDiario r = diario.row(k);
            auto recusa = [&](const QString& coluna, const std::string& motivo) {
                return DiarioInvalido("o diário " + diario.caminho().toStdString() +
                                      " tem um valor que não se pode desfazer (linha " +
                                      std::to_string(e.linhaArquivo) + " do diário, linha " + std::to_string(e.linha) +
                                      " do lote, coluna " + r.nomeTabela.toStdString() + "." + coluna.toStdString() +
                                      "): " + motivo + ": nada foi desfeito");
            };
            const auto t = catalogo.find(r.nomeTabela);
            const QString chave = kTabelas[r.tabela].chave;
            if (t == catalogo.end()) throw recusa(chave, "a tabela não existe no banco de dados");
            auto coluna = [&](const QString& nome) -> const ColunaBanco& {
                const auto c = t->second.find(nome);
                if (c == t->second.end()) throw recusa(nome, "a coluna não existe no banco de dados");
                return c->second;
            };
            ValorDiario kv;
            kv.tipo = ValorDiario::Tipo::Inteiro;
            kv.n = r.chave;
            if (const auto p = problema(r.nomeTabela, chave, coluna(chave), kv)) throw recusa(chave, "a chave " + *p);
            for (const std::optional<ValoresRow>* lado : {&r.antes, &r.depois})
                if (*lado)
                    for (const ColunaValor& cv : **lado)
                        if (const auto p = problema(r.nomeTabela, cv.coluna, coluna(cv.coluna), cv.valor))
                            throw recusa(cv.coluna, *p);
        }
    }
}

// --- the undo ------------------------------------------------------------------------------------

namespace {

// The row as it is now, read with a lock held until the line's commit: the row's columns by name.
struct RowAgora {
    std::map<QString, ValorDiario> valores;
    QJsonObject json; // every column, as the journal writes them
};
// The read of the rows of one table that a journal line wrote, with their locks: up to
// kChavesPorLeitura keys, the last one repeated up to that many, so that every read of a table
// has one text, prepared once, and the reads of a block share its columns.
constexpr size_t kChavesPorLeitura = 8;
BoundSql leituraComTrava(int tabela, const std::vector<long long>& chaves) {
    const TabelaDiario& t = kTabelas[tabela];
    Params p;
    QStringList marcadores;
    for (size_t i = 0; i < kChavesPorLeitura; ++i) {
        marcadores << ":k" + QString::number(i);
        p.push_back({marcadores.back(), static_cast<qlonglong>(chaves[std::min(i, chaves.size() - 1)])});
    }
    return {QString("Select * from %1 where %2 in (%3) with lock").arg(t.nome, t.chave, marcadores.join(", ")), p};
}

// The rows that read: key -> the row (an absent key has none).
std::map<long long, RowAgora> rowsAgora(int tabela, const Rows& x) {
    const int k = x.column(kTabelas[tabela].chave);
    std::map<long long, RowAgora> r;
    for (int i = 0; i < x.size(); ++i) {
        RowAgora& a = r[x.integer(i, k)];
        for (size_t c = 0; c < x.names.size(); ++c) {
            const QVariant& v = x.value(i, static_cast<int>(c));
            a.valores[x.names[c].toLower()] = ValorDiario::deBanco(v);
            a.json[x.names[c].toLower()] = paraJson(v);
        }
    }
    return r;
}

// The row's columns in `esperado` hold these values now (an absent row matches an absent one).
bool confere(const QString& tabela, const std::optional<ValoresRow>& esperado, const std::optional<RowAgora>& agora) {
    if (!esperado || !agora) return !esperado && !agora;
    for (const ColunaValor& c : *esperado) {
        if (ignorada(tabela, c.coluna)) continue;
        const auto v = agora->valores.find(c.coluna);
        if (v == agora->valores.end() || !(v->second == c.valor)) return false;
    }
    return true;
}

// Before and after the line differ in a column that counts.
bool mudou(const RowDiario& r) {
    if (!r.antes || !r.depois) return true;
    std::map<QString, const ValorDiario*> antes;
    for (const ColunaValor& c : *r.antes) antes[c.coluna] = &c.valor;
    for (const ColunaValor& c : *r.depois) {
        if (ignorada(r.nomeTabela, c.coluna)) continue;
        const auto a = antes.find(c.coluna);
        if (a == antes.end() || !(*a->second == c.valor)) return true;
    }
    return false;
}

QJsonObject json(const ValoresRow& v) {
    QJsonObject o;
    for (const ColunaValor& c : v) o[c.coluna] = c.valor.json();
    return o;
}

LinhaTabela linhaTabela(const RowDiario& r) {
    return {r.nomeTabela, r.chaveJson(), r.antes ? std::optional(json(*r.antes)) : std::nullopt,
            r.depois ? std::optional(json(*r.depois)) : std::nullopt};
}

// The columns of `agora` that the row's journal values cover, as they are now.
std::optional<QJsonObject> doMesmoFormato(const RowDiario& r, const std::optional<RowAgora>& agora) {
    if (!agora) return std::nullopt;
    QJsonObject o;
    for (const ColunaValor& c : r.depois ? *r.depois : *r.antes) o[c.coluna] = agora->json.value(c.coluna);
    return o;
}

struct Marcas {
    QDateTime agora;
    QString usuario, arquivo;
};

// The statement that puts the row back as it was before the line.
BoundSql restauracao(const RowDiario& r, const Marcas& m) {
    const TabelaDiario& t = kTabelas[r.tabela];
    const QVariant chave = static_cast<qlonglong>(r.chave);
    if (!r.antes) return {QString("Delete from %1 where %2 = :chave").arg(t.nome, t.chave), {{":chave", chave}}};
    std::vector<std::pair<QString, QVariant>> valores;
    for (const ColunaValor& c : *r.antes)
        if (!(r.nomeTabela == "calculo" && ignorada(r.nomeTabela, c.coluna))) valores.push_back({c.coluna, c.valor.variante()});
    if (r.nomeTabela == "calculo") {
        valores.push_back({"data", QDateTime(m.agora.date(), QTime(0, 0))});
        valores.push_back({"hora", m.agora.time()});
        valores.push_back({"usuario", m.usuario});
        valores.push_back({"arquivo", m.arquivo});
        valores.push_back({"calculo_lote", QString()});
        valores.push_back({"novo_calculo", QString("N")});
    }
    Params p;
    QStringList colunas, marcadores, atribuicoes;
    for (size_t n = 0; n < valores.size(); ++n) {
        const QString v = ":v" + QString::number(n);
        colunas << valores[n].first;
        marcadores << v;
        atribuicoes << valores[n].first + " = " + v;
        p.push_back({v, valores[n].second});
    }
    if (!r.depois)
        return {QString("Insert into %1 (%2) values (%3)").arg(t.nome, colunas.join(", "), marcadores.join(", ")), p};
    p.push_back({":chave", chave});
    return {QString("Update %1 set %2 where %3 = :chave").arg(t.nome, atribuicoes.join(", "), t.chave), p};
}

// What an undo of a journal has done so far, kept in Propriedade and changed with each line, in
// its group: the journal lines still to undo are the first `proxima`.
struct Progresso {
    long long id = 0; // its Propriedade row
    QString valor;    // the row's value as read (an update changes it only from this one)
    int linhas = 0, proxima = 0, restauradas = 0, mantidas = 0, iguais = 0;
    QString inicio; // when the undo started: the time its restored calculations are marked with
    QString fim;    // when the undo ended, once it has
    QString texto() const {
        QJsonObject o{{"lines", linhas},  {"next", proxima},  {"restored", restauradas},
                      {"kept", mantidas}, {"unchanged", iguais}, {"start", inicio}};
        if (!fim.isEmpty()) o["end"] = fim;
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
};

QString nomeProgresso(const QString& idDiario) { return "DESFAZER_LOTE " + idDiario; }

std::optional<Progresso> leProgresso(QueryPair& q, const QString& idDiario) {
    const Rows r = q.open("Select First 1 ID, Valor from Propriedade where Nome = :nome order by ID",
                          {{":nome", nomeProgresso(idDiario)}});
    if (r.empty()) return std::nullopt;
    Progresso p;
    p.id = r.integer(0, 0);
    p.valor = r.text(0, 1);
    const QJsonObject o = QJsonDocument::fromJson(p.valor.toUtf8()).object();
    p.linhas = o.value("lines").toInt(-1);
    p.proxima = o.value("next").toInt(-1);
    p.restauradas = o.value("restored").toInt();
    p.mantidas = o.value("kept").toInt();
    p.iguais = o.value("unchanged").toInt();
    p.inicio = o.value("start").toString();
    p.fim = o.value("end").toString();
    return p;
}

struct ChaveRowHash {
    size_t operator()(const std::pair<int, long long>& k) const {
        return std::hash<long long>()(k.second * 8 + k.first);
    }
};
using ConjuntoRows = std::unordered_set<std::pair<int, long long>, ChaveRowHash>;

// The journal lines still to undo: the first ones, up to where an undo of it stopped.
int pendentes(QueryPair& q, const LeituraDiario& d) {
    const std::optional<Progresso> p = leProgresso(q, d.id());
    return p && p->linhas == d.linhas() && p->proxima >= 0 && p->proxima <= p->linhas ? p->proxima : d.linhas();
}

QDateTime inicioDe(const QJsonObject& cabecalho) {
    return QDateTime::fromString(cabecalho.value("start").toString(), Qt::ISODateWithMs);
}

} // namespace

namespace {
std::vector<Posterior> posterioresPendentes(QueryPair& q, const LeituraDiario& diario, int ate,
                                            const IdentidadeBanco& banco, const QStringList& pastas);
} // namespace

std::vector<Posterior> posterioresPendentes(QueryPair& q, const LeituraDiario& diario, const IdentidadeBanco& banco,
                                            const QStringList& pastas) {
    return posterioresPendentes(q, diario, pendentes(q, diario), banco, pastas);
}

namespace {
// The same for a journal whose first `ate` lines are still to undo.
std::vector<Posterior> posterioresPendentes(QueryPair& q, const LeituraDiario& diario, int ate,
                                            const IdentidadeBanco& banco, const QStringList& pastas) {
    // The rows not yet undone of the journal, and then of every later one that wrote one of them.
    ConjuntoRows alcance;
    for (int n = 0; n < ate; ++n)
        for (std::uint32_t k = diario.entrada(n).primeira; k < diario.entrada(n).primeira + diario.entrada(n).quantas; ++k)
            alcance.insert(diario.chaveDaRow(k));
    if (alcance.empty()) return {};
    const QDateTime inicio = inicioDe(diario.cabecalho());
    const QString proprio = QFileInfo(diario.caminho()).canonicalFilePath();
    // The journals of the database started after it, oldest first (a tie by their names).
    std::vector<std::pair<QDateTime, QString>> candidatos;
    std::set<QString> vistos{proprio};
    for (const QString& pasta : pastas)
        for (const QFileInfo& f : QDir(pasta).entryInfoList({"*.jsonl"}, QDir::Files, QDir::Name)) {
            const QString caminho = f.canonicalFilePath();
            if (!vistos.insert(caminho).second) continue;
            const std::optional<QJsonObject> c = LeituraDiario::cabecalhoDe(caminho);
            if (!c || !banco.tem(c->value("databaseId").toString()) ||
                (c->contains("id") && c->value("id") == diario.cabecalho().value("id")))
                continue;
            // A copy of a journal starts when it does: only one that started after it is later.
            const QDateTime quando = inicioDe(*c);
            if (quando > inicio) candidatos.push_back({quando, caminho});
        }
    std::sort(candidatos.begin(), candidatos.end());
    std::vector<Posterior> r;
    for (const auto& [quando, caminho] : candidatos) {
        std::shared_ptr<const LeituraDiario> l;
        try {
            l = std::make_shared<const LeituraDiario>(caminho);
        } catch (const DiarioInvalido&) { continue; }
        if ((l->assinado() && !l->autentico(banco)) || l->id() == diario.id()) continue;
        Posterior p{l, 0, {}};
        ConjuntoRows suas;
        const int seuAte = pendentes(q, *l);
        for (int n = 0; n < seuAte; ++n)
            for (std::uint32_t k = l->entrada(n).primeira; k < l->entrada(n).primeira + l->entrada(n).quantas; ++k) {
                const auto chave = l->chaveDaRow(k);
                if (alcance.count(chave) && p.comuns++ == 0) p.primeira = {kTabelas[chave.first].nome, chave.second};
                suas.insert(chave);
            }
        if (p.comuns == 0) continue;
        alcance.insert(suas.begin(), suas.end());
        r.push_back(std::move(p));
    }
    std::reverse(r.begin(), r.end());
    return r;
}

} // namespace

std::string mensagemPosteriores(const std::vector<Posterior>& posteriores) {
    auto descreve = [](const Posterior& p) {
        const QJsonObject& c = p.diario->cabecalho();
        const QDateTime inicio = inicioDe(c);
        return (inicio.isValid() ? inicio.toString("dd/MM/yyyy HH:mm:ss") : c.value("start").toString()).toStdString() +
               " da loja " + c.value("store").toString().toStdString() + " (diário " +
               p.diario->caminho().toStdString() + "), que gravou depois " + std::to_string(p.comuns) +
               (p.comuns == 1 ? " dos mesmos registros" : " dos mesmos registros") + " (o primeiro: " +
               p.primeira.first.toStdString() + " " + std::to_string(p.primeira.second) + ")";
    };
    if (posteriores.size() == 1) return "desfaça antes o lote de " + descreve(posteriores.front());
    std::string t = "desfaça antes os lotes posteriores que gravaram os mesmos registros, do mais novo ao mais velho: ";
    for (size_t i = 0; i < posteriores.size(); ++i) t += (i ? "; o lote de " : "o lote de ") + descreve(posteriores[i]);
    return t;
}

void confereDiario(QueryPair& q, const LeituraDiario& diario, const IdentidadeBanco& banco,
                   const OpcoesDesfazer& opcoes) {
    const QJsonObject& c = diario.cabecalho();
    if (!banco.tem(c.value("databaseId").toString()))
        throw DiarioInvalido("o diário é de outro banco de dados (" + c.value("database").toString().toStdString() +
                             ", loja " + c.value("store").toString().toStdString() + "): nada foi desfeito");
    if (diario.assinado() ? !diario.autentico(banco) : !opcoes.semAssinatura)
        throw DiarioInvalido(std::string(kNaoDesteBanco) +
                             (diario.assinado() ? ": a assinatura não confere"
                                                : ": não tem assinatura (um diário gravado antes da assinatura dos "
                                                  "diários só se desfaz com --undo-unsigned)") +
                             ": nada foi desfeito");
    // Every value is checked against its column before the first write.
    confereValores(diario, catalogoDiario(q));
}

namespace {

// The undo's record, locked: its text as a short one (its numbers and two times), so that the
// blocks that carry it many times stay small.
const QString kLeituraRegistro =
    "Select cast(Valor as varchar(256)) as Valor from Propriedade where ID = :id with lock";

using PrimeirasRows = std::unordered_map<std::pair<int, long long>, std::uint32_t, ChaveRowHash>;

// The reads of a journal line, each locking what it reads until the line's commit: its rows, a
// statement a table, then the undo's record.
struct LeiturasLinha {
    std::vector<int> tabelas; // the table of each read but the last
    std::vector<BoundSql> leituras;
};
LeiturasLinha leiturasDaLinha(const LeituraDiario& diario, int n, long long idProgresso) {
    const LeituraDiario::Entrada& e = diario.entrada(n);
    std::map<int, std::vector<long long>> chaves;
    for (std::uint32_t k = e.primeira; k < e.primeira + e.quantas; ++k) {
        const auto [tabela, chave] = diario.chaveDaRow(k);
        chaves[tabela].push_back(chave);
    }
    LeiturasLinha l;
    for (const auto& [tabela, lista] : chaves)
        for (size_t i = 0; i < lista.size(); i += kChavesPorLeitura) {
            l.tabelas.push_back(tabela);
            l.leituras.push_back(leituraComTrava(
                tabela, std::vector<long long>(lista.begin() + static_cast<std::ptrdiff_t>(i),
                                               lista.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(lista.size(), i + kChavesPorLeitura)))));
        }
    l.leituras.push_back({kLeituraRegistro, {{":id", idProgresso}}});
    return l;
}

// What undoing a journal line does, from its rows as they are now: each row's fate, the writes
// that put rows back, and the undo's record after it.
struct DesfazerLinha {
    std::vector<RowDesfeita> feitas;
    std::vector<BoundSql> escritas;
    Progresso depois;
};
// The undo's record, as read with the line's rows, is `valor`, as this undo left it: no other
// undo of the journal went on meanwhile.
void confereRegistro(const std::vector<Rows>& lidas, const QString& valor) {
    if (lidas.back().empty() || lidas.back().text(0, 0) != valor)
        throw std::runtime_error("outro desfazer deste diário andou ao mesmo tempo");
}

DesfazerLinha desfazLinha(const LeituraDiario& diario, int n, const LeiturasLinha& l, const std::vector<Rows>& lidas,
                          const PrimeirasRows& primeira, const Marcas& marcas, const Progresso& antes,
                          const QDateTime& agora) {
    std::map<int, std::map<long long, RowAgora>> atuais;
    for (size_t t = 0; t < l.tabelas.size(); ++t) atuais[l.tabelas[t]].merge(rowsAgora(l.tabelas[t], lidas[t]));
    const LeituraDiario::Entrada& e = diario.entrada(n);
    DesfazerLinha u;
    for (std::uint32_t k = e.primeira; k < e.primeira + e.quantas; ++k) {
        const RowDiario row = diario.row(k);
        const auto& daTabela = atuais[row.tabela];
        const auto achada = daTabela.find(row.chave);
        const std::optional<RowAgora> atual =
            achada == daTabela.end() ? std::nullopt : std::optional<RowAgora>(achada->second);
        RowDesfeita d{RowDesfeita::Como::Igual, e.linha, linhaTabela(row), doMesmoFormato(row, atual)};
        const std::uint32_t p = primeira.at(diario.chaveDaRow(k));
        if (!mudou(row)) {
            d.como = RowDesfeita::Como::Igual;
        } else if (confere(row.nomeTabela, row.depois, atual)) {
            u.escritas.push_back(restauracao(row, marcas));
            d.como = RowDesfeita::Como::Restaurada;
        } else if (confere(row.nomeTabela, row.antes, atual) ||
                   (p != k && confere(row.nomeTabela, diario.row(p).antes, atual))) {
            d.como = RowDesfeita::Como::Igual;
        } else {
            d.como = RowDesfeita::Como::Mantida;
        }
        u.feitas.push_back(std::move(d));
    }
    u.depois = antes;
    u.depois.proxima = n;
    for (const RowDesfeita& d : u.feitas) {
        u.depois.restauradas += d.como == RowDesfeita::Como::Restaurada;
        u.depois.mantidas += d.como == RowDesfeita::Como::Mantida;
        u.depois.iguais += d.como == RowDesfeita::Como::Igual;
    }
    if (n == 0) u.depois.fim = agora.toString(Qt::ISODateWithMs);
    u.depois.valor = u.depois.texto();
    return u;
}

// The update of the undo's record from `antes` to `depois`.
BoundSql gravaProgresso(const Progresso& antes, const Progresso& depois) {
    return {"Update Propriedade set Valor = cast(:novo as varchar(256)) where ID = :id and Valor = cast(:antigo as "
            "varchar(256))",
            {{":novo", depois.valor}, {":id", antes.id}, {":antigo", antes.valor}}};
}

// A transaction undoes this many journal lines at most, each in a group of its own: its commit
// and its start are shared, and the locks of a line are held a few lines longer. Its lines are
// read by runs of this many at most, lines that write none of the same rows.
constexpr int kLinhasPorTransacao = 32, kLinhasPorLeitura = 16;

std::string naoDesfeita(const LeituraDiario& diario, int n, const std::string& porque) {
    return "a linha " + std::to_string(diario.entrada(n).linha) + " do lote não foi desfeita: " + porque;
}

std::string textoDe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) { return x.what(); } catch (...) {}
    return "erro desconhecido";
}

} // namespace

ResultadoDesfazer desfazLote(QueryPair& q, int lockTimeoutSeconds, const LeituraDiario& diario,
                             const IdentidadeBanco& banco, const std::string& usuario, const QDateTime& agora,
                             const std::function<void(const RowDesfeita&)>& porRow, const OpcoesDesfazer& opcoes) {
    confereDiario(q, diario, banco, opcoes);
    // Each row's first entry holds its values before the run: a row already put back is found by them.
    PrimeirasRows primeira;
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(diario.linhasTabela()); ++k)
        primeira.emplace(diario.chaveDaRow(k), k);
    ResultadoDesfazer r;
    // Where an earlier undo of the journal stopped, or a new record of this one.
    std::optional<Progresso> p = leProgresso(q, diario.id());
    if (p && (p->linhas != diario.linhas() || p->proxima < 0 || p->proxima > p->linhas))
        throw DiarioInvalido("o diário não é o que um desfazer anterior começou (tinha " + std::to_string(p->linhas) +
                             " linhas gravadas, tem " + std::to_string(diario.linhas()) + "): nada foi desfeito");
    // A later run that wrote the same rows goes back first, or the undo would undo part of it.
    if (!opcoes.pastas.isEmpty())
        if (const std::vector<Posterior> l =
                posterioresPendentes(q, diario, p ? p->proxima : diario.linhas(), banco, opcoes.pastas);
            !l.empty())
            throw DiarioComPosteriores(mensagemPosteriores(l) + ": nada foi desfeito");
    if (!p) {
        Progresso novo;
        novo.linhas = novo.proxima = diario.linhas();
        novo.inicio = agora.toString(Qt::ISODateWithMs);
        q.exec("Insert into Propriedade (Nome, Valor) values (:nome, :valor)",
               {{":nome", nomeProgresso(diario.id())}, {":valor", novo.texto()}});
        p = leProgresso(q, diario.id());
        if (!p) throw std::runtime_error("o registro do desfazer não pôde ser lido de volta");
    }
    // The statements repeat line after line: each is prepared once for the whole undo.
    const Connection::KeepPrepared preparados(q.connection());
    // A resumed undo marks what it puts back with the time the undo started, as one whole undo does.
    const QDateTime inicio = QDateTime::fromString(p->inicio, Qt::ISODateWithMs);
    const Marcas marcas{inicio.isValid() ? inicio : agora, QString::fromStdString(usuario),
                        marcaDesfeito(diario.caminho())};
    r.restauradas = p->restauradas;
    r.mantidas = p->mantidas;
    r.iguais = p->iguais;
    r.retomadas = p->linhas - p->proxima;
    r.jaDesfeito = p->proxima == 0 && !p->fim.isEmpty();
    // The totals and the rows of the lines a commit made durable.
    const auto anota = [&](std::vector<std::vector<RowDesfeita>>& linhas) {
        r.restauradas = p->restauradas;
        r.mantidas = p->mantidas;
        r.iguais = p->iguais;
        if (porRow)
            for (const std::vector<RowDesfeita>& feitas : linhas)
                for (const RowDesfeita& d : feitas) porRow(d);
    };
    // One line in its own transaction, a statement at a time: where a block cannot take the
    // statements (a type no block declares). False when it stopped (r.erro says why).
    const auto sozinha = [&](int n) {
        std::vector<std::vector<RowDesfeita>> feitas(1);
        try {
            Transaction tx(q.connection(), lockTimeoutSeconds);
            const LeiturasLinha l = leiturasDaLinha(diario, n, p->id);
            std::vector<Rows> lidas;
            for (const BoundSql& b : l.leituras) lidas.push_back(q.open(b.sql, b.params));
            confereRegistro(lidas, p->valor);
            DesfazerLinha u = desfazLinha(diario, n, l, lidas, primeira, marcas, *p, agora);
            for (const BoundSql& w : u.escritas) q.exec(w.sql, w.params);
            const BoundSql g = gravaProgresso(*p, u.depois);
            if (q.exec(g.sql, g.params) != 1) throw std::runtime_error("outro desfazer deste diário andou ao mesmo tempo");
            tx.commit();
            *p = u.depois;
            feitas[0] = std::move(u.feitas);
        } catch (const std::exception& x) {
            r.erro = naoDesfeita(diario, n, x.what());
            return false;
        }
        anota(feitas);
        return true;
    };
    // The lines from `n` down, a few in one transaction, each line a group of its own: a block
    // sends the writes and the records of the lines read before with the reads of the next lines,
    // which see them; the lines read together write none of the same rows. The lines done commit,
    // also when one stops the transaction. Advances `n` past them; false when one stopped (r.erro
    // says why); none when a block cannot take the statements (nothing of this transaction is
    // kept then).
    const auto emBlocos = [&](int& n) -> std::optional<bool> {
        const int ultima = std::max(0, n - kLinhasPorTransacao + 1);
        std::optional<Transaction> tx;
        try {
            tx.emplace(q.connection(), lockTimeoutSeconds);
        } catch (const std::exception& x) {
            r.erro = naoDesfeita(diario, n, x.what());
            return false;
        }
        Progresso corrente = *p;
        std::vector<std::vector<RowDesfeita>> feitas;
        std::vector<std::pair<int, DesfazerLinha>> aEscrever; // lines read and judged, their writes to go
        int aLer = n;
        int parou = -1; // the line that stopped the transaction: nothing is read after it
        std::string porque;
        const auto para = [&](int linha, std::string motivo) {
            parou = linha;
            porque = std::move(motivo);
        };
        while (!aEscrever.empty() || (parou < 0 && aLer >= ultima)) {
            std::vector<BlockStep> passos;
            int grupo = 0;
            Progresso antes = corrente;
            for (const auto& [m, u] : aEscrever) {
                for (const BoundSql& w : u.escritas) passos.push_back({w, false, grupo});
                passos.push_back({gravaProgresso(antes, u.depois), false, grupo++});
                antes = u.depois;
            }
            const int escritas = grupo;
            // The next lines, down to one that writes a row of those before it.
            std::vector<std::pair<int, LeiturasLinha>> lote;
            ConjuntoRows vistas;
            for (; parou < 0 && aLer >= ultima && static_cast<int>(lote.size()) < kLinhasPorLeitura; --aLer) {
                const LeituraDiario::Entrada& e = diario.entrada(aLer);
                std::vector<std::pair<int, long long>> suas;
                for (std::uint32_t k = e.primeira; k < e.primeira + e.quantas; ++k) suas.push_back(diario.chaveDaRow(k));
                if (!lote.empty() && std::any_of(suas.begin(), suas.end(), [&](const auto& c) { return vistas.count(c); }))
                    break;
                vistas.insert(suas.begin(), suas.end());
                lote.push_back({aLer, leiturasDaLinha(diario, aLer, p->id)});
                for (const BoundSql& b : lote.back().second.leituras) passos.push_back({b, true, grupo});
                ++grupo;
            }
            std::optional<BlockResult> res;
            try {
                res = q.runBlock(passos);
            } catch (const std::exception& x) {
                para(aEscrever.empty() ? lote.front().first : aEscrever.front().first, x.what());
                break;
            }
            if (!res) return std::nullopt;
            const int falhou = res->error ? res->failedGroup : grupo;
            for (int g = 0; g < escritas && g < falhou; ++g) {
                corrente = aEscrever[static_cast<size_t>(g)].second.depois;
                feitas.push_back(std::move(aEscrever[static_cast<size_t>(g)].second.feitas));
            }
            if (falhou < escritas) {
                para(aEscrever[static_cast<size_t>(falhou)].first, textoDe(res->error));
                break;
            }
            aEscrever.clear();
            // The lines read, judged in turn: each one's record follows the one before.
            size_t passo = static_cast<size_t>(passos.size());
            for (auto& [m, l] : lote) passo -= l.leituras.size();
            Progresso julgado = corrente;
            for (size_t j = 0; j < lote.size(); ++j) {
                const auto& [m, l] = lote[j];
                const std::vector<Rows> lidas(res->rows.begin() + static_cast<std::ptrdiff_t>(passo),
                                              res->rows.begin() + static_cast<std::ptrdiff_t>(passo + l.leituras.size()));
                passo += l.leituras.size();
                if (escritas + static_cast<int>(j) >= falhou) {
                    para(m, textoDe(res->error));
                    break;
                }
                try {
                    confereRegistro(lidas, corrente.valor);
                    DesfazerLinha u = desfazLinha(diario, m, l, lidas, primeira, marcas, julgado, agora);
                    // A value its column cannot take stops this line, as its statement alone would.
                    for (const BoundSql& w : u.escritas) q.checkValues(w);
                    julgado = u.depois;
                    aEscrever.emplace_back(m, std::move(u));
                } catch (const std::exception& x) {
                    para(m, x.what());
                    break;
                }
            }
        }
        if (!feitas.empty()) {
            try {
                tx->commit();
            } catch (const std::exception& x) {
                r.erro = naoDesfeita(diario, n, x.what());
                return false;
            }
            *p = corrente;
            n -= static_cast<int>(feitas.size());
            anota(feitas);
        }
        if (parou >= 0) {
            r.erro = naoDesfeita(diario, parou, porque);
            return false;
        }
        return true;
    };
    // The last line first: a row two lines wrote goes back through the later one's values.
    bool blocos = true;
    for (int n = p->proxima - 1; n >= 0;) {
        if (blocos) {
            const std::optional<bool> seguiu = emBlocos(n);
            if (!seguiu) blocos = false;
            else if (!*seguiu) return r;
            continue;
        }
        if (!sozinha(n)) return r;
        --n;
    }
    // A journal without lines is undone once it is recorded.
    if (p->fim.isEmpty() && p->proxima == 0) {
        Progresso depois = *p;
        depois.fim = agora.toString(Qt::ISODateWithMs);
        q.exec("Update Propriedade set Valor = :novo where ID = :id and Valor = :antigo",
               {{":novo", depois.texto()}, {":id", p->id}, {":antigo", p->valor}});
    }
    return r;
}

std::string loteNaoTerminou(const LeituraDiario& diario) {
    if (diario.fim()) return {};
    if (diario.ultimaLinha() == 0) return "o lote não terminou: o diário acaba antes da primeira linha gravada";
    return "o lote não terminou: o diário acaba na linha " + std::to_string(diario.ultimaLinha());
}

std::string cabecalhoDesfazer(const LeituraDiario& diario) {
    const QJsonObject& c = diario.cabecalho();
    const QDateTime inicio = QDateTime::fromString(c.value("start").toString(), Qt::ISODateWithMs);
    const int n = diario.linhas(), r = diario.linhasTabela();
    const QString lista = c.value("list").toString();
    const std::string quando =
        (inicio.isValid() ? inicio.toString("dd/MM/yyyy HH:mm:ss") : c.value("start").toString()).toStdString();
    const std::string quantos = std::to_string(n) + (n == 1 ? " linha gravada, " : " linhas gravadas, ") +
                                std::to_string(r) + (r == 1 ? " registro." : " registros.");
    if (c.value("action").toString() == "Tirar Tabela")
        return "Desfazendo a remoção da tabela " + c.value("table").toString().toStdString() + " na loja " +
               c.value("store").toString().toStdString() + " feita em " + quando + ": " + quantos;
    return "Desfazendo o lote da loja " + c.value("store").toString().toStdString() + " iniciado em " + quando +
           (lista.isEmpty() ? std::string() : " (lista " + lista.toStdString() + ")") + ": " + quantos;
}

namespace {

// A journal value as the user reads it: numbers with the decimal comma, dates and texts as they are.
std::string textoValor(const QJsonValue& v) {
    if (v.isUndefined()) return "(sem coluna)";
    if (v.isNull()) return "(vazio)";
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 15).replace('.', ',').toStdString();
    if (v.isBool()) return v.toBool() ? "sim" : "não";
    if (v.isObject()) return v.toObject().begin().value().toString().toStdString();
    return v.toString().toStdString();
}

} // namespace

std::string tabelaMantidas(const std::vector<RowDesfeita>& mantidas) {
    std::vector<std::vector<std::string>> celulas{
        {"Linha", "Tabela", "Chave", "Coluna", "Antes do lote", "Depois do lote", "Agora"}};
    const std::string semRegistro = "(sem registro)";
    for (const RowDesfeita& d : mantidas) {
        const std::string linha = std::to_string(d.linha), tabela = d.row.tabela.toStdString(),
                          chave = textoValor(d.row.chave.begin().value());
        // A row that is there on one side only is one line of the table.
        if (!d.row.depois || !d.agora) {
            celulas.push_back({linha, tabela, chave, "", d.row.antes ? "(registro)" : semRegistro,
                               d.row.depois ? "(registro)" : semRegistro, d.agora ? "(registro)" : semRegistro});
            continue;
        }
        for (auto c = d.row.depois->begin(); c != d.row.depois->end(); ++c) {
            const QJsonValue agora = d.agora->value(c.key());
            if (agora == c.value() || ignorada(d.row.tabela, c.key())) continue;
            celulas.push_back({linha, tabela, chave, c.key().toStdString(),
                               d.row.antes ? textoValor(d.row.antes->value(c.key())) : semRegistro,
                               textoValor(c.value()), textoValor(agora)});
        }
    }
    std::vector<qsizetype> largura(celulas[0].size());
    for (const auto& l : celulas)
        for (size_t c = 0; c < l.size(); ++c) largura[c] = std::max(largura[c], QString::fromStdString(l[c]).size());
    std::string t;
    for (const auto& l : celulas) {
        std::string s;
        for (size_t c = 0; c < l.size(); ++c) {
            s += l[c];
            if (c + 1 < l.size()) s += std::string(static_cast<size_t>(largura[c] - QString::fromStdString(l[c]).size() + 2), ' ');
        }
        t += s + "\n";
    }
    return t;
}

std::string resumoDesfazer(const ResultadoDesfazer& r) {
    std::string antes;
    if (r.jaDesfeito) antes = "Este lote já tinha sido desfeito; nada foi feito agora. ";
    else if (r.retomadas > 0)
        antes = "Retomado o desfazer que tinha parado depois de " + std::to_string(r.retomadas) +
                (r.retomadas == 1 ? " linha. " : " linhas. ");
    std::string t = antes + "Registros restaurados: " + std::to_string(r.restauradas) +
                    "; mantidos: " + std::to_string(r.mantidas) +
                    "; já como antes do lote: " + std::to_string(r.iguais);
    if (r.restauradas == 0 && r.mantidas == 0 && r.erro.empty() && !r.jaDesfeito) t += ". Nada mudou.";
    if (!r.erro.empty()) t += ". O desfazer parou: " + r.erro;
    return t;
}

QString marcaDesfeito(const QString& caminhoDiario) { return "DESFEITO: " + QFileInfo(caminhoDiario).fileName(); }

} // namespace tarvelo
