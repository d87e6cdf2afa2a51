// A batch run by blocks of lines writes, line for line and column for column, the rows the run
// line by line writes: the same varied list on a demo, at every store, in every mode, run both
// ways on two copies of the same databases, and every row of the tables a run writes compared,
// with the journal's entries, the list's results and what the screens showed.
#include "batch/Execucao.h"
#include "demo/Demo.h"
#include "journal/Diario.h"
#include "UTarvelo/TFormPrincipal.h"
#include "data/Stores.h"
#include "saving/Gravacao.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

const QDateTime kAgora(QDate(2026, 12, 22), QTime(9, 30, 0));

// The demo every case copies its databases from, made once for the whole program.
class Demo {
public:
    static Demo& get() {
        if (!instancia_) instancia_.reset(new Demo);
        return *instancia_;
    }
    // The demo's folder goes when the tests end: the test program ends without running the
    // destructors of statics, and a folder left is 40 MB in /tmp for every test process.
    static void solta() { instancia_.reset(); }
    QString arquivo(const QString& chave) const {
        for (const demo::StoreFile& f : demo::storeFiles())
            if (f.key == chave) return QDir(pasta_.path()).filePath(f.file);
        return {};
    }
    bool ok = false;
    std::string erro;

private:
    Demo() : pasta_(QDir::tempPath() + "/tarvelo-blocos-XXXXXX") {
        QFile::setPermissions(pasta_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther);
        try {
            demo::Options o;
            o.outDir = QDir(pasta_.path()).filePath("demo");
            o.products = 160;
            o.server = testServer();
            o.today = QDate(2026, 12, 1);
            o.seed = 7;
            demo::generate(o);
            pasta_demo_ = o.outDir;
            // The test's user may do whatever the demo's user may.
            Connection c("blocos-suporte");
            connectTest(c, local(arquivoDemo("SUPORTE")));
            QueryPair(c, "q").exec(
                "update Propriedade set VALOR = VALOR || :u where NOME starting with 'PERMISSAO_'",
                {{":u", ";" + testUser()}});
            c.disconnectAll();
            ok = true;
        } catch (const std::exception& e) { erro = e.what(); }
    }
    QString arquivoDemo(const QString& chave) const {
        for (const demo::StoreFile& f : demo::storeFiles())
            if (f.key == chave) return QDir(pasta_demo_).filePath(f.file);
        return {};
    }

public:
    static QString local(const QString& arquivo) {
        return testServer().isEmpty() ? arquivo : testServer() + ":" + arquivo;
    }
    // The demo's file of a database (by its dbconfig.ini key).
    QString original(const QString& chave) const { return arquivoDemo(chave); }

private:
    QTemporaryDir pasta_;
    QString pasta_demo_;
    static inline std::unique_ptr<Demo> instancia_;
};

class SoltaDemo : public ::testing::Environment {
public:
    void TearDown() override { Demo::solta(); }
};
::testing::Environment* const kSoltaDemo = ::testing::AddGlobalTestEnvironment(new SoltaDemo);

QString chaveDaLoja(const std::string& loja) { return QString::fromUtf8(findStore(loja)->iniKey); }

// A copy of a store's database, the head store's and the support database in a folder of its
// own, with dbconfig.ini pointing at them.
struct Copia {
    QTemporaryDir dir{QDir::tempPath() + "/tarvelo-blocos-run-XXXXXX"};
    QString veldra, loja, suporte;
    Copia(const std::string& nomeLoja) {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther |
                                              QFileDevice::ExeOther);
        const Demo& d = Demo::get();
        auto copia = [&](const QString& chave) {
            const QString destino = QDir(dir.path()).filePath(chave.toLower() + ".fdb");
            if (!QFile::exists(destino)) {
                EXPECT_TRUE(QFile::copy(d.original(chave), destino)) << chave.toStdString();
                QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadOther | QFileDevice::WriteOther);
            }
            return Demo::local(destino);
        };
        veldra = copia("VELDRA");
        loja = copia(chaveDaLoja(nomeLoja));
        suporte = copia("SUPORTE");
        QString ini = "[DB]\n";
        for (const StoreInfo& s : stores()) {
            const QString k = QString::fromUtf8(s.iniKey);
            const QString arquivo = QDir(dir.path()).filePath(k.toLower() + ".fdb");
            ini += k + "=" + Demo::local(arquivo) + "\n";
        }
        ini += "SUPORTE=" + suporte + "\n";
        QFile f(QDir(dir.path()).filePath("dbconfig.ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
};

// Every row of the tables a batch line writes, and the history the calculation row feeds, one
// text a row in key order. The time a promotion row was inserted is the server's clock, not the
// run's, and is left out.
std::map<std::string, std::vector<std::string>> tabelas(QueryPair& q) {
    static const std::pair<const char*, const char*> kTabelas[] = {
        {"produtos", "codigo"},     {"calculo", "codigo"},      {"tabela", "id"},
        {"n_promocao", "produto"},  {"n_compras", "produto"},   {"preco_anterior", "codigo_promocional"},
        {"log_calculo", "id"},
    };
    std::map<std::string, std::vector<std::string>> t;
    for (const auto& [nome, chave] : kTabelas) {
        const Rows r = q.open(QString("select * from %1 order by %2").arg(nome, chave));
        std::vector<std::string>& linhas = t[nome];
        for (int i = 0; i < r.size(); ++i) {
            std::string s;
            for (size_t c = 0; c < r.names.size(); ++c) {
                if (r.names[c].compare("data_inclusao", Qt::CaseInsensitive) == 0) continue;
                const QVariant& v = r.value(i, static_cast<int>(c));
                s += r.names[c].toStdString() + "=" + (v.isNull() ? std::string("<null>") : v.toString().toStdString()) + " ";
            }
            linhas.push_back(s);
        }
    }
    return t;
}

// The journal's entries (the lines' rows and the marks of lines not committed), without its
// header and end, the insert times left out.
std::vector<std::string> entradas(const QString& pasta) {
    std::vector<std::string> e;
    const QStringList arquivos = QDir(pasta).entryList({"*.jsonl"}, QDir::Files, QDir::Name);
    for (const QString& a : arquivos) {
        QFile f(QDir(pasta).filePath(a));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& linha : f.readAll().split('\n')) {
            const int json = linha.indexOf(' ', linha.indexOf(' ') + 1);
            if (json < 0) continue;
            QJsonObject o = QJsonDocument::fromJson(linha.mid(json + 1)).object();
            const QString tipo = o.value("type").toString();
            if (tipo != "line" && tipo != "notCommitted") continue;
            QJsonArray rows = o.value("rows").toArray();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QJsonObject r = rows[i].toObject();
                for (const char* lado : {"before", "after"}) {
                    QJsonObject v = r.value(lado).toObject();
                    if (!r.value(lado).isObject()) continue;
                    v.remove("data_inclusao");
                    r[lado] = v;
                }
                rows[i] = r;
            }
            if (tipo == "line") o["rows"] = rows;
            e.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
        }
    }
    return e;
}

// What one run left: the rows, the journal, the list and what the screens said.
struct Resultado {
    std::map<std::string, std::vector<std::string>> tabelas;
    std::vector<std::string> diario, linhas, dialogos, variantes;
    std::string erro;
    int feitas = 0, recusadas = 0;
    int foraDoBloco = 0; // reads the blocks had not made for their lines
    long instrucoes = 0; // statements sent to the database during the run
};

// The codes of a store's demo catalogue that make a varied list.
struct Catalogo {
    std::vector<long long> comVariantes; // normal codes with the most variants first
    std::vector<long long> sozinhos;     // normal codes without variants
    std::map<long long, std::vector<long long>> variantes; // normal code -> its variants
    std::map<long long, std::array<double, 6>> precos;
    long long substituicao = 0; // a normal code under tax substitution with a 50 000 variant
    long long c60 = 0, c80 = 0, c90 = 0;
};

// A configuration of the run: the mode, the options and the block size of the block path.
struct Modo {
    const char* nome;
    bool calculaPrecos;
    OpcoesLote opcoes;
    int linhasPorBloco;
    // Another program's change to a row of the store, held while the list runs.
    std::function<QString(const Catalogo&)> trava = {};
};

Catalogo catalogo(const QString& local) {
    Connection c("blocos-catalogo");
    connectTest(c, local);
    QueryPair q(c, "q");
    Catalogo k;
    const Rows r = q.open("select Codigo, Codigo_Referencia, Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, "
                          "Cst_Icms, Cst_Pis from Produtos order by Codigo");
    std::map<long long, std::pair<QString, QString>> cst;
    for (int i = 0; i < r.size(); ++i) {
        const long long codigo = r.integer(i, "Codigo"), ref = r.integer(i, "Codigo_Referencia");
        for (int p = 0; p < 6; ++p) k.precos[codigo][p] = r.number(i, QString("Veldra%1").arg(p + 1));
        if (codigo == ref && codigo < 5000000) {
            k.variantes[codigo];
            cst[codigo] = {r.text(i, "Cst_Icms"), r.text(i, "Cst_Pis")};
        } else if (codigo != ref) {
            k.variantes[ref].push_back(codigo);
        }
    }
    std::vector<std::pair<size_t, long long>> porVariantes;
    for (const auto& [codigo, v] : k.variantes) {
        if (v.empty()) k.sozinhos.push_back(codigo);
        else porVariantes.push_back({v.size(), codigo});
        bool tem50 = false;
        for (long long x : v) {
            tem50 = tem50 || (x >= 5000000 && x < 6000000);
            if (x >= 6000000 && x < 7000000 && !k.c60) k.c60 = x;
            if (x >= 8000000 && x < 9000000 && !k.c80) k.c80 = x;
            if (x >= 9000000 && x < 10000000 && !k.c90) k.c90 = x;
        }
        const auto& [icms, pis] = cst[codigo];
        if (tem50 && icms == "60" && (pis == "04" || pis == "01") && !k.substituicao) k.substituicao = codigo;
    }
    std::stable_sort(porVariantes.begin(), porVariantes.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (const auto& [n, codigo] : porVariantes) k.comVariantes.push_back(codigo);
    c.disconnectAll();
    return k;
}

std::string moeda(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// The list: normal codes with and without variants, variants of every range (the 80 000 one
// refused by the save), a code twice and a variant after its family, a line refused at import,
// one without a cash price, one below any margin, promotion rows entered and left, flags,
// purchase flags, origins and quantities, both price rules with prices below and above the
// current ones.
BatchList lista(const Catalogo& k, const std::string& loja) {
    BatchList l;
    const std::string empresa = findStore(loja)->sheetName;
    auto linha = [&](long long codigo, std::map<std::string, std::string> campos) {
        BatchLine x = l.newLine();
        long long ref = codigo;
        for (const auto& [normal, v] : k.variantes)
            if (std::find(v.begin(), v.end(), codigo) != v.end()) ref = normal;
        x.set("Codigo", std::to_string(codigo));
        x.set("CodRef", std::to_string(ref));
        x.set("Empresa", empresa);
        x.set("ABC", "-");
        x.set("Obs", "-");
        const auto p = k.precos.at(codigo);
        for (int i = 0; i < 6; ++i) x.set("Preco" + std::to_string(i + 1), moeda(p[i]));
        for (const auto& [c, v] : campos) x.set(c, v);
        l.append(x);
    };
    auto novo = [&](long long codigo, double f) { return moeda(std::round(k.precos.at(codigo)[0] * f * 100) / 100); };
    auto variante = [&](long long normal, long long de, long long ate) {
        for (long long v : k.variantes.at(normal))
            if (v >= de && v <= ate) return v;
        return 0LL;
    };
    const std::vector<long long>& f = k.comVariantes;
    const std::vector<long long>& s = k.sozinhos;
    auto fam = [&](size_t i) { return f.at(i % f.size()); };
    auto so = [&](size_t i) { return s.at(i % s.size()); };
    linha(fam(0), {{"NovoPreco1", novo(fam(0), 1.07)}, {"Flag1", "3"}, {"Flag2", "12"}, {"ABC", "B"},
                   {"Compras1", "X"}, {"Obs", "nota do lote"}, {"Origem", "1"}, {"Quantidade", "3"}});
    linha(so(0), {{"RegraPrecoCalculo", "1"}, {"NovoPreco1", novo(so(0), 1.1)}, {"NovoPreco3", novo(so(0), 0.5)},
                  {"NovoPreco4", novo(so(0), 1.6)}});
    if (const long long v = variante(fam(1), 5000000, 5999999))
        linha(v, {{"NovoPreco1", novo(v, 1.03)}, {"Quantidade", "2"}, {"Tabela", "S"}});
    linha(fam(1), {{"NovoPreco1", novo(fam(1), 1.12)}, {"Flag6", "4"}, {"Compras2", "Y"}});
    linha(so(1), {{"NovoPreco1", novo(so(1), 1.2)}, {"Calculado", "NÃO"}, {"Compras3", "Z"}});
    linha(so(2), {{"Flag3", "7"}, {"ABC", "C"}});
    linha(fam(2), {{"NovoPreco1", novo(fam(2), 0.98)}, {"Tabela", "N"}, {"Origem", "2"}});
    if (k.c90) linha(k.c90, {{"NovoPreco1", novo(k.c90, 1.05)}, {"Tabela", "S"}});
    linha(so(0), {{"NovoPreco1", novo(so(0), 1.15)}, {"Flag2", "5"}});
    if (k.c60) linha(k.c60, {{"NovoPreco1", novo(k.c60, 1.04)}, {"Quantidade", "6"}});
    if (k.c80) linha(k.c80, {{"NovoPreco1", novo(k.c80, 1.04)}});
    if (k.substituicao) linha(k.substituicao, {{"NovoPreco1", novo(k.substituicao, 1.06)}, {"Flag1", "1"}});
    linha(fam(3), {{"NovoPreco1", novo(fam(3), 1.09)}, {"Flag5", "2"}, {"Quantidade", "x"}});
    linha(so(3), {{"RegraPrecoCalculo", "2"}, {"NovoPreco1", novo(so(3), 1.1)}, {"NovoPreco2", novo(so(3), 1.11)},
                  {"NovoPreco3", novo(so(3), 1.12)}, {"NovoPreco4", novo(so(3), 1.13)},
                  {"NovoPreco5", novo(so(3), 1.14)}, {"NovoPreco6", novo(so(3), 1.15)}});
    linha(so(4), {{"NovoPreco1", "1,00"}, {"Flag4", "9"}});
    // A 90 000 variant entering its table without prices, then saves that remove such rows.
    if (k.c90) linha(k.c90, {{"Tabela", "S"}});
    for (size_t i = 4; i < 12; ++i) {
        linha(fam(i), {{"NovoPreco1", novo(fam(i), 1.01 + 0.01 * i)}, {"Flag1", std::to_string(i)}});
        linha(so(i + 1), {{"NovoPreco1", novo(so(i + 1), 1.02 + 0.01 * i)}, {"Compras1", "K"}});
    }
    // The family of the first line again, through a variant of it, then its normal code.
    if (const long long v = variante(fam(0), 7000000, 7999999)) linha(v, {{"NovoPreco1", novo(v, 1.02)}});
    linha(fam(0), {{"NovoPreco1", novo(fam(0), 1.11)}, {"Tabela", "S"}});
    return l;
}

class Blocos : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!Demo::get().ok) GTEST_SKIP() << "no demo: " << Demo::get().erro;
    }
    Resultado roda(const std::string& loja, const BatchList& l, const Modo& modo, bool porLinha, const Catalogo& k) {
        Copia copia(loja);
        Resultado r;
        std::unique_ptr<Trava> outro;
        if (modo.trava) outro = std::make_unique<Trava>(copia.loja, modo.trava(k));
        ScriptedDialogs dialogs;
        FixedClock clock(kAgora);
        const QString pastaDiario = QDir(copia.dir.path()).filePath("journal");
        {
            TFormPrincipal s(dialogs, clock, {copia.dir.path(), copia.dir.path() + "/listas"});
            EXPECT_TRUE(s.start("Tarvelo", 1, copia.veldra.toStdString(), testUser().toStdString(),
                                testPassword().toStdString()));
            s.activate();
            s.chooseStore(loja);
            EXPECT_EQ(s.eLojas.text(), loja);
            BatchList x = l;
            module().LoteEmExecucao = true;
            module().GravacaoLote = true;
            module().ArquivoLote = "/planilhas/lista.xlsx";
            {
                DiarioLote diario(pastaDiario, loja, identidadeBanco(s.Qry_Geral, true), s.UsuarioAtual,
                                  clock.now(), module().ArquivoLote);
                ExecucaoLote run(s, x, modo.opcoes, modo.calculaPrecos);
                run.diario = &diario;
                run.linhasPorBloco = porLinha ? 0 : modo.linhasPorBloco;
                gravacao(s).saveLockTimeout = 1;
                const long antes = s.AIBZEB.statements;
                try {
                    run.executa();
                } catch (const std::exception& e) { r.erro = e.what(); }
                r.instrucoes = s.AIBZEB.statements - antes;
                r.foraDoBloco = run.leiturasForaDoBloco;
                r.feitas = run.feitas;
                r.recusadas = run.recusadas;
                for (const VarianteGravada& v : run.variantes)
                    r.variantes.push_back(QJsonDocument(varianteJson(v)).toJson(QJsonDocument::Compact).toStdString());
            }
            module().LoteEmExecucao = module().GravacaoLote = false;
            module().ArquivoLote.clear();
            for (const BatchLine& linha : x.lines()) {
                std::string t;
                for (int c = 0; c < linha.fields().size(); ++c)
                    t += linha.fields()[c].name + "=" + linha.text(linha.fields()[c].name) + " ";
                r.linhas.push_back(t);
            }
            for (const auto& d : dialogs.shown) r.dialogos.push_back(d.text);
            s.AIBZEB.disconnectAll();
        }
        outro.reset();
        Connection c("blocos-le");
        connectTest(c, copia.loja);
        QueryPair q(c, "q");
        r.tabelas = tabelas(q);
        c.disconnectAll();
        r.diario = entradas(pastaDiario);
        return r;
    }
    void compara(const std::string& loja, const Modo& modo) {
        SCOPED_TRACE(loja + ", " + modo.nome);
        const Catalogo k = catalogo(Demo::local(Demo::get().original(chaveDaLoja(loja))));
        ASSERT_GE(k.comVariantes.size(), 4u);
        ASSERT_GE(k.sozinhos.size(), 6u);
        const BatchList l = lista(k, loja);
        const Resultado a = roda(loja, l, modo, true, k);
        const Resultado b = roda(loja, l, modo, false, k);
        EXPECT_EQ(a.erro, b.erro);
        EXPECT_EQ(a.feitas, b.feitas);
        EXPECT_EQ(a.recusadas, b.recusadas);
        EXPECT_EQ(a.linhas, b.linhas);
        EXPECT_EQ(a.dialogos, b.dialogos);
        EXPECT_EQ(a.variantes, b.variantes);
        for (const auto& [tabela, linhas] : a.tabelas) {
            const std::vector<std::string>& outras = b.tabelas.at(tabela);
            EXPECT_EQ(linhas.size(), outras.size()) << tabela;
            for (size_t i = 0; i < linhas.size() && i < outras.size(); ++i)
                if (linhas[i] != outras[i]) {
                    ADD_FAILURE() << tabela << " row " << i << "\n line by line: " << linhas[i]
                                  << "\n by blocks:    " << outras[i];
                    break;
                }
        }
        EXPECT_EQ(a.diario.size(), b.diario.size());
        for (size_t i = 0; i < a.diario.size() && i < b.diario.size(); ++i)
            if (a.diario[i] != b.diario[i]) {
                ADD_FAILURE() << "journal entry " << i << "\n line by line: " << a.diario[i]
                              << "\n by blocks:    " << b.diario[i];
                break;
            }
        if (qEnvironmentVariableIsSet("BLOCOS_DEBUG")) { std::printf("statements %ld / %ld, outside %d\n", a.instrucoes, b.instrucoes, b.foraDoBloco); for (auto& x : a.linhas) std::printf("%s\n", x.c_str()); for (auto& x : a.dialogos) std::printf("DLG %s\n", x.c_str()); std::printf("ERR %s\n", a.erro.c_str()); for (auto& x: a.diario) std::printf("J %.300s\n", x.c_str()); }
        // The list did something: lines written, not a run that stopped at once; a row held
        // by another program stops it.
        EXPECT_GT(a.feitas, 10) << a.erro;
        EXPECT_EQ(!a.erro.empty(), static_cast<bool>(modo.trava)) << a.erro;
    }
};

OpcoesLote opcoes(bool anterior, bool negativo, bool maior, bool naoCalcular = false) {
    OpcoesLote o;
    o.guardarAnterior = anterior;
    o.lucroNegativo = negativo;
    o.maiorValor = maior;
    o.naoCalcular = naoCalcular;
    return o;
}

TEST_P(Blocos, PriceModeWritesTheRowsOfTheRunLineByLine) {
    compara(GetParam(), {"price mode, previous prices kept, the higher price kept", true, opcoes(true, true, true), 256});
}

TEST_P(Blocos, PriceModeInSmallBlocksWritesTheRowsOfTheRunLineByLine) {
    compara(GetParam(), {"price mode, blocks of 3 lines, no negative profit", true, opcoes(false, false, false), 3});
}

TEST_P(Blocos, WithoutCalculationWritesTheRowsOfTheRunLineByLine) {
    compara(GetParam(), {"\"Não calcular\", previous prices kept", true, opcoes(true, true, false, true), 256});
}

TEST_P(Blocos, DirectWritesAloneAreTheRowsOfTheRunLineByLine) {
    compara(GetParam(), {"direct writes only", false, opcoes(false, true, false), 5});
}

// A row another program holds stops the run at the line that writes it, as line by line: the
// lines before it written, that one and the later ones not, the same message.
TEST_P(Blocos, ARowHeldByAnotherProgramStopsTheRunAtItsLineAsLineByLine) {
    if (GetParam() != "KORVANE" && GetParam() != "DORVALEG") GTEST_SKIP() << "two stores are enough";
    // A variant the family of the 20th line's save writes, and the flags of a line without
    // calculation.
    compara(GetParam(), {"price mode, a variant's row held", true, opcoes(true, true, false), 256,
                         [](const Catalogo& k) {
                             return QString("update Produtos set Nome = 'OUTRO' where Codigo = %1")
                                 .arg(k.variantes.at(k.comVariantes.at(8)).front());
                         }});
    compara(GetParam(), {"\"Não calcular\", a product row held", true, opcoes(false, true, false, true), 256,
                         [](const Catalogo& k) {
                             return QString("update Produtos set Nome = 'OUTRO' where Codigo = %1")
                                 .arg(k.comVariantes.at(8));
                         }});
    // A flag row another program is inserting: the database refuses the line's own.
    compara(GetParam(), {"\"Não calcular\", a flag row being inserted", true, opcoes(false, true, false, true), 256,
                         [](const Catalogo& k) {
                             return QString("update or insert into N_Promocao (Produto, Flag1) values (%1, 1) "
                                            "matching (Produto)")
                                 .arg(k.comVariantes.at(8));
                         }});
}

INSTANTIATE_TEST_SUITE_P(EveryStore, Blocos, ::testing::ValuesIn(storeNames()), [](const auto& info) {
    std::string n;
    for (const char c : info.param)
        if (std::isalnum(static_cast<unsigned char>(c))) n += c;
    return n;
});

} // namespace
