#include "batch/Execucao.h"

#include "journal/Diario.h"
#include "batch/ListFile.h"
#include "batch/TFrmLote.h"

#include "record/CodeRanges.h"
#include "engine/Engine.h"
#include "record/Numeric.h"
#include "record/Quote.h"
#include "data/StopSignals.h"
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "saving/Gravacao.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tarvelo {

namespace {

const char* const kFlags[6] = {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6"};
const char* const kCompras[3] = {"Compras1", "Compras2", "Compras3"};
const char* const kNovos[6] = {"NovoPreco1", "NovoPreco2", "NovoPreco3", "NovoPreco4", "NovoPreco5", "NovoPreco6"};
const char* const kAtuais[6] = {"Preco1", "Preco2", "Preco3", "Preco4", "Preco5", "Preco6"};
const char* const kGravados[6] = {"Gravado1", "Gravado2", "Gravado3", "Gravado4", "Gravado5", "Gravado6"};

constexpr const char* kSim = "SIM";
constexpr const char* kNao = "NÃO";

// A field the line carries a value in: a standard field this list lacks counts as empty, and an
// empty text as no value.
bool tem(const BatchLine& l, const char* campo) { return l.fields().indexOf(campo) >= 0 && !l.isEmpty(campo); }

std::string texto(const BatchLine& l, const char* campo) { return l.fields().indexOf(campo) >= 0 ? l.text(campo) : ""; }
double numero(const BatchLine& l, const char* campo) { return l.fields().indexOf(campo) >= 0 ? l.number(campo) : 0; }
long long inteiro(const BatchLine& l, const char* campo) {
    return l.fields().indexOf(campo) >= 0 ? l.integer(campo) : 0;
}

// "-" stands for "nothing to write" in the ABC and note columns.
bool semValor(const BatchLine& l, const char* campo) { return texto(l, campo) == "-"; }

std::string aparado(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A whole number of 32 bits in a text, or none.
std::optional<long long> inteiroDe(const std::string& s) {
    const std::string t = aparado(s);
    if (t.empty() || t.find_first_not_of("+-0123456789") != std::string::npos) return std::nullopt;
    try {
        return parseInteger(t);
    } catch (const ConversionError&) { return std::nullopt; }
}

// Builds "Update or Insert into TABLE (produto, a, b) Values (:produto, :a, :b) Matching (Produto) "
// from the columns present, each with its bound value.
Comando updateOrInsert(const char* tabela, long long produto,
                       const std::vector<std::pair<QString, QVariant>>& colunas) {
    Comando c;
    QString nomes = QString("Update or Insert into %1 (produto ").arg(tabela);
    QString valores = ") Values (:produto";
    c.params.push_back({":produto", produto});
    for (const auto& [coluna, valor] : colunas) {
        nomes += ", " + coluna;
        valores += ", :" + coluna;
        c.params.push_back({":" + coluna, valor});
    }
    c.sql = nomes + valores + ") Matching (Produto) ";
    return c;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The line's Mensagem, where its list has the field.
void poeMensagem(BatchLine& l, const std::string& m) {
    if (l.fields().indexOf("Mensagem") >= 0) l.set("Mensagem", cutToWidth(m, 250));
}
void juntaMensagem(BatchLine& l, const std::string& m) {
    const std::string antes = texto(l, "Mensagem");
    poeMensagem(l, antes.empty() ? m : antes + "; " + m);
}

std::string moeda(double v) { return formatFixed(v, 2, true); }

// The run's own reasons for a "NÃO", each starting with one of these: a "NÃO" with any other
// Mensagem is the save's refusal.
const char* const kMotivosDoLote[] = {kAbaixoMinimo, "sem ", "marcada ", "preço único "};
bool motivoDoLote(const std::string& m) {
    for (const char* p : kMotivosDoLote)
        if (m.rfind(p, 0) == 0) return true;
    return false;
}

// The prices of a line below its family's minimum, as the import checks them: "P1 9,99 < 10,00".
std::vector<std::string> precosAbaixo(const BatchLine& l) {
    const double m1 = numero(l, "PrecoMinimo"), m2 = numero(l, "PrecoMinimo2");
    std::vector<std::string> abaixo;
    for (int k = 0; k < 6; ++k) {
        const double p = numero(l, kNovos[k]), m = k == 0 ? m1 : m2;
        if (p > 0 && m > 0 && p < m) abaixo.push_back("P" + std::to_string(k + 1) + " " + moeda(p) + " < " + moeda(m));
    }
    return abaixo;
}

// Why the list marks each line "NÃO" before the run: below the minimum as the import checks it,
// or with another product of its family that is; empty for the other lines.
std::vector<std::string> motivosDoNao(const BatchList& lista) {
    std::vector<std::string> m(lista.count());
    std::unordered_map<std::string, std::string> abaixoNaFamilia; // CodRef -> a code below the minimum
    for (const BatchLine& l : lista.lines())
        if (texto(l, "Calculado") == kNao && !precosAbaixo(l).empty())
            abaixoNaFamilia.emplace(texto(l, "CodRef"), texto(l, "Codigo"));
    for (int i = 0; i < lista.count(); ++i) {
        const BatchLine& l = lista.line(i);
        if (texto(l, "Calculado") != kNao) continue;
        if (const auto abaixo = precosAbaixo(l); !abaixo.empty()) {
            std::string t;
            for (const std::string& a : abaixo) t += (t.empty() ? "" : ", ") + a;
            m[i] = std::string(kAbaixoMinimo) + " (" + t + ")";
        } else if (const auto f = abaixoNaFamilia.find(texto(l, "CodRef")); f != abaixoNaFamilia.end() && !f->first.empty()) {
            m[i] = std::string(kAbaixoMinimo) + " na família (o código " + f->second + " ficou abaixo)";
        } else {
            m[i] = "marcada \"NÃO\" na lista antes do lote";
        }
    }
    return m;
}

// The codes [de, ate) of `codigos` as an SQL list of parameters (":c0, :c1, …") with their values.
std::pair<QString, Params> listaDeCodigos(const std::vector<long long>& codigos, size_t de, size_t ate) {
    std::pair<QString, Params> l;
    for (size_t k = de; k < ate && k < codigos.size(); ++k) {
        l.first += (k > de ? ", :c" : ":c") + QString::number(k - de);
        l.second.push_back({":c" + QString::number(k - de), codigos[k]});
    }
    return l;
}

} // namespace

std::optional<Comando> comandoFlags(const BatchLine& l) {
    std::vector<std::pair<QString, QVariant>> colunas;
    for (int k = 0; k < 6; ++k) {
        if (!tem(l, kFlags[k])) continue;
        // The flags are integer columns: the text is bound as the whole number it holds.
        const std::optional<long long> v = inteiroDe(texto(l, kFlags[k]));
        if (!v) throw ConversionError(quoteValue(texto(l, kFlags[k])) + " não é um valor inteiro válido");
        colunas.push_back({QString("flag%1").arg(k + 1), *v});
    }
    if (!semValor(l, "ABC")) colunas.push_back({"flag_abc", qs(texto(l, "ABC"))});
    if (colunas.empty()) return std::nullopt;
    return updateOrInsert("n_promocao", inteiro(l, "Codigo"), colunas);
}

std::optional<Comando> comandoCompras(const BatchLine& l) {
    std::vector<std::pair<QString, QVariant>> colunas;
    for (int k = 0; k < 3; ++k)
        if (tem(l, kCompras[k])) colunas.push_back({QString("flag%1").arg(k + 1), qs(texto(l, kCompras[k]))});
    if (!semValor(l, "Obs")) colunas.push_back({"observacao", qs(texto(l, "Obs"))});
    if (colunas.empty()) return std::nullopt;
    return updateOrInsert("n_compras", inteiro(l, "Codigo"), colunas);
}

Comando comandoTabela(long long codigo, long long codref) {
    // The table its range names; a reference code outside them is proposed ("INDICAR").
    const PriceTableInfo* t = priceTableInfo(codigo);
    QString promocao = t && *t->promocao ? QString(t->promocao) : QString(codigo == codref ? "INDICAR" : "");
    return {"Update or Insert into tabela (promocao, loja, codigo, codref, titulo) Values (:promocao, :loja, "
            ":codigo, :codref, :titulo) Matching (codigo)",
            {{":promocao", promocao},
             {":loja", QString("BRESSAL")},
             {":codigo", codigo},
             {":codref", codref},
             {":titulo", QString("CALCULO EM LOTE")}}};
}

// --- the check before the first write ------------------------------------------------------

std::vector<LinhaRecusada> conferirLinhas(const BatchList& lista, const std::function<bool(long long)>& existe,
                                          std::optional<SemCalculo> semCalculo) {
    std::vector<LinhaRecusada> recusadas;
    for (int i = 0; i < lista.count(); ++i) {
        const BatchLine& l = lista.line(i);
        std::vector<std::string> motivos;
        long long codigo = 0;
        try {
            codigo = inteiro(l, "Codigo");
        } catch (const std::exception&) {
            motivos.push_back("código " + quoteValue(texto(l, "Codigo"), "\"") + " não é um número");
        }
        if (motivos.empty() && codigo <= 0) motivos.push_back("sem código");
        else if (motivos.empty() && existe && !existe(codigo)) motivos.push_back("código não cadastrado na loja");
        for (int k = 0; k < 6; ++k)
            if (tem(l, kFlags[k]) && !inteiroDe(texto(l, kFlags[k])))
                motivos.push_back("Flag " + std::to_string(k + 1) + " " + quoteValue(texto(l, kFlags[k]), "\"") +
                                  " não é um número inteiro");
        const std::string abc = texto(l, "ABC");
        if (abc != "-" && !abc.empty() && !(abc.size() == 1 && abc[0] >= 'A' && abc[0] <= 'Z'))
            motivos.push_back("ABC " + quoteValue(abc, "\"") + " não é uma letra de A a Z");
        for (int k = 0; k < 3; ++k)
            if (characterCount(texto(l, kCompras[k])) > 10)
                motivos.push_back("Compras " + std::to_string(k + 1) + " " + quoteValue(texto(l, kCompras[k]), "\"") +
                                  " passa de 10 caracteres");
        if (characterCount(texto(l, "Obs")) > 250) motivos.push_back("Obs passa de 250 caracteres");
        const std::string qtd = aparado(texto(l, "Quantidade"));
        if (!qtd.empty() && qtd.find_first_not_of("0123456789") != std::string::npos)
            motivos.push_back("Qtd. " + quoteValue(texto(l, "Quantidade"), "\"") + " não é uma quantidade inteira");
        try {
            for (const char* f : {"Origem", "CodRef", "RegraPrecoCalculo"}) (void)inteiro(l, f);
            for (int k = 0; k < 6; ++k) (void)numero(l, kNovos[k]), (void)numero(l, kAtuais[k]);
        } catch (const std::exception& e) { motivos.push_back(e.what()); }
        // Without calculation, the prices the line would write keep to the save's own bounds.
        if (motivos.empty() && semCalculo) {
            std::array<double, 6> n{};
            bool grava = false;
            if (inteiro(l, "RegraPrecoCalculo") == 0) {
                const double p1 = numero(l, kNovos[0]);
                const auto niveis = p1 > 0 ? NiveisPrecoUnico(codigo, p1, semCalculo->lojaPorFaixa) : std::nullopt;
                if (niveis) n = *niveis, grava = true;
            } else {
                grava = true;
                for (int k = 0; k < 6; ++k) {
                    const double novo = numero(l, kNovos[k]);
                    n[k] = roundToStep(novo > 0 ? novo : numero(l, kAtuais[k]), 0.01);
                    grava = grava && n[k] > 0;
                }
            }
            for (int k = 0; grava && k < 6; ++k)
                if (!(std::fabs(n[k]) < Gravacao::kMaiorValorGravavel)) {
                    motivos.push_back("o preço " + std::to_string(k + 1) + " " + formatFixed(n[k], 2, true) +
                                      " passa do maior valor que se pode gravar (" +
                                      formatFixed(Gravacao::kMaiorValorGravavel - 0.01, 2, true) + ")");
                    break;
                }
        }
        if (motivos.empty()) continue;
        std::string motivo;
        for (const std::string& m : motivos) motivo += (motivo.empty() ? "" : "; ") + m;
        recusadas.push_back({i + 1, codigo, motivo});
    }
    return recusadas;
}

std::string mensagemRecusa(const std::vector<LinhaRecusada>& recusadas) {
    constexpr size_t kMostradas = 30;
    std::string m = "O cálculo em lote não foi iniciado e nada foi gravado: " +
                    std::string(recusadas.size() == 1 ? "uma linha tem valores"
                                                      : std::to_string(recusadas.size()) + " linhas têm valores") +
                    " que não cabem nas colunas do banco de dados.";
    for (size_t i = 0; i < recusadas.size() && i < kMostradas; ++i)
        m += "\nLinha " + std::to_string(recusadas[i].linha) + " (código " + std::to_string(recusadas[i].codigo) +
             "): " + recusadas[i].motivo;
    if (recusadas.size() > kMostradas) m += "\n... e mais " + textoLinhas(static_cast<long long>(recusadas.size() - kMostradas));
    return m;
}

// --- previous prices and the one-price definition -----------------------------------------

namespace {
// The current prices SalvaPrecoAnterior keeps: the whole family of a normal code, else the code's.
BoundSql leituraAnterior(long long c) {
    const bool familia = priceTableOf(c) == PriceTable::Normal;
    return {QString("Select codigo_referencia, codigo, tabela, veldra1, veldra2, veldra3, veldra4, veldra5, veldra6, "
                    "estoque_atual, custo_saida, custo_filial, preco_fabrica from produtos where %1 = :codigo "
                    "order by codigo")
                .arg(familia ? "codigo_referencia" : "codigo"),
            {{":codigo", c}}};
}
// The prices stored for a line's code after its line.
BoundSql leituraGravados(long long codigo) {
    return {"Select Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6 from Produtos where Codigo = :Codigo",
            {{":Codigo", codigo}}};
}
} // namespace

void SalvaPrecoAnterior(TFormPrincipal& s, long long c) {
    s.MostraProgresso("Salvando preço anterior");
    const BoundSql leitura = leituraAnterior(c);
    const Rows r = s.qry_Geral2.open(leitura.sql, leitura.params);
    const QDate hoje = s.clock().today();
    for (int i = 0; i < r.size(); ++i) {
        s.Qry_Geral.exec(
            "Update or Insert into preco_anterior (Data, produto, codigo_promocional, tabela, promocao_n, preco1, "
            "preco2, preco3, preco4, preco5, preco6, custo_saida, custo_filial, preco_fabrica, estoque) Values "
            "(:Data, :produto, :codigo_promocional, :tabela, :promocao_n, :preco1, :preco2, :preco3, :preco4, "
            ":preco5, :preco6, :custo_saida, :custo_filial, :preco_fabrica, :estoque) Matching (codigo_promocional)",
            {{":Data", hoje},
             {":produto", r.integer(i, "codigo_referencia")},
             {":codigo_promocional", r.integer(i, "codigo")},
             {":tabela", r.text(i, "tabela")},
             {":promocao_n", 0},
             {":preco1", r.number(i, "veldra1")},
             {":preco2", r.number(i, "veldra2")},
             {":preco3", r.number(i, "veldra3")},
             {":preco4", r.number(i, "veldra4")},
             {":preco5", r.number(i, "veldra5")},
             {":preco6", r.number(i, "veldra6")},
             {":custo_saida", r.number(i, "custo_saida")},
             {":custo_filial", r.number(i, "custo_filial")},
             {":preco_fabrica", r.number(i, "preco_fabrica")},
             {":estoque", r.integer(i, "estoque_atual")}});
    }
}

namespace {
void gravaNiveis(TFormPrincipal& s, long long codigo, const std::array<double, 6>& n) {
    s.Qry_Geral.exec("Update Produtos set Veldra1 = :Veldra1, Veldra2 = :Veldra2, Veldra3 = :Veldra3, "
                     "Veldra4 = :Veldra4, Veldra5 = :Veldra5, Veldra6 = :Veldra6 where Codigo = :Codigo",
                     {{":Veldra1", n[0]},
                      {":Veldra2", n[1]},
                      {":Veldra3", n[2]},
                      {":Veldra4", n[3]},
                      {":Veldra5", n[4]},
                      {":Veldra6", n[5]},
                      {":Codigo", codigo}});
}
} // namespace

bool DefinePrecoUnico(TFormPrincipal& s, long long codigo, double preco, const std::function<void()>& antes) {
    const auto niveis = NiveisPrecoUnico(codigo, preco, isBandStore(s.eLojas.text()));
    if (!niveis) return false;
    if (antes) antes();
    gravaNiveis(s, codigo, *niveis);
    return true;
}

// --- the variants a line wrote ---------------------------------------------------------------

std::vector<VarianteGravada> variantesGravadas(int linha, long long codigo, const Fotografia& antes,
                                               const Fotografia& depois) {
    std::vector<VarianteGravada> v;
    auto precos = [](const RowFotografada& r) {
        std::array<std::optional<double>, 6> p;
        for (size_t c = 0; c < r.colunas->size(); ++c) {
            const QString& nome = (*r.colunas)[c];
            if (nome.size() != 7 || !nome.startsWith("veldra")) continue;
            const int k = nome.at(6).digitValue() - 1;
            if (k >= 0 && k < 6 && !r.valores[c].isNull()) p[k] = r.valores[c].toDouble();
        }
        return p;
    };
    for (const auto& [chave, depoisRow] : depois) {
        if (chave.first != "produtos") continue;
        const long long c = chave.second.toLongLong();
        const auto a = antes.find(chave);
        if (c == codigo || a == antes.end()) continue;
        VarianteGravada g{linha, c, "", precos(a->second), precos(depoisRow)};
        if (g.antes == g.depois) continue;
        const PriceTableInfo* t = priceTableInfo(c);
        g.tabela = t ? t->label : "";
        v.push_back(std::move(g));
    }
    std::sort(v.begin(), v.end(), [](const VarianteGravada& a, const VarianteGravada& b) { return a.codigo < b.codigo; });
    return v;
}

QJsonObject varianteJson(const VarianteGravada& v) {
    auto lista = [](const std::array<std::optional<double>, 6>& p) {
        QJsonArray a;
        for (const auto& x : p) a.append(x ? QJsonValue(*x) : QJsonValue(QJsonValue::Null));
        return a;
    };
    return {{"variant", static_cast<qint64>(v.codigo)},
            {"listLine", v.linha},
            {"table", qs(v.tabela)},
            {"before", lista(v.antes)},
            {"after", lista(v.depois)}};
}

std::string descreveVariante(const VarianteGravada& v) {
    std::string t = "linha " + std::to_string(v.linha) + ": " + std::to_string(v.codigo) +
                    (v.tabela.empty() ? std::string() : " (" + v.tabela + ")");
    auto preco = [](const std::optional<double>& p) { return p ? moeda(*p) : std::string("vazio"); };
    bool primeiro = true;
    for (int k = 0; k < 6; ++k) {
        if (v.antes[k] == v.depois[k]) continue;
        t += (primeiro ? " " : ", ") + std::string("P") + std::to_string(k + 1) + " " + preco(v.antes[k]) + " → " +
             preco(v.depois[k]);
        primeiro = false;
    }
    return t;
}

std::optional<VarianteGravada> varianteDeJson(const QJsonObject& o) {
    if (!o.value("variant").isDouble() || !o.value("listLine").isDouble()) return std::nullopt;
    auto lista = [](const QJsonValue& j) {
        std::array<std::optional<double>, 6> p;
        const QJsonArray a = j.toArray();
        for (int k = 0; k < 6 && k < a.size(); ++k)
            if (a[k].isDouble()) p[k] = a[k].toDouble();
        return p;
    };
    VarianteGravada v;
    v.codigo = static_cast<long long>(o.value("variant").toDouble());
    v.linha = o.value("listLine").toInt();
    v.tabela = o.value("table").toString().toStdString();
    v.antes = lista(o.value("before"));
    v.depois = lista(o.value("after"));
    return v;
}

// --- the line loop ---------------------------------------------------------------------------

namespace {
// The boxes of a save in a run: its messages are kept as the line's refusal; questions and the
// screens it opens still go to the real boxes.
class RecusasDaGravacao : public Dialogs {
public:
    explicit RecusasDaGravacao(Dialogs& real) : real_(real) {}
    void message(const std::string& text) override { guarda(text); }
    void message(const std::string& text, const std::string&) override { guarda(text); }
    void information(const std::string& text) override { guarda(text); }
    void error(const std::string& text) override { guarda(text); }
    bool confirm(const std::string& text) override { return real_.confirm(text); }
    bool confirmDefaultNo(const std::string& text) override { return real_.confirmDefaultNo(text); }
    void beep() override {}
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override {
        return real_.input(caption, prompt, initial);
    }
    std::optional<std::string> openFile(const FileOptions& options) override { return real_.openFile(options); }
    bool runModal(Form& form) override { return real_.runModal(form); }
    // What the save said, or that it did not write.
    std::string texto() const { return texto_.empty() ? "A gravação não foi feita." : texto_; }

private:
    void guarda(const std::string& t) { texto_ += (texto_.empty() ? "" : " ") + t; }
    Dialogs& real_;
    std::string texto_;
};
} // namespace

int linhasPorBlocoPadrao() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TARVELO_BLOCO_LOTE", &ok);
    return ok && n >= 0 ? n : 256;
}

ExecucaoLote::ExecucaoLote(TFormPrincipal& s, BatchList& lista, OpcoesLote opcoes, bool calculaPrecos)
    : s_(s), lista_(lista), opcoes_(opcoes), calculaPrecos_(calculaPrecos), motivosNao_(motivosDoNao(lista)) {}

namespace {
// A journal that failed: the line's fate is in its message, which the run's error keeps whole.
class DiarioParou : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
} // namespace

void ExecucaoLote::executa() {
    // The statements of a line are prepared once for the whole run.
    const Connection::KeepPrepared preparados(s_.AIBZEB);
    // However the loop ends, the lines done say which later line wrote their code again.
    struct Depois {
        ExecucaoLote& e;
        ~Depois() {
            try {
                e.substituidas();
            } catch (...) {} // the error that stopped the loop is the one to report
        }
    } depois{*this};
    for (int i = 0; i < lista_.count();) {
        if (linhasPorBloco > 0 && !semBlocos_) {
            i = bloco(i);
        } else {
            umaLinha(i);
            ++i;
        }
    }
}

void ExecucaoLote::umaLinha(int i) {
    if (antesLinha) antesLinha(i + 1, lista_.count());
    try {
        throwIfStopped();
        linha(i);
    } catch (...) { parouNaLinha(i, std::current_exception()); }
    ++feitas;
    if (aposLinha) aposLinha(i + 1, lista_.count());
}

// --- the lines by blocks -----------------------------------------------------------------------
//
// A block's lines touch families no other line of the block touches. Their reads are made for
// the whole block first, each as the line makes it and seeing the line's direct writes (applied
// and undone again); then each line runs through the screen as on its own, its reads answered
// from what was read and its writes held; then the block's writes go to the database in a few
// statements, each line's whole or not at all, with the journal's pictures of each line read
// before and after its writes; and the block commits once, its journal on the disk first. A line
// the block cannot take (a read it did not make, a write that fails) ends it: the lines before
// it are committed and that line runs on its own, as the run line by line runs it.

namespace {

// A line's reads made for it: each answers the first read of the same text and parameters.
using Respostas = std::vector<std::pair<BoundSql, Rows>>;

// The screen's statements during a block: the reads made for the line answered, its writes
// held. A read made for no line goes with what the block holds (descarrega), and with the reads
// the line already took, read again after its writes: they answer the line's next reads of them.
class Interceptador : public Connection::Interceptor {
public:
    explicit Interceptador(QueryPair& q) : q_(q) {}
    void comeca(Respostas r) {
        respostas_ = std::move(r);
        tomadas_.clear();
        escritas.clear();
    }
    std::optional<Rows> read(const BoundSql& s) override {
        for (auto it = respostas_.begin(); it != respostas_.end(); ++it)
            if (it->first.sql == s.sql && sameParams(it->first.params, s.params)) {
                Rows r = std::move(it->second);
                tomadas_.push_back(std::move(it->first));
                respostas_.erase(it);
                return r;
            }
        ++foraDoBloco;
        if (!descarrega) return std::nullopt;
        // The line's earlier reads again, and this one, with everything the block holds.
        std::vector<BoundSql> leituras = std::move(tomadas_);
        tomadas_.clear();
        leituras.push_back(s);
        std::vector<Rows> lidas = descarrega(leituras);
        Rows r = std::move(lidas.back());
        lidas.pop_back();
        for (size_t k = 0; k < lidas.size(); ++k) respostas_.push_back({std::move(leituras[k]), std::move(lidas[k])});
        tomadas_.push_back(s);
        return r;
    }
    void hold(const BoundSql& s) override {
        // A value its column cannot take fails here, where the statement itself would fail.
        q_.checkValues(s);
        escritas.push_back(s);
    }
    std::vector<BoundSql> escritas; // the line's writes held since its start or since they were sent
    int foraDoBloco = 0;
    // Sends what the block holds, then the reads; their rows, in order.
    std::function<std::vector<Rows>(const std::vector<BoundSql>&)> descarrega;

private:
    QueryPair& q_;
    Respostas respostas_;
    std::vector<BoundSql> tomadas_; // the reads the line took from the block
};

// The previous calculation's read names its code in digits; sent with a block it is bound, so
// that the block's text is the same whatever the code and its preparation is kept for the next.
BoundSql ligada(const BoundSql& s) {
    static const QString prefixo = [] {
        QString t = TFormPrincipal::LeituraCalculoAnterior(0).sql;
        t.chop(1);
        return t;
    }();
    if (!s.params.empty() || !s.sql.startsWith(prefixo)) return s;
    const QString digitos = s.sql.mid(prefixo.size());
    bool ok = false;
    const long long codigo = digitos.toLongLong(&ok);
    if (!ok || QString::number(codigo) != digitos) return s;
    return TFormPrincipal::LeituraCalculoAnteriorLigada(codigo);
}

// The block stopped at a line while it sent what it held (the line recorded where it stopped).
struct BlocoInterrompido {};

// The connection to the database went away: nothing of the block can be written any more.
bool conexaoPerdida(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const DatabaseError& d) { return d.connectionLost(); } catch (...) {}
    return false;
}

} // namespace

struct ExecucaoLote::LinhaDoBloco {
    int i = 0;
    long long codigo = 0;
    BatchLine l;
    bool marca = false, marcaDaLinha = true;
    int recusadasAntes = 0;
    Respostas respostas;
    QString painel;                   // the panel's read
    std::optional<Rows> painelDepois; // the panel after an earlier line's save removed its rows
    std::vector<BoundSql> escritas;
    bool enviada = false;    // its writes are in the transaction
    bool fotografada = false; // its pictures before its writes were read
    bool partida = false;    // some of its writes went before the line was done
    bool limpa = false;      // it removes the placeholder promotion rows (a save)
    std::vector<Rows> antes, depois; // the journal's pictures
    std::optional<Rows> gravados;
};

void ExecucaoLote::leFamilias(int de, int ate) {
    std::vector<long long> faltam;
    std::unordered_set<long long> vistos;
    for (int k = de; k < ate; ++k) {
        long long c = 0;
        try {
            c = inteiro(lista_.line(k), "Codigo");
        } catch (const std::exception&) { continue; }
        if (!referencia_.count(c) && vistos.insert(c).second) faltam.push_back(c);
    }
    constexpr size_t kPorLeitura = 500;
    for (size_t p = 0; p < faltam.size(); p += kPorLeitura) {
        const auto [em, params] = listaDeCodigos(faltam, p, p + kPorLeitura);
        for (size_t k = p; k < faltam.size() && k < p + kPorLeitura; ++k) referencia_[faltam[k]] = 0;
        const Rows r = s_.Qry_Geral.open("Select q.Codigo as Pedido, p.Codigo, p.Codigo_Referencia from Produtos q "
                                         "join Produtos p on p.Codigo_Referencia = q.Codigo_Referencia where "
                                         "q.Codigo in (" + em + ")",
                                         params);
        std::unordered_set<long long> refs;
        for (int i = 0; i < r.size(); ++i) {
            const long long ref = r.integer(i, "Codigo_Referencia");
            referencia_[r.integer(i, "Pedido")] = ref;
            if (refs.insert(ref).second) familia_[ref].clear();
        }
        for (int i = 0; i < r.size(); ++i) {
            std::vector<long long>& f = familia_[r.integer(i, "Codigo_Referencia")];
            const long long c = r.integer(i, "Codigo");
            if (std::find(f.begin(), f.end(), c) == f.end()) f.push_back(c);
        }
    }
}

int ExecucaoLote::bloco(int a) {
    const int n = lista_.count();
    if (porLinha_.count(a)) {
        umaLinha(a);
        return a + 1;
    }
    try {
        leFamilias(a, std::min(n, a + linhasPorBloco));
    } catch (...) { parouNaLinha(a, std::current_exception()); }
    // The lines of the block: each touches its code and its code's family, which no other line
    // of the block touches.
    std::vector<LinhaDoBloco> linhas;
    std::unordered_set<long long> tocados;
    for (int k = a; k < n && static_cast<int>(linhas.size()) < linhasPorBloco && !porLinha_.count(k); ++k) {
        LinhaDoBloco x;
        x.i = k;
        try {
            x.codigo = inteiro(lista_.line(k), "Codigo");
        } catch (const std::exception&) {
            porLinha_.insert(k);
            break;
        }
        std::vector<long long> pegada{x.codigo};
        const long long ref = referencia_[x.codigo];
        if (ref != 0) {
            pegada.push_back(ref);
            for (long long c : familia_[ref]) pegada.push_back(c);
        }
        bool livre = true;
        for (long long c : pegada) livre = livre && !tocados.count(c);
        if (!livre) break;
        tocados.insert(pegada.begin(), pegada.end());
        linhas.push_back(std::move(x));
    }
    if (linhas.empty()) {
        umaLinha(a);
        return a + 1;
    }

    // The reads of the block, each line's seeing its own direct writes, applied and undone.
    const bool calcula = calculaPrecos_ && !opcoes_.naoCalcular;
    const QString limpeza = Gravacao::limpezaPromocoes(s_.loja());
    std::vector<BlockStep> sonda;
    std::vector<int> daLinha; // the line of each step ("-1 - line" for the panel after the clean-up)
    std::vector<size_t> carregam;
    for (size_t j = 0; j < linhas.size(); ++j) {
        const BatchLine& l = lista_.line(linhas[j].i);
        const long long codigo = linhas[j].codigo, ref = referencia_[codigo];
        bool carrega = false, anterior = false;
        try {
            carrega = calcula && texto(l, "Calculado") != kNao && numero(l, "NovoPreco1") > 0 && ref != 0;
            anterior = calculaPrecos_ && opcoes_.guardarAnterior && codigo == inteiro(l, "CodRef");
            if (carrega) {
                bool marca = false;
                for (const Comando& c : comandosDiretos(l, marca)) {
                    sonda.push_back({{c.sql, c.params}, false, static_cast<int>(j)});
                    daLinha.push_back(static_cast<int>(j));
                }
            }
        } catch (const std::exception&) {
            // A value of the line that the line itself refuses: it runs on its own and says so.
            porLinha_.insert(linhas[j].i);
            linhas.resize(j);
            break;
        }
        // Each read as the line makes it, and as it is read for it.
        std::vector<std::pair<BoundSql, BoundSql>> leituras;
        if (carrega) {
            TFormPrincipal::LeiturasCarga c = s_.LeiturasDaCargaEmLote(codigo, ref);
            linhas[j].painel = c.painel.sql;
            leituras = {{c.produto, c.produto},
                        {c.calculoAnterior, c.calculoAnteriorLigado},
                        {c.painel, c.painel}};
            carregam.push_back(j);
        }
        if (anterior) leituras.push_back({leituraAnterior(codigo), leituraAnterior(codigo)});
        for (auto& [comoLe, lida] : leituras) {
            linhas[j].respostas.push_back({std::move(comoLe), Rows()});
            sonda.push_back({std::move(lida), true, static_cast<int>(j)});
            daLinha.push_back(static_cast<int>(j));
        }
    }
    if (linhas.empty()) {
        umaLinha(a);
        return a + 1;
    }
    // A save removes promotion rows of every family: the panels as the lines after one see them.
    const int depoisDaLimpeza = static_cast<int>(linhas.size());
    if (carregam.size() > 1) {
        sonda.push_back({{limpeza, {}}, false, depoisDaLimpeza});
        daLinha.push_back(-1);
        for (size_t j : carregam) {
            sonda.push_back({s_.LeiturasDaCargaEmLote(linhas[j].codigo, referencia_[linhas[j].codigo]).painel, true,
                             depoisDaLimpeza});
            daLinha.push_back(-1 - static_cast<int>(j));
        }
    }
    if (!sonda.empty()) {
        std::optional<BlockResult> r;
        try {
            if (s_.AIBZEB.inTransaction()) {
                // In a preview the block is inside its transaction: undone to a savepoint.
                Savepoint p(s_.AIBZEB, "TARVELO_SONDA");
                r = s_.Qry_Geral.runBlock(sonda);
                p.rollback();
            } else {
                // Another program's rows are not waited for here: the line that needs one runs on
                // its own.
                Transaction t(s_.AIBZEB, Transaction::NoWait{});
                r = s_.Qry_Geral.runBlock(sonda);
                t.rollback();
            }
        } catch (...) { parouNaLinha(a, std::current_exception()); }
        if (!r) {
            // A type no block declares: the whole run line by line.
            semBlocos_ = true;
            return a;
        }
        if (conexaoPerdida(r->error)) parouNaLinha(a, r->error);
        if (r->error && r->failedGroup < depoisDaLimpeza) {
            porLinha_.insert(linhas[static_cast<size_t>(r->failedGroup)].i);
            linhas.resize(static_cast<size_t>(r->failedGroup));
            if (linhas.empty()) {
                umaLinha(a);
                return a + 1;
            }
        }
        std::vector<size_t> respondidas(linhas.size());
        for (size_t k = 0; k < sonda.size(); ++k) {
            if (!sonda[k].read) continue;
            const int d = daLinha[k];
            if (d >= 0 && static_cast<size_t>(d) < linhas.size()) {
                LinhaDoBloco& x = linhas[static_cast<size_t>(d)];
                x.respostas[respondidas[static_cast<size_t>(d)]++].second = std::move(r->rows[k]);
            } else if (d < 0 && !r->error && static_cast<size_t>(-1 - d) < linhas.size()) {
                linhas[static_cast<size_t>(-1 - d)].painelDepois = std::move(r->rows[k]);
            }
        }
    }

    // Each line through the screen, in the block's transaction.
    const EscritaLinha escrita = !calculaPrecos_       ? EscritaLinha::Diretos
                                 : opcoes_.naoCalcular ? EscritaLinha::Precos
                                                       : EscritaLinha::Gravacao;
    const bool fotografa = diario || escrita == EscritaLinha::Gravacao;
    const QString limpas = Gravacao::promocoesDaLimpeza(s_.loja());
    const bool gravados = calculaPrecos_ && lista_.fields().indexOf(kGravados[0]) >= 0;
    std::optional<Transaction> transacao;
    std::optional<Savepoint> inicio;
    try {
        transacao.emplace(s_.AIBZEB, gravacao(s_).saveLockTimeout);
        if (transacao->joined()) inicio.emplace(s_.AIBZEB, "TARVELO_BLOCO");
    } catch (...) { parouNaLinha(a, std::current_exception()); }
    Transaction& tx = *transacao;
    const auto desfaz = [&] {
        if (inicio) inicio->rollback();
        else tx.rollback();
    };
    // The groups of the lines [de, ate) not sent yet, each its pictures around its writes; the
    // last one `inteira` or up to its writes so far.
    const auto grupos = [&](size_t de, size_t ate, bool inteira) {
        std::vector<BlockStep> g;
        for (size_t j = de; j < ate; ++j) {
            LinhaDoBloco& x = linhas[j];
            const int grupo = static_cast<int>(j);
            if (fotografa && !x.fotografada)
                for (BoundSql& b : leiturasFotografia(x.codigo, escrita, limpas)) g.push_back({std::move(b), true, grupo});
            for (const BoundSql& e : x.escritas) g.push_back({e, false, grupo});
            if (!inteira && j + 1 == ate) continue;
            if (fotografa)
                for (BoundSql& b : leiturasFotografia(x.codigo, escrita, limpas)) g.push_back({std::move(b), true, grupo});
            if (gravados) g.push_back({leituraGravados(x.codigo), true, grupo});
        }
        return g;
    };
    // What one sending of groups read for each line; the reads past `extras` steps from the end
    // are the interceptor's.
    const auto guarda = [&](const std::vector<BlockStep>& g, BlockResult& r, size_t ate, bool inteira) {
        for (size_t k = 0; k < g.size();) {
            LinhaDoBloco& x = linhas[static_cast<size_t>(g[k].group)];
            size_t e = k;
            while (e < g.size() && g[e].group == g[k].group) ++e;
            std::vector<Rows> lidas;
            for (size_t m = k; m < e; ++m)
                if (g[m].read) lidas.push_back(std::move(r.rows[m]));
            const bool parte = !inteira && static_cast<size_t>(g[k].group) + 1 == ate;
            size_t m = 0;
            if (fotografa && !x.fotografada)
                for (; m < 2 && m < lidas.size(); ++m) x.antes.push_back(std::move(lidas[m]));
            x.fotografada = fotografa;
            if (!parte) {
                for (size_t d = 0; d < 2 && fotografa && m < lidas.size(); ++d, ++m) x.depois.push_back(std::move(lidas[m]));
                if (gravados && m < lidas.size()) x.gravados = std::move(lidas[m]);
            }
            k = e;
        }
    };
    size_t enviadas = 0; // the lines whose writes are in the transaction
    size_t feitasNoBloco = 0, iniciadas = 0;
    int falhou = -1; // the line that stopped the block; -2: the block must go, its lines one by one
    std::exception_ptr perdida; // the connection went away
    // Sends the lines [enviadas, ate), the last one up to its writes so far unless `inteira`, then
    // `leituras`: their rows. False when one of them failed (falhou says which).
    const auto envia = [&](size_t ate, bool inteira, const std::vector<BoundSql>& leituras,
                           std::vector<Rows>* lidas) {
        std::vector<BlockStep> g = grupos(enviadas, ate, inteira);
        const size_t proprias = g.size();
        for (const BoundSql& l : leituras) g.push_back({ligada(l), true, static_cast<int>(ate) - 1});
        if (g.empty()) {
            enviadas = ate;
            return true;
        }
        std::optional<BlockResult> r;
        try {
            r = s_.Qry_Geral.runBlock(g);
        } catch (...) {
            // Nothing of it ran (its statements could not be described).
            falhou = static_cast<int>(enviadas);
            if (conexaoPerdida(std::current_exception())) perdida = std::current_exception();
            return false;
        }
        if (!r) {
            semBlocos_ = true;
            falhou = -2;
            return false;
        }
        if (lidas)
            for (size_t k = proprias; k < g.size(); ++k) lidas->push_back(std::move(r->rows[k]));
        g.resize(proprias);
        guarda(g, *r, ate, inteira);
        const size_t feitas = r->error ? static_cast<size_t>(r->failedGroup) : ate;
        for (size_t k = enviadas; k < feitas; ++k) linhas[k].enviada = true;
        enviadas = feitas;
        if (!r->error) return true;
        // A line whose first writes went already cannot be undone alone.
        const bool partida = static_cast<size_t>(r->failedGroup) < linhas.size() &&
                             linhas[static_cast<size_t>(r->failedGroup)].partida;
        falhou = r->failedAfterWrites || partida ? -2 : r->failedGroup;
        if (conexaoPerdida(r->error)) perdida = r->error;
        return false;
    };
    Interceptador x(s_.Qry_Geral);
    x.descarrega = [&](const std::vector<BoundSql>& leituras) {
        // A read the block did not make: what the block holds goes first, with the line's writes
        // so far; the line goes on, its later writes held again.
        const size_t j = feitasNoBloco;
        linhas[j].escritas = std::move(x.escritas);
        x.escritas.clear();
        for (const BoundSql& e : linhas[j].escritas) linhas[j].limpa = linhas[j].limpa || e.sql == limpeza;
        std::vector<Rows> lidas;
        if (!envia(j + 1, false, leituras, &lidas)) throw BlocoInterrompido{};
        linhas[j].partida = linhas[j].partida || !linhas[j].escritas.empty();
        linhas[j].enviada = false; // the rest of it is still to go
        linhas[j].escritas.clear();
        enviadas = j;
        return lidas;
    };
    {
        const Connection::Intercepting com(s_.AIBZEB, x);
        bool limpou = false;
        for (size_t j = 0; j < linhas.size(); ++j) {
            LinhaDoBloco& l = linhas[j];
            if (antesLinha) antesLinha(l.i + 1, n);
            Respostas r = std::move(l.respostas);
            // After a save of the block, the panel as the save left it.
            if (limpou && l.painelDepois)
                for (auto& [leitura, rows] : r)
                    if (leitura.sql == l.painel) rows = *l.painelDepois;
            x.comeca(std::move(r));
            l.l = lista_.line(l.i);
            l.recusadasAntes = recusadas;
            iniciadas = j + 1;
            try {
                // A stop signal closes the database: what the block holds cannot be written.
                try {
                    throwIfStopped();
                } catch (...) {
                    perdida = std::current_exception();
                    break;
                }
                l.marcaDaLinha = processa(l.i, l.l, l.marca);
            } catch (const BlocoInterrompido&) {
                break;
            } catch (...) {
                // A line some of whose writes went cannot be undone alone.
                falhou = l.partida ? -2 : static_cast<int>(j);
                if (conexaoPerdida(std::current_exception())) perdida = std::current_exception();
                break;
            }
            l.escritas = std::move(x.escritas);
            for (const BoundSql& e : l.escritas) l.limpa = l.limpa || e.sql == limpeza;
            limpou = limpou || l.limpa;
            feitasNoBloco = j + 1;
        }
        leiturasForaDoBloco += x.foraDoBloco;
    }
    const auto semConexao = [&] {
        // Nothing of the block is written, and its lines say so.
        tx.rollback();
        recusadas = linhas.front().recusadasAntes;
        naoGravadas(linhas, iniciadas, textoDoFirebird(describeError(perdida).message));
        parouNaLinha(linhas.front().i, perdida);
    };
    if (perdida) semConexao();
    // The writes of the lines done that the block still holds.
    if (falhou == -1 && enviadas < feitasNoBloco) envia(feitasNoBloco, true, {}, nullptr);
    else if (falhou >= 0 && enviadas < static_cast<size_t>(falhou)) {
        const int f = falhou;
        if (envia(static_cast<size_t>(f), true, {}, nullptr)) falhou = f;
    }
    if (perdida) semConexao();
    if (falhou == -2) {
        // A type no block declares, or a line that cannot be undone alone: the block is undone
        // and its lines run one by one.
        desfaz();
        recusadas = linhas.front().recusadasAntes;
        if (!semBlocos_)
            for (const LinhaDoBloco& l : linhas) porLinha_.insert(l.i);
        return a;
    }
    const size_t prontas = falhou >= 0 ? static_cast<size_t>(falhou) : feitasNoBloco;
    if (prontas < iniciadas) recusadas = linhas[prontas].recusadasAntes;
    if (prontas > 0) confirma(linhas, prontas, tx);
    else desfaz();
    if (falhou < 0) return linhas[prontas - 1].i + 1;
    // The line that stopped the block runs on its own: it fails as it fails on its own, or, when
    // what stopped it is gone, it is written and the run goes on.
    umaLinha(linhas[prontas].i);
    return linhas[prontas].i + 1;
}

void ExecucaoLote::naoGravadas(const std::vector<LinhaDoBloco>& linhas, size_t n, const std::string& motivo) {
    if (n == 0) return;
    const std::string quais = n == 1 ? "a linha " + std::to_string(linhas[0].i + 1)
                                     : "as linhas " + std::to_string(linhas[0].i + 1) + " a " +
                                           std::to_string(linhas[n - 1].i + 1);
    for (size_t j = 0; j < n; ++j) {
        BatchLine l = lista_.line(linhas[j].i);
        poeMensagem(l, "não gravada: " + quais + " iam juntas ao banco de dados e não chegaram a ser gravadas (" +
                           motivo + ")");
        lista_.post(linhas[j].i, std::move(l));
    }
}

void ExecucaoLote::confirma(std::vector<LinhaDoBloco>& linhas, size_t n, Transaction& tx) {
    const EscritaLinha escrita = !calculaPrecos_       ? EscritaLinha::Diretos
                                 : opcoes_.naoCalcular ? EscritaLinha::Precos
                                                       : EscritaLinha::Gravacao;
    const bool fotografa = diario || escrita == EscritaLinha::Gravacao;
    std::vector<EntradaDiario> entradas;
    std::vector<std::vector<VarianteGravada>> porLinha(n);
    for (size_t j = 0; j < n; ++j) {
        LinhaDoBloco& x = linhas[j];
        if (x.gravados) poeGravados(x.l, *x.gravados);
        if (!fotografa) continue;
        const Fotografia antes = montaFotografia(x.antes, escrita);
        const Fotografia depois = montaFotografia(x.depois, escrita);
        porLinha[j] = variantesGravadas(x.i + 1, x.codigo, antes, depois);
        if (!diario) continue;
        std::vector<LinhaTabela> d = diferencas(antes, depois);
        if (!d.empty()) entradas.push_back({x.i + 1, x.codigo, std::move(d)});
    }
    const auto quais = [&] {
        return n == 1 ? "A linha " + std::to_string(linhas[0].i + 1)
                      : "As linhas " + std::to_string(linhas[0].i + 1) + " a " + std::to_string(linhas[n - 1].i + 1);
    };
    bool commitou = false;
    std::string falhaDiario;
    const auto commit = [&] {
        tx.commit();
        commitou = true;
    };
    try {
        // The block's entries reach the disk while the block commits.
        if (!entradas.empty()) diario->anota(entradas, commit);
        else commit();
    } catch (const DiarioFalhou& e) {
        tx.rollback();
        if (!commitou)
            throw DiarioParou(quais() + (n == 1 ? " não foi gravada: " : " não foram gravadas: ") + e.what() +
                              ". O lote parou.");
        falhaDiario = e.what();
    } catch (const std::exception& e) {
        // Not committed: the block's lines are not written, and say so.
        naoGravadas(linhas, n, textoDoFirebird(e.what()));
        parouNaLinha(linhas[0].i, std::current_exception());
    }
    for (size_t j = 0; j < n; ++j) {
        LinhaDoBloco& x = linhas[j];
        // Without a journal a line counts as written by its mark.
        if (diario ? std::any_of(entradas.begin(), entradas.end(), [&](const EntradaDiario& e) { return e.linha == x.i + 1; })
                   : x.marca)
            ++gravadas;
        marcaLinha(x.l, x.marca, x.marcaDaLinha);
        lista_.post(x.i, std::move(x.l));
        variantes.insert(variantes.end(), porLinha[j].begin(), porLinha[j].end());
        ++feitas;
        if (aposLinha) aposLinha(x.i + 1, lista_.count());
    }
    if (!falhaDiario.empty())
        throw DiarioParou(quais() + (n == 1 ? " foi gravada, mas " : " foram gravadas, mas ") + falhaDiario +
                          ". O lote parou.");
}

std::string problemaCaminhoPlanilha(const QString& caminho) {
    const int n = characterCount(caminho.toStdString());
    if (n <= Gravacao::kMaiorArquivo) return {};
    return "o caminho da planilha tem " + std::to_string(n) + " caracteres, mais do que os " +
           std::to_string(Gravacao::kMaiorArquivo) +
           " que o registro do cálculo guarda (coluna Arquivo): copie a planilha para uma pasta de caminho mais curto";
}

void ExecucaoLote::parouNaLinha(int i, std::exception_ptr erro) {
    // A preview keeps nothing and says so itself; a journal's failure says what the line kept.
    if (simulando_) std::rethrow_exception(erro);
    try {
        std::rethrow_exception(erro);
    } catch (const DiarioParou& e) { throw std::runtime_error(e.what()); } catch (...) {}
    const std::string propria = describeError(erro).message;
    // The line keeps its own message; the run's error says where the run stopped and what stays.
    BatchLine l = lista_.line(i);
    if (l.fields().indexOf("Mensagem") >= 0) {
        l.set("Mensagem", cutToWidth(propria, l.fields()[l.fields().indexOf("Mensagem")].width));
        lista_.post(i, std::move(l));
    }
    const std::string antes = gravadas == 0   ? "nenhuma linha foi gravada antes dela"
                              : gravadas == 1 ? "1 linha foi gravada antes dela e fica gravada"
                                              : std::to_string(gravadas) + " linhas foram gravadas antes dela e ficam gravadas";
    const std::string m = "O lote parou na linha " + std::to_string(i + 1) + " de " + std::to_string(lista_.count()) +
                          " (código " + texto(lista_.line(i), "Codigo") + "): " + antes + "; a linha " +
                          std::to_string(i + 1) + (i + 1 < lista_.count() ? " e as seguintes não foram gravadas.\n"
                                                                         : " não foi gravada.\n") +
                          propria;
    // The error keeps its kind, for the error log.
    try {
        std::rethrow_exception(erro);
    } catch (const DatabaseError& e) {
        throw DatabaseError(m, e.nativeCode());
    } catch (const ConversionError&) { throw ConversionError(m); } catch (...) { throw std::runtime_error(m); }
}

void ExecucaoLote::substituidas() {
    if (!calculaPrecos_) return;
    // The last line that wrote each code's prices, and what it left: the line's own code (a
    // "SIM" line, its Gravado columns) or a variant its family's save wrote.
    struct Ultima {
        int linha = 0; // 1-based
        std::array<std::optional<double>, 6> precos;
        bool propria = false;
    };
    std::unordered_map<long long, Ultima> ultima;
    size_t v = 0;
    for (int i = 0; i < feitas && i < lista_.count(); ++i) {
        const BatchLine& l = lista_.line(i);
        for (; v < variantes.size() && variantes[v].linha <= i + 1; ++v)
            if (variantes[v].linha == i + 1) ultima[variantes[v].codigo] = {i + 1, variantes[v].depois, false};
        long long codigo = 0;
        try {
            codigo = inteiro(l, "Codigo");
        } catch (const std::exception&) { continue; }
        if (texto(l, "Calculado") != kSim || l.fields().indexOf(kGravados[0]) < 0) continue;
        Ultima u{i + 1, {}, true};
        for (int k = 0; k < 6; ++k)
            if (tem(l, kGravados[k])) u.precos[k] = l.number(kGravados[k]);
        ultima[codigo] = u;
    }
    for (int i = 0; i < feitas && i < lista_.count(); ++i) {
        BatchLine l = lista_.line(i);
        long long codigo = 0;
        try {
            codigo = inteiro(l, "Codigo");
        } catch (const std::exception&) { continue; }
        const auto it = ultima.find(codigo);
        if (it == ultima.end() || it->second.linha <= i + 1 || l.fields().indexOf(kGravados[0]) < 0) continue;
        const Ultima& u = it->second;
        const std::string por = "linha " + std::to_string(u.linha) +
                                (u.propria ? std::string() : " (código " + texto(lista_.line(u.linha - 1), "Codigo") + ")");
        if (texto(l, "Calculado") == kSim) juntaMensagem(l, "substituída pela " + por);
        else juntaMensagem(l, "o código foi gravado depois pela " + por);
        // The prices the database keeps for the code: those the last line that wrote it left.
        for (int k = 0; k < 6; ++k) {
            if (u.precos[k]) l.set(kGravados[k], *u.precos[k]);
            else l.clear(kGravados[k]);
        }
        lista_.post(i, std::move(l));
    }
}

void ExecucaoLote::simula() {
    simulando_ = true;
    struct Fim {
        bool& f;
        ~Fim() { f = false; }
    } fim{simulando_};
    Transaction previa(s_.AIBZEB, gravacao(s_).saveLockTimeout);
    // A line's error says what a run keeps; a preview keeps nothing, and says so first.
    auto parou = [this] {
        return "A simulação parou na linha " + std::to_string(feitas + 1) + " e nada foi gravado.\n";
    };
    try {
        executa();
    } catch (const DatabaseError& e) {
        throw DatabaseError(parou() + e.what(), e.nativeCode());
    } catch (const std::exception& e) { throw std::runtime_error(parou() + e.what()); }
    previa.rollback();
}

std::string ExecucaoLote::registro(int i) const {
    return " registro " + std::to_string(i + 1) + "/" + std::to_string(lista_.count());
}

void ExecucaoLote::linha(int i) {
    BatchLine l = lista_.line(i);
    bool marca = false;
    bool marcaDaLinha = true; // false: the line keeps the mark it has
    // Every write of the line is one transaction: the line is written whole or not at all, and a
    // row another program holds is waited for as long as a save waits.
    Transaction tx(s_.AIBZEB, gravacao(s_).saveLockTimeout);
    // The journal's values before and after the line are read in its own transaction, from the
    // tables the line's mode may write.
    const EscritaLinha escrita = !calculaPrecos_       ? EscritaLinha::Diretos
                                 : opcoes_.naoCalcular ? EscritaLinha::Precos
                                                       : EscritaLinha::Gravacao;
    bool gravada = false;
    std::string falhaDiario;
    // A family's save writes its variants too: the pictures of the family say which and how.
    const bool fotografa = diario || escrita == EscritaLinha::Gravacao;
    std::vector<VarianteGravada> daLinha;
    try {
        const long long codigo = fotografa ? inteiro(l, "Codigo") : 0;
        const QString limpas = Gravacao::promocoesDaLimpeza(s_.loja());
        const Fotografia antes = fotografa ? fotografaFamilia(s_.Qry_Geral, codigo, escrita, limpas) : Fotografia();
        marcaDaLinha = processa(i, l, marca);
        // What the line leaves in the database, which the standard prices or a family's save may
        // have made other than the list's prices: read in the line's own transaction.
        if (calculaPrecos_) leGravados(l);
        std::vector<LinhaTabela> escritas;
        const auto commit = [&] {
            tx.commit();
            gravada = true;
            // Without a journal a line counts as written by its mark.
            if (diario ? !escritas.empty() : marca) ++gravadas;
        };
        // The line's entry reaches the disk while the line commits.
        if (fotografa) {
            const Fotografia depois = fotografaFamilia(s_.Qry_Geral, codigo, escrita, limpas);
            daLinha = variantesGravadas(i + 1, codigo, antes, depois);
            if (diario) escritas = diferencas(antes, depois);
        }
        if (!escritas.empty()) diario->anota(i + 1, codigo, escritas, commit);
        else commit();
    } catch (const DatabaseError& e) {
        tx.rollback();
        // The save names the lock itself; a direct write's lock is named here.
        if (!e.lockConflict() || std::string(e.what()).rfind("Outro programa", 0) == 0) throw;
        throw DatabaseError("Outro programa está alterando o código " + texto(l, "Codigo") +
                                ". Execute a lista de novo em instantes.\n(" + textoDoFirebird(e.what()) + ")",
                            e.nativeCode());
    } catch (const DiarioFalhou& e) {
        tx.rollback();
        if (!gravada)
            throw DiarioParou("A linha " + std::to_string(i + 1) + " não foi gravada: " + e.what() + ". O lote parou.");
        falhaDiario = e.what();
    }
    marcaLinha(l, marca, marcaDaLinha);
    lista_.post(i, std::move(l));
    variantes.insert(variantes.end(), daLinha.begin(), daLinha.end());
    // A line the journal cannot take stops the run, once the line keeps its mark.
    if (!falhaDiario.empty())
        throw DiarioParou("A linha " + std::to_string(i + 1) + " foi gravada, mas " + falhaDiario + ". O lote parou.");
}

bool ExecucaoLote::processa(int i, BatchLine& l, bool& marca) {
    // The line's Mensagem is this run's.
    if (tem(l, "Mensagem")) l.clear("Mensagem");
    gravaDiretos(l, marca);
    if (calculaPrecos_ && !opcoes_.naoCalcular) return calculaLinha(i, l, marca);
    if (calculaPrecos_) definePrecos(i, l, marca);
    return true;
}

void ExecucaoLote::marcaLinha(BatchLine& l, bool marca, bool marcaDaLinha) const {
    // A line of direct writes alone is "SIM" when it wrote flags.
    if (marcaDaLinha && !marca && !calculaPrecos_) poeMensagem(l, "sem flags de promoção nem de compras a gravar");
    if (marcaDaLinha) l.set("Calculado", marca ? kSim : kNao);
}

void ExecucaoLote::leGravados(BatchLine& l) {
    if (l.fields().indexOf(kGravados[0]) < 0) return; // a list file from before the field
    const BoundSql leitura = leituraGravados(inteiro(l, "Codigo"));
    poeGravados(l, s_.Qry_Geral.open(leitura.sql, leitura.params));
}

void ExecucaoLote::poeGravados(BatchLine& l, const Rows& r) {
    if (l.fields().indexOf(kGravados[0]) < 0) return;
    for (int k = 0; k < 6; ++k) {
        const QString coluna = QString("Veldra%1").arg(k + 1);
        if (r.empty() || r.value(0, coluna).isNull()) l.clear(kGravados[k]);
        else l.set(kGravados[k], r.number(0, coluna));
    }
}

std::vector<Comando> ExecucaoLote::comandosDiretos(const BatchLine& l, bool& marca) const {
    std::vector<Comando> c;
    const long long codigo = inteiro(l, "Codigo");
    if (auto f = comandoFlags(l)) {
        c.push_back(std::move(*f));
        marca = true;
    }
    if (auto p = comandoCompras(l)) {
        c.push_back(std::move(*p));
        marca = true;
    }
    if (tem(l, "Origem") && priceTableOf(codigo) == PriceTable::Normal) {
        const long long origem = inteiro(l, "Origem");
        if (origem >= 0 && origem <= 2)
            c.push_back({"Update produtos set origem_produto = :origem where codigo_referencia = :codigo",
                         {{":origem", origem}, {":codigo", codigo}}});
    }
    const std::string tabela = texto(l, "Tabela");
    if (tabela == "N") c.push_back({" Delete from tabela where codigo = :codigo ", {{":codigo", codigo}}});
    bool semPrecos = true;
    for (const char* n : kNovos) semPrecos = semPrecos && numero(l, n) == 0;
    if (semPrecos && tabela == "S") c.push_back(comandoTabela(codigo, inteiro(l, "CodRef")));
    const long long quantidade = inteiroDe(texto(l, "Quantidade")).value_or(0);
    if (quantidade > 0)
        c.push_back({"Update Produtos set Quant1 = :Quant1, Quant2 = :Quant2, Quant3 = :Quant3, "
                     "Quant4 = :Quant4 where Codigo = :Codigo",
                     {{":Quant1", quantidade},
                      {":Quant2", quantidade},
                      {":Quant3", quantidade},
                      {":Quant4", quantidade},
                      {":Codigo", codigo}}});
    return c;
}

void ExecucaoLote::gravaDiretos(const BatchLine& l, bool& marca) {
    for (const Comando& c : comandosDiretos(l, marca)) s_.Qry_Geral.exec(c.sql, c.params);
}

bool ExecucaoLote::calculaLinha(int i, BatchLine& l, bool& marca) {
    // A line that failed the minimum-price check at import keeps its mark, and says why.
    if (texto(l, "Calculado") == kNao) {
        poeMensagem(l, motivosNao_.at(i) + ": não calculada");
        return false;
    }
    TFormPrincipal& s = s_;
    s.Label8.setCaption("Calculando o código " + texto(l, "Codigo") + registro(i));
    s.repaint();
    const double p1 = numero(l, "NovoPreco1");
    if (p1 <= 0) {
        l.set("Calculado", kNao);
        poeMensagem(l, "sem Novo Preço 1 (à vista): não calculada");
        return false;
    }
    const long long codigo = inteiro(l, "Codigo");
    const bool regraCalculo = inteiro(l, "RegraPrecoCalculo") == 0;
    // The product loads as for a clerk: the code, then the date and document fields.
    s.eCodigo.setText(std::to_string(codigo));
    for (Control* c : std::initializer_list<Control*>{&s.eCodigo, &s.eData, &s.eDataEntrada, &s.eNF, &s.ePedido})
        s.focus(*c);
    const std::string quantidade = texto(l, "Quantidade");
    if (!quantidade.empty()) {
        std::vector<Edit*> campos;
        switch (priceTableOf(codigo)) {
        case PriceTable::T50: campos = {&s.eQde501, &s.eQde502, &s.eQde503}; break;
        case PriceTable::T60: campos = {&s.eQde60}; break;
        case PriceTable::T70: campos = {&s.eQde701, &s.eQde702, &s.eQde703, &s.eQde704}; break;
        case PriceTable::T80: campos = {&s.eQde80}; break;
        default: break;
        }
        for (Edit* e : campos) e->setText(quantidade);
    }
    s.focus(s.VlCalculado1);
    s.VlCalculado1.setValue(p1);
    // Leaving the cash price derives the other levels; the list's own prices are typed over them
    // unless the rule is "Cálculo".
    auto nivel = [&](Edit& campo, int k) {
        s.focus(campo);
        if (regraCalculo) return;
        const double novo = numero(l, kNovos[k]), atual = numero(l, kAtuais[k]);
        if (novo > 0) campo.setValue(novo);
        else if (novo == 0) campo.setValue(atual);
        if ((k == 2 || k == 3) && opcoes_.maiorValor && novo > 0 && novo < atual) campo.setValue(atual);
    };
    nivel(s.VlCalculado2, 1);
    nivel(s.VlCalculado3, 2);
    nivel(s.VlCalculado4, 3);
    s.focus(s.VlBalcao5);
    if (!regraCalculo) {
        const double novo = numero(l, "NovoPreco5");
        if (novo > 0) s.VlBalcao5.setValue(novo);
        else if (novo == 0) s.VlBalcao5.setValue(s.VlCalculado4.value());
    }
    s.focus(s.VlBalcao6);
    if (!regraCalculo) {
        const double novo = numero(l, "NovoPreco6");
        if (novo > 0) s.VlBalcao6.setValue(novo);
        else if (novo == 0) s.VlBalcao6.setValue(s.VlBalcao5.value() * (s.LojaBalcaoPorFaixa ? 1.1 : 1.05));
    }
    l.set("Lucro", s.eLucro.value());
    l.set("CustoSaida", s.eCusto.value());
    marca = true;
    if (texto(l, "Tabela") == "S") {
        const Comando t = comandoTabela(codigo, inteiro(l, "CodRef"));
        s.qryGeral.exec(t.sql, t.params);
    }
    if (opcoes_.lucroNegativo || s.eLucro.value() > 0) {
        // Previous prices are kept in the save's own transaction, once its checks have passed.
        struct Gancho {
            Gravacao& g;
            ~Gancho() { g.AntesDeGravar = nullptr; }
        } gancho{gravacao(s)};
        if (opcoes_.guardarAnterior && codigo == inteiro(l, "CodRef"))
            gancho.g.AntesDeGravar = [&s, codigo] { SalvaPrecoAnterior(s, codigo); };
        s.btGravar.setEnabled(true);
        // A refusal of the save's own checks is the line's outcome, kept with it, not a box.
        RecusasDaGravacao recusas(s.dialogs());
        s.setDialogsOverride(&recusas);
        struct Volta {
            TFormPrincipal& s;
            ~Volta() { s.setDialogsOverride(nullptr); }
        } volta{s};
        s.GravarCalculo();
        if (!gancho.g.gravou()) {
            marca = false;
            l.set("Mensagem", cutToWidth(recusas.texto(), 250));
            ++recusadas;
        }
    } else {
        marca = false;
        poeMensagem(l, "sem lucro (" + moeda(s.eLucro.value()) +
                           "), e \"Permitir Lucro Negavito\" está desmarcado: não gravada");
    }
    return true;
}



void ExecucaoLote::definePrecos(int i, BatchLine& l, bool& marca) {
    TFormPrincipal& s = s_;
    const long long codigo = inteiro(l, "Codigo");
    const bool guardar = opcoes_.guardarAnterior && codigo == inteiro(l, "CodRef");
    s.Label8.setCaption("Definindo preços para o código " + texto(l, "Codigo") + registro(i));
    s.repaint();
    const double p1 = numero(l, "NovoPreco1");
    marca = false;
    // A line the import marked below the minimum price is written all the same, and says so.
    const std::string minimo = texto(l, "Calculado") == kNao ? motivosNao_.at(i) : std::string();
    // Previous prices are kept only for a line that goes on to write prices, just before it does.
    auto anterior = [&] {
        if (guardar) SalvaPrecoAnterior(s, codigo);
    };
    bool gravou = false;
    std::string porque;
    if (inteiro(l, "RegraPrecoCalculo") == 0) {
        // A code outside the ranges that define the levels gets nothing: no zero price is written.
        gravou = p1 > 0 && DefinePrecoUnico(s, codigo, p1, anterior);
        if (p1 <= 0) porque = "sem Novo Preço 1 (à vista): nada gravado";
        else if (!gravou) porque = "preço único não definido para o código " + texto(l, "Codigo") + ": nada gravado";
    } else {
        std::array<double, 6> n{};
        bool todos = true;
        for (int k = 0; k < 6; ++k) {
            const double novo = numero(l, kNovos[k]);
            // Rounded first, so that a price that rounds to zero counts as none.
            n[k] = roundToStep(novo > 0 ? novo : numero(l, kAtuais[k]), 0.01);
            if (todos && n[k] <= 0)
                porque = "sem preço " + std::to_string(k + 1) + " (nem novo nem atual): nada gravado";
            todos = todos && n[k] > 0;
        }
        if (todos) {
            anterior();
            gravaNiveis(s, codigo, n);
            gravou = true;
        }
    }
    if (!gravou) {
        poeMensagem(l, minimo.empty() ? porque : minimo + "; " + porque);
        return;
    }
    if (!minimo.empty()) poeMensagem(l, minimo + ", gravada assim");
    marca = true;
    if (texto(l, "Tabela") == "S") {
        const Comando t = comandoTabela(codigo, inteiro(l, "CodRef"));
        s.qryGeral.exec(t.sql, t.params);
    }
}

bool linhaRecusada(const BatchLine& l) {
    return texto(l, "Calculado") == kNao && tem(l, "Mensagem") && !motivoDoLote(texto(l, "Mensagem"));
}

bool linhaAbaixoMinimo(const BatchLine& l) {
    return texto(l, "Calculado") == kSim && texto(l, "Mensagem").rfind(kAbaixoMinimo, 0) == 0;
}

ContagemMarcas contaMarcas(const std::vector<BatchLine>& linhas) {
    ContagemMarcas c;
    for (const BatchLine& l : linhas) {
        const std::string m = texto(l, "Calculado");
        c.sim += m == kSim;
        c.nao += m == kNao;
        c.recusadas += linhaRecusada(l);
        c.abaixoMinimo += linhaAbaixoMinimo(l);
    }
    c.semMarca = static_cast<int>(linhas.size()) - c.sim - c.nao;
    return c;
}

std::string textoLinhas(long long n) { return std::to_string(n) + (n == 1 ? " linha" : " linhas"); }

std::string textoAbaixoMinimo(int n) { return std::to_string(n) + " abaixo do preço mínimo, gravadas assim"; }

std::string ContagemMarcas::texto() const {
    std::string t = "SIM: " + std::to_string(sim) + "   NÃO: " + std::to_string(nao) +
                    " (recusadas pela gravação: " + std::to_string(recusadas) + ")";
    if (abaixoMinimo > 0) t += "   " + textoAbaixoMinimo(abaixoMinimo);
    if (semMarca > 0) t += "   sem marca: " + std::to_string(semMarca);
    return t;
}

// --- "Automático" -----------------------------------------------------------------------------

namespace {

ResultadoLote& resultado() {
    static ResultadoLote r;
    return r;
}

// The store's name as the spreadsheets write it; a text that is no store stays as it is.
std::string empresaDaLoja(const std::string& loja) {
    const StoreInfo* s = findStore(loja);
    return s ? s->sheetName : loja;
}

// The footer switch set as a user sets it: its click reaction runs when the box changes.
void rodape(TFormPrincipal& m, bool ligado) {
    if (m.eRodape.checked() == ligado) return;
    m.eRodape.setChecked(ligado);
    if (m.eRodape.OnClick) m.eRodape.OnClick();
}

} // namespace

const ResultadoLote& ultimoLote() { return resultado(); }

std::unordered_set<long long> codigosCadastrados(QueryPair& q, const BatchList& lista) {
    std::vector<long long> codigos;
    std::unordered_set<long long> vistos;
    for (const BatchLine& l : lista.lines()) {
        try {
            const long long c = inteiro(l, "Codigo");
            if (c > 0 && vistos.insert(c).second) codigos.push_back(c);
        } catch (const std::exception&) {} // the check says why
    }
    // As many codes a statement as the server takes in one list.
    constexpr size_t kPorLeitura = 1000;
    std::unordered_set<long long> cadastrados;
    for (size_t p = 0; p < codigos.size(); p += kPorLeitura) {
        const auto [em, params] = listaDeCodigos(codigos, p, p + kPorLeitura);
        const Rows r = q.open("Select Codigo from Produtos where Codigo in (" + em + ")", params);
        for (int i = 0; i < r.size(); ++i) cadastrados.insert(r.integer(i, 0));
    }
    return cadastrados;
}

void Automatico(TFormPrincipal& m) {
    Module& g = module();
    ResultadoLote& fim = resultado();
    fim = ResultadoLote{};
    g.LoteEmExecucao = true;
    // However the action ends, a later manual save gets its checks and is logged as manual.
    struct Flags {
        ~Flags() {
            module().LoteEmExecucao = false;
            module().GravacaoLote = false;
        }
    } flags;
    BatchList lista;
    OpcoesLote opcoes;
    std::string empresa;
    QString trabalho, pasta;
    bool simular = false;
    {
        TFrmLote lote(m);
        lote.EmpresaLote = empresa = empresaDaLoja(m.eLojas.text());
        lote.btCalcular.setEnabled(false);
        lote.btSimular.setEnabled(false);
        g.CalculaPrecos = false;
        g.ExecutarLote = false;
        m.dialogs().runModal(lote);
        // A view that went away without closing the screen: closed as by its close box.
        lote.guarded([&] { lote.closeByUser(); });
        lista = lote.csDados;
        opcoes.naoCalcular = lote.eNaoCalcular.checked();
        opcoes.guardarAnterior = lote.eSalvarPrecos.checked();
        opcoes.lucroNegativo = lote.eLucroNegativo.checked();
        opcoes.maiorValor = lote.eMaiorValor.checked();
        trabalho = lote.arquivoTemporario();
        pasta = lote.pastaListas();
        simular = lote.Simulacao;
        g.ArquivoLote = g.UltimaPlanilha;
    }
    if (lista.empty() || !g.ExecutarLote) {
        m.focus(m.eCodigo);
        return;
    }
    const std::string n = std::to_string(lista.count());
    // A preview writes nothing: it needs no confirmation.
    if (!simular && !m.dialogs().confirmDefaultNo(opcoes.naoCalcular
                                                      ? "Deseja apena atualizar os preços de todos os " + n + " itens?"
                                                      : "Deseja calcular todos os " + n + " itens?")) {
        m.focus(m.eCodigo);
        return;
    }
    // Only the first line's store is compared.
    if (lista.line(0).text("Empresa") != empresa) {
        m.dialogs().message("Cálculo não realizado.");
        m.focus(m.eCodigo);
        return;
    }
    // Before the first write: every line's values must fit the columns they go to.
    {
        const std::unordered_set<long long> cadastrados = codigosCadastrados(m.Qry_Geral, lista);
        auto existe = [&](long long codigo) { return cadastrados.count(codigo) > 0; };
        const std::vector<LinhaRecusada> recusadas = conferirLinhas(lista, existe,
                                                                    g.CalculaPrecos && opcoes.naoCalcular
                                                                        ? std::optional<SemCalculo>(
                                                                              SemCalculo{isBandStore(m.eLojas.text())})
                                                                        : std::nullopt);
        if (!recusadas.empty()) {
            m.dialogs().message(mensagemRecusa(recusadas));
            m.focus(m.eCodigo);
            return;
        }
    }
    // A save keeps the spreadsheet's whole path: one too long for its column is refused here,
    // not at the first line's save.
    if (g.CalculaPrecos && !opcoes.naoCalcular)
        if (const std::string p = problemaCaminhoPlanilha(g.ArquivoLote); !p.empty()) {
            std::string aviso = p + ".\nO cálculo em lote não foi iniciado e nada foi gravado.";
            aviso[0] = 'O';
            m.dialogs().message(aviso);
            m.focus(m.eCodigo);
            return;
        }
    // A run that writes keeps its journal from the first line: no journal, no run.
    std::unique_ptr<DiarioLote> diario;
    if (!simular) {
        try {
            diario = std::make_unique<DiarioLote>(pasta + "/journal", m.eLojas.text(),
                                                  identidadeBanco(m.Qry_Geral, true), m.UsuarioAtual, m.clock().now(),
                                                  g.ArquivoLote);
        } catch (const std::exception& e) {
            m.dialogs().message(std::string("O diário do lote não pôde ser criado: ") + e.what() +
                                "\nO cálculo em lote não foi iniciado e nada foi gravado.");
            m.focus(m.eCodigo);
            return;
        }
        fim.diario = diario->caminho().toStdString();
        if (diarioCriado) diarioCriado(fim.diario);
    }
    fim.simulacao = simular;
    // The run: the footer is off so that the loads do not read it.
    rodape(m, false);
    g.GravacaoLote = true;
    m.eProgressBar.setRange(0, lista.count());
    m.eProgressBar.setPosition(0);
    m.eProgressBar.setVisible(true);
    fim.executado = true;
    fim.linhas = lista.count();
    ExecucaoLote execucao(m, lista, opcoes, g.CalculaPrecos);
    execucao.diario = diario.get();
    execucao.antesLinha = [&m](int i, int) {
        m.eProgressBar.setPosition(i);
        m.repaint();
    };
    std::exception_ptr erro;
    try {
        if (simular) execucao.simula();
        else execucao.executa();
    } catch (...) { erro = std::current_exception(); }
    if (diario) try {
            diario->encerra(m.clock().now(), execucao.feitas, erro ? describeError(erro).message : std::string());
        } catch (...) { m.reportError(std::current_exception()); }
    fim.feitas = execucao.feitas;
    fim.recusadas = execucao.recusadas;
    fim.variantes = execucao.variantes;
    // The end of the run, also after an error: the lines done so far keep their marks in the work
    // file, and the screen goes back to manual use.
    m.eProgressBar.setVisible(false);
    if (!erro) m.dialogs().beep();
    m.Label8.setCaption("");
    g.LoteEmExecucao = false;
    if (erro) {
        g.GravacaoLote = false;
        rodape(m, true);
        fim.interrompido = true;
        fim.erro = describeError(erro).message;
        m.reportError(erro);
    }
    fim.lista = lista;
    bool gravado = true;
    // A preview leaves the work file with the list as it was before it.
    if (!simular) try {
            writeListFile(trabalho, lista);
        } catch (...) {
            gravado = false;
            fim.trabalho = describeError(std::current_exception()).message;
            m.reportError(std::current_exception());
        }
    // One word for the lines the save refused, before the results view shows them.
    if (execucao.recusadas > 0 && simular)
        m.dialogs().message(
            execucao.recusadas == 1
                ? std::string("1 linha não seria gravada: a gravação a recusaria (veja a coluna Mensagem).")
                : std::to_string(execucao.recusadas) +
                      " linhas não seriam gravadas: a gravação as recusaria (veja a coluna Mensagem).");
    else if (execucao.recusadas > 0)
        m.dialogs().message(execucao.recusadas == 1
                                ? std::string("1 linha não foi gravada: a gravação a recusou (veja a coluna Mensagem).")
                                : std::to_string(execucao.recusadas) +
                                      " linhas não foram gravadas: a gravação as recusou (veja a coluna Mensagem).");
    // The results view: the run's list as the work file holds it.
    if (gravado) {
        TFrmLote resultados(m);
        resultados.OcultarColunas(g.CalculaPrecos);
        g.CalculaPrecos = true;
        if (simular) {
            resultados.caption = kTituloSimulacao;
            resultados.gravaTrabalho = false;
            resultados.csDados = lista;
        } else {
            openListFile(trabalho, resultados.csDados);
        }
        for (Button* b : {&resultados.btCalcular, &resultados.btSimular, &resultados.btDesfazer}) b->setEnabled(false);
        resultados.simulacaoResultados = simular;
        resultados.variantes = execucao.variantes;
        resultados.MostraResultados();
        m.dialogs().runModal(resultados);
        resultados.guarded([&] { resultados.closeByUser(); });
    }
    m.btGravar.setEnabled(false);
    g.GravacaoLote = false;
    rodape(m, true);
    // The last line's product is no longer the clerk's: the screen starts afresh. (The save's
    // end already entered eCodigo, so focusing it alone would leave the product shown.)
    m.SemProduto();
}

} // namespace tarvelo
