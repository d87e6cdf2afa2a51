// "Simular" (--dry-run), the run's journal and "Desfazer lote" (--undo) through tarvelo-batch.
#include "journal/Diario.h"
#include "journal/Tabelas.h"
#include "batch/ListFile.h"
#include "batchcli/Lote.h"
#include "demo/Demo.h"
#include "sim/Sim.h"
#include "support/TestDb.h"
#include "BatchRunFixture.h"

#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The tables a run writes (and the price log), each ordered by its key.
const std::vector<std::pair<QString, QString>> kTabelas = {{"produtos", "codigo"},
                                                           {"calculo", "codigo"},
                                                           {"log_calculo", "id"},
                                                           {"tabela", "id"},
                                                           {"n_promocao", "produto"},
                                                           {"n_compras", "produto"},
                                                           {"preco_anterior", "codigo_promocional"}};

// KORVANE's two products with their stock limit and the last calculation's user and cash price,
// and a 90 000 promotion row that every save removes.
class Diario : public BatchRunFixture {
protected:
    void SetUp() override {
        BatchRunFixture::SetUp();
        execSql(loja, {"update Produtos set Quant1 = 1", "update Calculo set Usuario = 'ANA', Vlr_AVista = 100",
                       "insert into Tabela (Codigo, Promocao, Loja, CodRef) values (1000099, '90000', 'BRESSAL', "
                       "1000099)",
                       "insert into N_Promocao (Produto, Flag1) values (1000002, 7)"});
        args.prices = true;
        args.keepPrevious = true;
        // Two lines of one code meet: the second sees what the first wrote.
        args.list = linhas({{{"Codigo", "1000001"}, {"NovoPreco1", "130"}, {"Flag1", "3"}, {"Tabela", "S"}},
                            {{"Codigo", "1000002"}, {"NovoPreco1", "140"}, {"Compras1", "X"}, {"Quantidade", "4"}},
                            {{"Codigo", "1000001"}, {"NovoPreco1", "135"}, {"Flag2", "5"}}});
    }
    void aponta(const QString& local) {
        writeDbConfig(tmp.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", local}}, suporte);
    }
    // A list of lines of KORVANE, each its own reference, with no ABC letter or note.
    QString linhas(std::vector<std::map<std::string, std::string>> l) {
        for (auto& campos : l) {
            campos.emplace("CodRef", campos["Codigo"]);
            campos.emplace("Empresa", "KORVANE");
            campos.emplace("ABC", "-");
            campos.emplace("Obs", "-");
        }
        return lista(l);
    }
    // The printed objects whose first key is `chave`.
    std::vector<QJsonObject> objetos(const std::string& chave) const {
        std::vector<QJsonObject> v;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);)
            if (l.rfind("{\"" + chave + "\"", 0) == 0)
                v.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(l)).object());
        return v;
    }
    // Every row of the tables, one text a row; the calculation rows without the columns an undo
    // sets to itself, and without the rows `fora` names (table, key).
    std::vector<std::string> dump(const QString& local, const std::set<std::pair<QString, long long>>& fora = {},
                                  bool comLog = true) {
        Connection c("diario-dump");
        connectTest(c, local);
        QueryPair q(c, "q");
        std::vector<std::string> linhas;
        for (const auto& [t, chave] : kTabelas) {
            if (!comLog && t == "log_calculo") continue;
            const Rows r = q.open("select * from " + t + " order by " + chave);
            for (int i = 0; i < r.size(); ++i) {
                if (fora.count({t, r.integer(i, chave)})) continue;
                std::string s = t.toStdString();
                for (size_t k = 0; k < r.names.size(); ++k) {
                    const QString n = r.names[k].toLower();
                    if (t == "calculo" &&
                        QStringList{"data", "hora", "usuario", "arquivo", "calculo_lote", "novo_calculo"}.contains(n))
                        continue;
                    s += " " + n.toStdString() + "=" + r.value(i, static_cast<int>(k)).toString().toStdString();
                }
                linhas.push_back(s);
            }
        }
        return linhas;
    }
    // A journal's lines as objects, without their checksums and signatures.
    static std::vector<QJsonObject> linhasDoDiario(const QString& caminho) {
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
        std::vector<QJsonObject> v;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty()) v.push_back(QJsonDocument::fromJson(l.mid(l.indexOf('{'))).object());
        return v;
    }
    // Writes the lines as a journal, each with its checksum: signed with `segredo` as a run signs
    // (HMAC-SHA-256 of a SHA-256 chain over the lines' JSON), or without a key as a journal from
    // before signing (version 1).
    static void escreveDiario(const QString& caminho, std::vector<QJsonObject> linhas,
                              const std::optional<QByteArray>& segredo = std::nullopt) {
        if (!segredo) {
            linhas[0]["version"] = 1;
            linhas[0].remove("keyId");
            linhas[0].remove("id");
        }
        QByteArray t, cadeia;
        for (const QJsonObject& o : linhas) {
            QByteArray resto = QJsonDocument(o).toJson(QJsonDocument::Compact);
            if (segredo) {
                cadeia = QCryptographicHash::hash(cadeia + resto, QCryptographicHash::Sha256);
                resto = QMessageAuthenticationCode::hash(cadeia, *segredo, QCryptographicHash::Sha256).toHex() + " " +
                        resto;
            }
            t += QByteArray::number(diario::crc32(resto.constData(), static_cast<size_t>(resto.size())), 16)
                     .rightJustified(8, '0') +
                 " " + resto + "\n";
        }
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(t);
    }
    // The key the store's database signs its journals with.
    QByteArray chaveDoBanco() {
        Connection c("diario-chave");
        connectTest(c, loja);
        QueryPair q(c, "q");
        const Rows r = q.open("select valor from propriedade where nome = 'CHAVE_DIARIO_LOTE'");
        EXPECT_EQ(r.size(), 1);
        return QByteArray::fromHex(r.text(0, 0).toLatin1());
    }
    QString journalDoResumo() const {
        const auto fim = objetos("done");
        return fim.empty() ? QString() : fim.back().value("journal").toString();
    }
    // A clerk loads a code, types a new cash price and saves (F5).
    void balconista(const std::string& codigo, const std::string& preco) {
        Simulator::Options o;
        o.home = args.home;
        o.database = args.db;
        o.user = args.user;
        o.password = testPassword();
        o.lists = args.lists;
        std::ostringstream s;
        Simulator sim(o, s);
        ASSERT_TRUE(sim.start());
        for (const std::string& l :
             {std::string(R"({"store": "KORVANE"})"), std::string(R"({"focus": "eCodigo"})"),
              R"({"set": {"eCodigo": ")" + codigo + R"("}})", std::string(R"({"key": "Enter"})"),
              std::string(R"({"focus": "VlCalculado1"})"), R"({"set": {"VlCalculado1": ")" + preco + R"("}})",
              std::string(R"({"focus": "VlCalculado2"})"), std::string(R"({"key": "F5"})")})
            sim.run(l);
    }
};

} // namespace

TEST_F(Diario, APreviewShowsWhatTheRunWritesAndLeavesEveryTableAsItWas) {
    // A second copy of the store, for the real run.
    const QString arquivo2 = dbs.path("korvane2.fdb");
    ASSERT_TRUE(QFile::copy(dbs.path("korvane.fdb"), arquivo2));
    QFile::setPermissions(arquivo2, QFile::permissions(dbs.path("korvane.fdb")) | QFileDevice::ReadOther |
                                        QFileDevice::WriteOther);
    const QString loja2 = dbs.location("korvane2.fdb");
    const std::vector<std::string> antes = dump(loja);

    args.dryRun = true;
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const std::vector<QJsonObject> previa = objetos("line");
    ASSERT_EQ(previa.size(), 3u) << out.str();
    EXPECT_TRUE(objetos("done").back().value("dryRun").toBool()) << out.str();
    EXPECT_FALSE(objetos("done").back().contains("journal"));
    EXPECT_EQ(dump(loja), antes);
    EXPECT_FALSE(QDir(args.lists + "/journal").exists() && !QDir(args.lists + "/journal").isEmpty());

    aponta(loja2);
    args.dryRun = false;
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const std::vector<QJsonObject> real = objetos("line");
    ASSERT_EQ(real.size(), 3u);
    for (size_t i = 0; i < real.size(); ++i) EXPECT_EQ(previa[i], real[i]) << "line " << i + 1 << "\n" << out.str();
    // The later line of 1000001 saw the earlier one and replaced it: both show what is stored.
    EXPECT_EQ(real[2].value("Gravado1").toDouble(), 135);
    EXPECT_EQ(real[0].value("Gravado1").toDouble(), 135);
    EXPECT_EQ(real[0].value("Mensagem").toString(), "substituída pela linha 3");
    Connection c("diario-precos");
    connectTest(c, loja2);
    QueryPair q(c, "q");
    for (const auto& [linha, codigo] : {std::pair{0, 1000001LL}, {2, 1000001LL}, {1, 1000002LL}}) {
        const std::vector<double> p = productPrices(q, codigo);
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(real[linha].value(QString("Gravado%1").arg(k + 1)).toDouble(), p[k]) << codigo;
    }
    EXPECT_FALSE(journalDoResumo().isEmpty());
    EXPECT_EQ(conta(loja2, "select count(*) from tabela where promocao = '90000'"), 0);
}

TEST_F(Diario, AnUndoPutsBackEveryRowButTheFamilyAClerkSavedSince) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    const long long logAntes = conta(loja, "select count(*) from log_calculo");
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const QString journal = journalDoResumo();
    ASSERT_TRUE(journal.startsWith(args.lists + "/journal/")) << journal.toStdString();
    const long long logRun = conta(loja, "select count(*) from log_calculo");
    ASSERT_GT(logRun, logAntes);

    balconista("1000002", "150,00");
    ASSERT_EQ(conta(loja, "select count(*) from produtos where codigo = 1000002 and veldra1 = 150"), 1);

    args = ArgumentosLote{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists};
    args.undo = journal;
    args.json = true;
    EXPECT_EQ(roda(), 1) << err.str() << out.str();
    const std::vector<QJsonObject> rows = objetos("undo");
    std::set<std::pair<QString, long long>> mantidas;
    for (const QJsonObject& r : rows)
        if (r.value("undo").toString() == "kept")
            mantidas.insert({r.value("table").toString(), r.value("key").toObject().begin().value().toInteger()});
    // The clerk's save wrote the product and its calculation; the run's purchase flag and
    // quantity of the same line, which the clerk did not change, went back.
    EXPECT_EQ(mantidas, (std::set<std::pair<QString, long long>>{{"produtos", 1000002}, {"calculo", 1000002}}))
        << out.str();
    for (const QJsonObject& r : rows)
        if (r.value("undo").toString() == "kept" && r.value("table").toString() == "produtos") {
            EXPECT_EQ(r.value("now").toObject().value("veldra1").toDouble(), 150);
            EXPECT_EQ(r.value("journal").toObject().value("after").toObject().value("veldra1").toDouble(), 140);
        }
    const QJsonObject fim = objetos("done").back();
    EXPECT_GT(fim.value("restored").toInt(), 0);
    EXPECT_EQ(fim.value("kept").toInt(), 2);
    EXPECT_EQ(dump(loja, {{"produtos", 1000002}, {"calculo", 1000002}}, false), [&] {
        std::vector<std::string> a;
        for (const std::string& l : antes)
            if (l.rfind("produtos codigo=1000002 ", 0) != 0 && l.rfind("calculo codigo=1000002 ", 0) != 0)
                a.push_back(l);
        return a;
    }());
    // The price log keeps every row, and logs the undo of 1000001's calculation as such.
    const long long logUndo = conta(loja, "select count(*) from log_calculo");
    EXPECT_EQ(conta(loja, "select count(*) from log_calculo where codigo = 1000001 and arquivo starting with "
                          "'DESFEITO: ' and novo_calculo = 'N'"),
              2); // one for each of its two lines
    EXPECT_GE(logUndo, logRun + 1);

    // Twice: the undo knows it was done, does nothing and says what the whole undo did.
    const std::vector<std::string> depois = dump(loja);
    EXPECT_EQ(roda(), 1) << err.str() << out.str();
    EXPECT_TRUE(objetos("undo").empty()) << out.str();
    EXPECT_TRUE(objetos("done").back().value("alreadyUndone").toBool()) << out.str();
    EXPECT_EQ(objetos("done").back().value("restored"), fim.value("restored")) << out.str();
    EXPECT_EQ(objetos("done").back().value("kept").toInt(), 2) << out.str();
    EXPECT_EQ(dump(loja), depois);
}

TEST_F(Diario, AJournalThatIsDamagedOrOfAnotherDatabaseIsRefusedAndARepeatedUndoDoesNothing) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const QString journal = journalDoResumo();
    const std::vector<std::string> depoisDoLote = dump(loja);
    const ArgumentosLote base{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};

    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray texto = f.readAll();
    f.close();
    QByteArray danificado = texto;
    danificado[texto.indexOf("\"line\"") + 10] = '7';
    const QString arquivoDanificado = tmp.path() + "/danificado.jsonl";
    QFile d(arquivoDanificado);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(danificado);
    d.close();

    // The last 200 bytes cut off: the end line and half of the last entry.
    const QString cortado = tmp.path() + "/cortado.jsonl";
    QFile c(cortado);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(texto.left(texto.size() - 200));
    c.close();
    const int ultimaLinha = static_cast<int>(texto.left(texto.size() - 200).count('\n')) + 1;
    // A FIFO with no writer: refused at once, never waited on.
    const QString fifo = tmp.path() + "/fifo.jsonl";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Another store's database at the journal's store.
    const QString outra = dbs.create("outra.fdb");
    struct Caso {
        const char* nome;
        QString arquivo, local;
        std::string erro;
    } casos[] = {{"damaged", arquivoDanificado, loja, "danificado"},
                 {"cut", cortado, loja,
                  "está danificado (linha " + std::to_string(ultimaLinha) + ": a linha não está inteira)"},
                 {"a FIFO", fifo, loja, "não é um arquivo comum"},
                 {"another database", journal, outra, "outro banco de dados"},
                 {"no journal", args.list, loja, "não é um diário"}};
    for (const Caso& c : casos) {
        aponta(c.local);
        args = base;
        args.undo = c.arquivo;
        EXPECT_EQ(roda(), 2) << c.nome << out.str();
        EXPECT_NE(err.str().find(c.erro), std::string::npos) << c.nome << ": " << err.str();
        EXPECT_TRUE(objetos("undo").empty()) << c.nome;
        EXPECT_EQ(dump(loja), depoisDoLote) << c.nome;
    }

    aponta(loja);
    args = base;
    args.undo = journal;
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    EXPECT_EQ(dump(loja, {}, false), antes);
    EXPECT_EQ(objetos("done").back().value("kept").toInt(), 0);
    const std::vector<std::string> desfeito = dump(loja);
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    EXPECT_TRUE(objetos("done").back().value("alreadyUndone").toBool()) << out.str();
    EXPECT_TRUE(objetos("undo").empty()) << out.str();
    EXPECT_EQ(dump(loja), desfeito);
}

TEST_F(Diario, AJournalWithAValueItsColumnCannotHoldIsRefusedWholeNamingTheLineAndTheColumn) {
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const QString journal = journalDoResumo();
    const std::vector<std::string> depoisDoLote = dump(loja);
    const std::vector<QJsonObject> linhas = linhasDoDiario(journal);
    ASSERT_EQ(linhas.size(), 5u); // header, three lines, end
    // Each case changes the first line's entry (file line 2) or the row of 1000001 in it.
    using Muda = std::function<void(QJsonObject& entrada, QJsonObject& produto)>;
    auto antes = [](const char* coluna, QJsonValue v) -> Muda {
        return [=](QJsonObject&, QJsonObject& p) {
            QJsonObject b = p["before"].toObject();
            b[coluna] = v;
            p["before"] = b;
        };
    };
    const struct {
        const char* nome;
        Muda muda;
        std::string erro;
    } casos[] = {
        {"a price that is a text", antes("veldra1", "abc"), "coluna produtos.veldra1): não é um número"},
        {"an object for a value", antes("veldra1", QJsonObject{{"x", 1}}),
         "coluna produtos.veldra1): um objeto não é o valor de uma coluna"},
        {"a list for a value", antes("veldra2", QJsonArray{1, 2}),
         "coluna produtos.veldra2): uma lista não é o valor de uma coluna"},
        {"a price below zero", antes("veldra1", -5), "coluna produtos.veldra1): -5 é um preço abaixo de zero"},
        {"a price no save writes", antes("veldra3", 1e308), "coluna produtos.veldra3): 1e+308 passa do maior valor"},
        {"a date that is no date", antes("ultima_chegada", QJsonObject{{"date", "2026-13-45"}}),
         "coluna produtos.ultima_chegada): \"2026-13-45\" não é uma data"},
        {"a number for a date", antes("ultima_chegada", 20261201), "coluna produtos.ultima_chegada): não é uma data"},
        {"a whole number that is not", antes("quant1", 1.5), "coluna produtos.quant1): não é um número inteiro"},
        {"a text longer than its column", antes("cor", QString(41, QChar(0x00C7))),
         "coluna produtos.cor): um texto de 41 caracteres passa dos 40 da coluna"},
        {"null where the column takes none", antes("codigo_referencia", QJsonValue::Null),
         "coluna produtos.codigo_referencia): vazio (null)"},
        {"a column the table does not have", antes("nao_existe", 1),
         "coluna produtos.nao_existe): a coluna não existe"},
        {"a key of 1e300",
         [](QJsonObject&, QJsonObject& p) { p["key"] = QJsonObject{{"codigo", 1e300}}; },
         "coluna produtos.codigo): a chave não é um número inteiro"},
        {"a key no integer column holds",
         [](QJsonObject&, QJsonObject& p) { p["key"] = QJsonObject{{"codigo", 5e12}}; },
         "coluna produtos.codigo): a chave 5000000000000 não cabe na coluna"},
        {"rows that are no list", [](QJsonObject& e, QJsonObject&) { e["rows"] = QJsonObject{{"a", 1}}; },
         "(linha 2 do diário, linha 1 do lote): a lista dos registros (\"rows\") não é uma lista"},
        {"a table of no batch", [](QJsonObject&, QJsonObject& p) { p["table"] = "rdb$database"; },
         "\"rdb$database\" não é uma tabela do lote"},
    };
    // A journal from before signing, which --undo-unsigned undoes, is checked as a signed one is.
    ArgumentosLote base{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};
    base.undoUnsigned = true;
    for (const auto& c : casos) {
        std::vector<QJsonObject> l = linhas;
        QJsonObject entrada = l[1];
        QJsonArray rows = entrada["rows"].toArray();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].toObject()["table"] == "produtos" &&
                rows[i].toObject()["key"].toObject()["codigo"].toInteger() == 1000001) {
                QJsonObject p = rows[i].toObject();
                c.muda(entrada, p);
                rows[i] = p;
                if (entrada["rows"].isArray()) entrada["rows"] = rows;
            }
        l[1] = entrada;
        const QString arquivo = tmp.path() + "/mudado.jsonl";
        escreveDiario(arquivo, l);
        args = base;
        args.undo = arquivo;
        EXPECT_EQ(roda(), 2) << c.nome << out.str();
        EXPECT_NE(err.str().find(c.erro), std::string::npos) << c.nome << ": " << err.str();
        EXPECT_NE(err.str().find("nada foi desfeito"), std::string::npos) << c.nome << ": " << err.str();
        EXPECT_TRUE(objetos("undo").empty()) << c.nome;
        EXPECT_EQ(dump(loja), depoisDoLote) << c.nome;
    }
    // The values as the run wrote them go back.
    escreveDiario(tmp.path() + "/mudado.jsonl", linhas);
    args = base;
    args.undo = tmp.path() + "/mudado.jsonl";
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
}

TEST_F(Diario, OnlyAJournalSignedWithTheStoresKeyIsUndoneAndOneFromBeforeSigningOnlyWhenAskedWithAWarning) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const QString journal = journalDoResumo();
    const std::vector<std::string> depoisDoLote = dump(loja);
    const std::vector<QJsonObject> linhas = linhasDoDiario(journal);
    const QByteArray chave = chaveDoBanco();
    ASSERT_EQ(chave.size(), 32);
    // The key is in the database only: not in the journal, nor in anything printed.
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().indexOf(chave.toHex()), -1);
    EXPECT_EQ(out.str().find(chave.toHex().toStdString()), std::string::npos);

    // The first line's price in the journal made lower, as someone who can write the folder would.
    std::vector<QJsonObject> mudado = linhas;
    QJsonArray rows = mudado[1]["rows"].toArray();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].toObject()["table"] == "produtos") {
            QJsonObject r = rows[i].toObject(), b = r["before"].toObject();
            b["veldra1"] = 1;
            r["before"] = b;
            rows[i] = r;
        }
    mudado[1]["rows"] = rows;
    // Each case writes a file from the run's journal as someone who can write the folder may.
    const QString arquivo = tmp.path() + "/forjado.jsonl";
    QFile g(journal);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QList<QByteArray> brutas = g.readAll().split('\n');
    auto grava = [&](const QList<QByteArray>& l) {
        QFile h(arquivo);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly | QIODevice::Truncate));
        h.write(l.join('\n'));
    };
    const struct {
        const char* nome;
        std::function<void()> escreve;
        const char* erro;
    } casos[] = {
        {"a value changed, its checksum recomputed, its signature kept",
         [&] {
             QList<QByteArray> l = brutas;
             const QByteArray resto = l[1].mid(9, 65) + QJsonDocument(mudado[1]).toJson(QJsonDocument::Compact);
             l[1] = QByteArray::number(diario::crc32(resto.constData(), static_cast<size_t>(resto.size())), 16)
                        .rightJustified(8, '0') +
                    " " + resto;
             grava(l);
         },
         "não foi gravado por um lote deste banco: a assinatura não confere"},
        {"a line taken out, every checksum whole",
         [&] {
             QList<QByteArray> l = brutas;
             l.removeAt(2);
             grava(l);
         },
         "não foi gravado por um lote deste banco: a assinatura não confere"},
        {"signed with another key", [&] { escreveDiario(arquivo, mudado, QByteArray(32, 'k')); },
         "não foi gravado por um lote deste banco: a assinatura não confere"},
        {"without signatures", [&] { escreveDiario(arquivo, mudado); },
         "não foi gravado por um lote deste banco: não tem assinatura (um diário gravado antes da assinatura dos "
         "diários só se desfaz com --undo-unsigned)"},
    };
    const ArgumentosLote base{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};
    for (const auto& c : casos) {
        c.escreve();
        args = base;
        args.undo = arquivo;
        EXPECT_EQ(roda(), 2) << c.nome << out.str() << err.str();
        EXPECT_NE(err.str().find(c.erro), std::string::npos) << c.nome << ": " << err.str();
        EXPECT_TRUE(objetos("undo").empty()) << c.nome;
        EXPECT_EQ(dump(loja), depoisDoLote) << c.nome;
    }
    // The run's journal written as one from before signing: undone with --undo-unsigned and a warning.
    args = base;
    escreveDiario(tmp.path() + "/antigo.jsonl", linhas);
    args.undo = tmp.path() + "/antigo.jsonl";
    args.undoUnsigned = true;
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    EXPECT_NE(err.str().find("antigo.jsonl não tem assinatura (gravado antes da assinatura dos diários)"), std::string::npos) << err.str();
    EXPECT_EQ(dump(loja, {}, false), antes);
    // Signed with the database's key, the changed journal is taken as the run's own: the form is
    // the one a run writes, and the key is the one the database keeps.
    escreveDiario(tmp.path() + "/assinado.jsonl", mudado, chave);
    args = base;
    args.undo = tmp.path() + "/assinado.jsonl";
    args.json = false;
    EXPECT_EQ(roda(), 1) << err.str() << out.str(); // the row of the changed price matches neither side: kept
    EXPECT_EQ(err.str(), "");
    // The text lists the kept rows as a table: a line per column that is not what the run left.
    EXPECT_NE(out.str().find("Registros mantidos (mudaram depois do lote):\nLinha  Tabela "), std::string::npos)
        << out.str();
    EXPECT_TRUE(std::regex_search(out.str(), std::regex("\n1 +produtos +1000001 +veldra1 +1 +130 +100\n"))) << out.str();
}

TEST_F(Diario, AJournalWithoutItsEndLineIsUndoneAndTheSummarySaysTheRunDidNotEnd) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    QFile f(journalDoResumo());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray texto = f.readAll();
    texto.chop(1);
    ASSERT_NE(texto.mid(texto.lastIndexOf('\n')).indexOf("\"type\":\"end\""), -1);
    const QString semFim = tmp.path() + "/sem-fim.jsonl";
    QFile g(semFim);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(texto.left(texto.lastIndexOf('\n') + 1));
    g.close();

    args = ArgumentosLote{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists};
    args.undo = semFim;
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    // The text starts with the run it undoes and ends with the run's stop.
    EXPECT_EQ(out.str().rfind("Desfazendo o lote da loja KORVANE iniciado em ", 0), 0u) << out.str();
    EXPECT_NE(out.str().find(": 3 linhas gravadas, "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("o lote não terminou: o diário acaba na linha 3"), std::string::npos) << out.str();
    EXPECT_EQ(dump(loja, {}, false), antes);

    args.json = true;
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    ASSERT_FALSE(objetos("done").empty()) << out.str();
    EXPECT_FALSE(objetos("done").back().value("runEnded").toBool(true)) << out.str();
}

TEST_F(Diario, AJournalIsRefusedWhileALaterRunThatWroteTheSameRowsIsNotUndoneAndWithUndoLaterBothGoBack) {
    execSql(loja, {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Tabela, Veldra1, "
                   "Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) values (1000003, 1000003, 'PECA "
                   "1000003', 'FAB', 'ACESSORIOS', 'A', 'NR', 100, 101, 102, 103, 104, 105, 50, 100)"});
    const ArgumentosLote lote = args;
    const ArgumentosLote base{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};
    auto roda_ = [&](const std::vector<std::map<std::string, std::string>>& l) {
        args = lote;
        args.list = linhas(l);
        EXPECT_EQ(roda(), 0) << err.str() << out.str();
        return journalDoResumo();
    };
    auto desfaz = [&](const QString& journal, bool posteriores) {
        args = base;
        args.undo = journal;
        args.undoLater = posteriores;
        return roda();
    };
    for (const bool comPosteriores : {false, true}) {
        SCOPED_TRACE(comPosteriores ? "--undo-later" : "each undone by hand, the later first");
        const std::vector<std::string> antes = dump(loja, {}, false);
        const QString primeiro = roda_({{{"Codigo", "1000001"}, {"NovoPreco1", "130"}, {"Flag1", "3"}},
                                        {{"Codigo", "1000002"}, {"NovoPreco1", "140"}}});
        const QString segundo = roda_({{{"Codigo", "1000001"}, {"NovoPreco1", "150"}}});
        // A later run of a product the first did not write is no reason to wait.
        const QString outro = roda_({{{"Codigo", "1000003"}, {"NovoPreco1", "160"}}});
        const std::vector<std::string> depois = dump(loja);

        EXPECT_EQ(desfaz(primeiro, false), 2) << out.str();
        EXPECT_NE(err.str().find("desfaça antes o lote de "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("(diário " + segundo.toStdString() + "), que gravou depois "), std::string::npos)
            << err.str();
        EXPECT_EQ(err.str().find(outro.toStdString()), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("--undo-later"), std::string::npos) << err.str();
        EXPECT_EQ(dump(loja), depois);
        if (comPosteriores) {
            EXPECT_EQ(desfaz(primeiro, true), 0) << err.str() << out.str();
            ASSERT_FALSE(objetos("undone").empty()) << out.str();
            EXPECT_EQ(objetos("undone").front().value("undone").toString(), segundo);
            EXPECT_EQ(objetos("done").back().value("laterUndone").toArray(), QJsonArray{segundo}) << out.str();
        } else {
            EXPECT_EQ(desfaz(segundo, false), 0) << err.str() << out.str();
            EXPECT_EQ(desfaz(primeiro, false), 0) << err.str() << out.str();
        }
        EXPECT_EQ(conta(loja, "select veldra1 from produtos where codigo = 1000003"), 160);
        EXPECT_EQ(desfaz(outro, false), 0) << err.str() << out.str();
        EXPECT_EQ(dump(loja, {}, false), antes);
    }
}

TEST_F(Diario, ARunCutByALockConflictKeepsTheJournalOfItsCommittedLinesAndItsUndoWorksAPreviewKeepsNothing) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    {
        // Another program holds product 1000002 while the run reaches it: a preview stopped there
        // leaves its first line unwritten too, the run keeps it.
        const Trava outro(loja, "update produtos set nome = nome where codigo = 1000002");
        args.dryRun = true;
        EXPECT_EQ(roda(), 1) << out.str();
        EXPECT_NE(err.str().find("A simulação parou na linha 2 e nada foi gravado."), std::string::npos) << err.str();
        EXPECT_EQ(dump(loja, {}, false), antes);
        args.dryRun = false;
        EXPECT_EQ(roda(), 1) << out.str();
    }
    const QString journal = journalDoResumo();
    ASSERT_FALSE(journal.isEmpty()) << out.str();
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> linhas = f.readAll().split('\n');
    // The header, the first line, and the end that names the error.
    ASSERT_EQ(linhas.size(), 4) << f.fileName().toStdString();
    EXPECT_NE(linhas[1].indexOf("\"line\":1"), -1);
    EXPECT_NE(linhas[2].indexOf("\"error\""), -1);
    EXPECT_EQ(conta(loja, "select count(*) from n_promocao where produto = 1000001 and flag1 = 3"), 1);

    args = ArgumentosLote{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};
    args.undo = journal;
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    EXPECT_EQ(dump(loja, {}, false), antes);
}

// The undo's lines 3 and 2 write none of the same rows: they are read together, in one
// transaction. Another program holds line 2's product: line 3 is undone and recorded all the
// same, the undo stops at line 2, and run again it goes on from there.
TEST_F(Diario, AnUndoStoppedByAHeldRowKeepsTheLinesBeforeItAndRunAgainGoesOnFromThere) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    ASSERT_EQ(roda(), 0) << err.str() << out.str();
    const QString journal = journalDoResumo();
    ASSERT_FALSE(journal.isEmpty()) << out.str();
    const QString flags = "select count(*) from n_promocao where produto = 1000001 and flag1 = 3 and flag2 = 5";
    ASSERT_EQ(conta(loja, flags), 1);
    args = ArgumentosLote{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};
    args.undo = journal;
    std::set<int> primeiras;
    int rowsPrimeira = 0;
    {
        const Trava outro(loja, "update produtos set nome = nome where codigo = 1000002");
        EXPECT_EQ(roda(), 1) << err.str() << out.str();
        for (const QJsonObject& r : objetos("undo")) primeiras.insert(r.value("line").toInt());
        rowsPrimeira = static_cast<int>(objetos("undo").size());
        const QJsonObject fim = objetos("done").back();
        EXPECT_NE(fim.value("error").toString().indexOf("a linha 2 do lote não foi desfeita"), -1) << out.str();
        EXPECT_GT(fim.value("restored").toInt(), 0) << out.str();
    }
    EXPECT_EQ(primeiras, std::set<int>{3}) << out.str();
    // Line 3's second flag went back; line 1's first one stays.
    EXPECT_EQ(conta(loja, flags), 0);
    EXPECT_EQ(conta(loja, "select count(*) from n_promocao where produto = 1000001 and flag1 = 3"), 1);
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    const QJsonObject fim = objetos("done").back();
    EXPECT_EQ(fim.value("resumed").toInt(), 1) << out.str();
    EXPECT_FALSE(fim.contains("error")) << out.str();
    std::set<int> depois;
    for (const QJsonObject& r : objetos("undo")) depois.insert(r.value("line").toInt());
    EXPECT_EQ(depois, (std::set<int>{1, 2})) << out.str();
    EXPECT_EQ(fim.value("restored").toInt() + fim.value("kept").toInt() + fim.value("unchanged").toInt(),
              rowsPrimeira + static_cast<int>(objetos("undo").size()))
        << out.str();
    EXPECT_EQ(dump(loja, {}, false), antes);
}

TEST_F(Diario, AnEntryWhoseCommitFailedIsLeftOutAndOneWithNoCommitBehindItIsFoundUnchanged) {
    const std::vector<std::string> antes = dump(loja, {}, false);
    QString caminho;
    {
        Connection c("diario-entradas");
        connectTest(c, loja);
        QueryPair q(c, "q");
        DiarioLote diario(args.lists + "/journal", "KORVANE", identidadeBanco(q, true), "TESTE",
                          QDateTime::currentDateTime(), "lista.xml");
        caminho = diario.caminho();
        // Each line sets 1000002's first flag (7 before them); its commit fails as `falha` says.
        const struct {
            int linha, flag;
            const char* falha;
        } casos[] = {{1, 4, "lock time-out on commit"}, // refused by the database: rolled back
                     {2, 5, nullptr},
                     // the run killed, or the server gone, with the commit's outcome unknown
                     {3, 6, "Error reading data from the connection"}};
        for (const auto& k : casos) {
            Transaction tx(c, 5);
            const Fotografia a = fotografaFamilia(q, 1000002, EscritaLinha::Diretos, "('90000', 'NULO')");
            q.exec("update n_promocao set flag1 = :f where produto = 1000002", {{":f", k.flag}});
            const std::vector<LinhaTabela> d = diferencas(a, fotografaFamilia(q, 1000002, EscritaLinha::Diretos, "('90000', 'NULO')"));
            ASSERT_EQ(d.size(), 1u) << k.linha;
            const auto commit = [&] {
                if (!k.falha) return tx.commit();
                tx.rollback();
                throw DatabaseError(k.falha);
            };
            if (k.falha) EXPECT_THROW(diario.anota(k.linha, 1000002, d, commit), DatabaseError) << k.linha;
            else diario.anota(k.linha, 1000002, d, commit);
        }
        diario.encerra(QDateTime::currentDateTime(), 1, "");
    }
    ASSERT_EQ(conta(loja, "select flag1 from n_promocao where produto = 1000002"), 5);
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> linhas = f.readAll().split('\n');
    ASSERT_EQ(linhas.size(), 7); // header, line 1, its mark, lines 2 and 3, end, and the last newline
    EXPECT_NE(linhas[2].indexOf(R"({"line":1,"type":"notCommitted"})"), -1) << linhas[2].toStdString();
    EXPECT_NE(linhas[4].indexOf(R"("line":3)"), -1);
    const LeituraDiario leitura(caminho);
    EXPECT_EQ(leitura.linhas(), 2);
    EXPECT_EQ(leitura.entrada(0).linha, 2);
    EXPECT_NE(leitura.resumo().find("Linhas gravadas: 2 (2 registros)"), std::string::npos) << leitura.resumo();

    // The undo puts back the committed line and finds the other entry's row as it was before it.
    args = ArgumentosLote{.home = args.home, .db = args.db, .user = args.user, .lists = args.lists, .json = true};
    args.undo = caminho;
    EXPECT_EQ(roda(), 0) << err.str() << out.str();
    std::map<int, std::string> porLinha;
    for (const QJsonObject& r : objetos("undo"))
        porLinha[r.value("line").toInt()] = r.value("undo").toString().toStdString();
    EXPECT_EQ(porLinha, (std::map<int, std::string>{{2, "restored"}, {3, "unchanged"}})) << out.str();
    EXPECT_EQ(dump(loja, {}, false), antes);
}

namespace {

// A connection to a demo's database as its own user DEMO.
void abreDemo(Connection& c, const QString& local) {
    c.setDatabaseName(local);
    c.setParams({"user_name=DEMO", "password=demo"});
    c.connect();
}

// A demo's KORVANE and a copy of it, with the list folder and the arguments of tarvelo-batch.
struct DemoCopiada {
    QTemporaryDir tmp{QDir::tempPath() + "/tarvelo-diario-demo-XXXXXX"};
    QString dir, arquivo;
    ArgumentosLote a;
    explicit DemoCopiada(int produtos) {
        dir = tmp.path() + "/demo";
        demo::Options o;
        o.outDir = dir;
        o.products = produtos;
        o.seed = 11;
        o.today = QDate(2026, 12, 22);
        demo::generate(o);
        for (const demo::StoreFile& f : demo::storeFiles())
            if (f.file.contains("korvane", Qt::CaseInsensitive)) arquivo = f.file;
        a.home = dir;
        a.db = dir + "/veldra.fdb";
        a.user = "DEMO";
        a.store = "KORVANE";
        a.list = tmp.path() + "/lista.xml";
        a.lists = tmp.path() + "/listas";
        a.json = true;
        qputenv("TARVELO_PASSWORD", "demo");
    }
    QString local(const QString& nome) const { return dir + "/" + nome; }
    // dbconfig.ini points KORVANE at `nome`.
    void aponta(const QString& de, const QString& para) const {
        QFile ini(dir + "/dbconfig.ini");
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        QByteArray texto = ini.readAll();
        ini.close();
        texto.replace(("/" + de).toUtf8(), ("/" + para).toUtf8());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(texto);
    }
};

// Every row of the tables a run writes, sorted. `Inteiras`: every column. `SemHoras`: without what
// only says when and by whom an undo ran (the calculation's date, time and user, the history rows'
// ids and times). `SemDesfazer`: also without the columns an undo marks a calculation with, and
// without the history.
enum class Colunas { Inteiras, SemHoras, SemDesfazer };
std::vector<std::string> tabelasDemo(const QString& local, Colunas colunas) {
    Connection c("diario-demo-tabelas");
    abreDemo(c, local);
    QueryPair q(c, "q");
    std::vector<std::string> t;
    const bool semHoras = colunas != Colunas::Inteiras, semDesfazer = colunas == Colunas::SemDesfazer;
    for (const auto& [tabela, chave] : kTabelas) {
        if (semDesfazer && tabela == "log_calculo") continue;
        const Rows r = q.open("select * from " + tabela + " order by " + chave);
        for (int i = 0; i < r.size(); ++i) {
            std::string s = tabela.toStdString();
            for (size_t k = 0; k < r.names.size(); ++k) {
                const QString n = r.names[k].toLower();
                if (semHoras && (tabela == "calculo" || tabela == "log_calculo") &&
                    QStringList{"data", "hora", "usuario"}.contains(n))
                    continue;
                if (semHoras && tabela == "log_calculo" && (n == "id" || n == "data_hora")) continue;
                if (semDesfazer && tabela == "calculo" && QStringList{"arquivo", "calculo_lote", "novo_calculo"}.contains(n))
                    continue;
                s += "|" + n.toStdString() + "=" + r.value(i, static_cast<int>(k)).toString().toStdString();
            }
            t.push_back(s);
        }
    }
    std::sort(t.begin(), t.end());
    return t;
}

} // namespace

TEST(DiarioDemo, APreviewOnOneCopyOfADemoGivesTheLinesAndPricesOfARealRunOnAnother) {
    // The demo is embedded: its user DEMO is the demo's own.
    DemoCopiada d(200);
    const QString dir = d.dir, arquivo = d.arquivo;
    const QString copia = "copia-" + arquivo;
    ASSERT_TRUE(QFile::copy(d.local(arquivo), d.local(copia)));

    // A list of the store's first normal products, each 10 % dearer, the first twice.
    BatchList lista;
    {
        Connection c("diario-demo");
        abreDemo(c, d.local(arquivo));
        QueryPair q(c, "q");
        const Rows r = q.open("select first 12 codigo, veldra1 from produtos where codigo = codigo_referencia and "
                              "codigo between 1000000 and 1999999 and veldra1 > 0 order by codigo");
        ASSERT_GE(r.size(), 6);
        for (int i = 0; i <= r.size(); ++i) {
            const int k = i < r.size() ? i : 0;
            BatchLine l = lista.newLine();
            l.set("Codigo", r.integer(k, "codigo"));
            l.set("CodRef", r.integer(k, "codigo"));
            l.set("Empresa", "KORVANE");
            l.set("NovoPreco1", std::round(r.number(k, "veldra1") * (i < r.size() ? 110 : 120)) / 100);
            l.set("Flag1", std::to_string(i % 4));
            l.set("ABC", "-");
            l.set("Obs", "-");
            lista.append(l);
        }
    }
    ArgumentosLote& a = d.a;
    a.prices = true;
    writeListFile(a.list, lista);
    auto linhas = [](const std::string& texto) {
        std::vector<std::string> v;
        std::istringstream in(texto);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("{\"line\"", 0) == 0) v.push_back(l);
        return v;
    };
    auto tabelas = [&](const QString& local) { return tabelasDemo(local, Colunas::Inteiras); };
    const std::vector<std::string> antes = tabelas(dir + "/" + arquivo);

    std::ostringstream out, err;
    a.dryRun = true;
    ASSERT_EQ(rodaLote(a, out, err), 0) << err.str();
    const std::vector<std::string> previa = linhas(out.str());
    ASSERT_EQ(previa.size(), static_cast<size_t>(lista.count()));
    EXPECT_EQ(tabelas(dir + "/" + arquivo), antes);
    EXPECT_GE(std::count_if(previa.begin(), previa.end(),
                            [](const std::string& l) { return l.find(R"("Calculado": "SIM")") != std::string::npos; }),
              6)
        << out.str();

    // The real run on the other copy.
    d.aponta(arquivo, copia);
    out.str("");
    a.dryRun = false;
    ASSERT_EQ(rodaLote(a, out, err), 0) << err.str();
    EXPECT_EQ(linhas(out.str()), previa);
    // What the preview said it would store is what the run stored.
    Connection c("diario-demo-precos");
    abreDemo(c, dir + "/" + copia);
    QueryPair q(c, "q");
    for (const std::string& l : previa) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(l)).object();
        // The last line of a code is what the code keeps.
        if (o.value("line").toInt() == 1) continue;
        const std::vector<double> p = productPrices(q, o.value("Codigo").toInteger());
        EXPECT_DOUBLE_EQ(o.value("Gravado1").toDouble(), p[0]) << l;
        EXPECT_DOUBLE_EQ(o.value("Gravado6").toDouble(), p[5]) << l;
    }
}


TEST(DiarioDemo, AnUndoKilledPartWayAndRunAgainEndsAsOneWholeUndoWould) {
    DemoCopiada d(300);
    // Families with promotional variants: each code on many lines, its prices going up and down
    // between the same values, its variants priced by the family's saves and by lines of their own.
    std::vector<std::pair<long long, double>> codigos; // code, cash price
    {
        Connection c("diario-demo-familias");
        abreDemo(c, d.local(d.arquivo));
        QueryPair q(c, "q");
        const Rows f = q.open("select first 6 codigo_referencia from produtos where codigo <> codigo_referencia and "
                              "veldra1 > 0 group by codigo_referencia having count(*) >= 2 order by 1");
        ASSERT_EQ(f.size(), 6);
        for (int i = 0; i < f.size(); ++i) {
            const long long ref = f.integer(i, 0);
            const Rows p = q.open("select first 2 codigo, veldra1 from produtos where codigo_referencia = :r and "
                                  "veldra1 > 0 order by codigo",
                                  {{":r", ref}});
            ASSERT_EQ(p.size(), 2);
            for (int k = 0; k < 2; ++k) codigos.push_back({p.integer(k, 0), p.number(k, 1)});
        }
    }
    BatchList lista;
    for (int i = 0; i < 240; ++i) {
        const auto& [codigo, preco] = codigos[static_cast<size_t>(i % 12 < 8 ? (i % 6) * 2 : (i % 6) * 2 + 1)];
        BatchLine l = lista.newLine();
        l.set("Codigo", codigo);
        l.set("Empresa", "KORVANE");
        l.set("NovoPreco1", std::round(preco * (i / 12 % 2 ? 110 : 125)) / 100);
        l.set("Flag1", std::to_string(i / 24 % 3));
        l.set("ABC", "-");
        l.set("Obs", "-");
        lista.append(l);
    }
    d.a.prices = true;
    writeListFile(d.a.list, lista);
    const std::vector<std::string> antes = tabelasDemo(d.local(d.arquivo), Colunas::SemDesfazer);
    std::ostringstream out, err;
    ASSERT_EQ(rodaLote(d.a, out, err), 0) << err.str();
    QString journal;
    {
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);)
            if (l.rfind("{\"done\"", 0) == 0)
                journal = QJsonDocument::fromJson(QByteArray::fromStdString(l)).object().value("journal").toString();
    }
    ASSERT_FALSE(journal.isEmpty()) << out.str();
    ASSERT_NE(tabelasDemo(d.local(d.arquivo), Colunas::SemDesfazer), antes);
    // The copy is the store after the run: one undo goes whole, the other is killed twice.
    const QString copia = "copia-" + d.arquivo;
    ASSERT_TRUE(QFile::copy(d.local(d.arquivo), d.local(copia)));

    ArgumentosLote u{.home = d.a.home, .db = d.a.db, .user = d.a.user, .lists = d.a.lists, .json = true};
    u.undo = journal;
    out.str("");
    EXPECT_EQ(rodaLote(u, out, err), 0) << err.str();
    const std::vector<std::string> inteiro = tabelasDemo(d.local(d.arquivo), Colunas::SemHoras);
    EXPECT_EQ(tabelasDemo(d.local(d.arquivo), Colunas::SemDesfazer), antes);
    QJsonObject resumoInteiro;
    int rowsInteiro = 0;
    {
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("{\"undo\"", 0) == 0) ++rowsInteiro;
            if (l.rfind("{\"done\"", 0) == 0) resumoInteiro = QJsonDocument::fromJson(QByteArray::fromStdString(l)).object();
        }
    }
    ASSERT_GT(rowsInteiro, 200);

    d.aponta(d.arquivo, copia);
    // tarvelo-batch --undo on the copy, killed once it has printed `ate` rows (0: left to its end).
    auto desfaz = [&](int ate) {
        QProcess p;
        p.start(TARVELO_BATCH_PATH, {"--home", u.home, "--db", u.db, "--user", u.user, "--lists", u.lists, "--undo",
                                     journal, "--json"});
        EXPECT_TRUE(p.waitForStarted());
        QByteArray saida;
        while (p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(50);
            saida += p.readAllStandardOutput();
            if (ate > 0 && saida.count("{\"undo\"") >= ate) {
                p.kill();
                break;
            }
        }
        p.waitForFinished();
        saida += p.readAllStandardOutput();
        return std::pair{saida, p.exitStatus() == QProcess::CrashExit};
    };
    int rows = 0;
    for (const int ate : {rowsInteiro / 4, rowsInteiro / 3}) {
        const auto [saida, morto] = desfaz(ate);
        ASSERT_TRUE(morto) << "the undo ended before it was killed:\n" << saida.toStdString();
        EXPECT_EQ(saida.indexOf("{\"done\""), -1);
        rows += static_cast<int>(saida.count("{\"undo\""));
    }
    const auto [saida, morto] = desfaz(0);
    ASSERT_FALSE(morto);
    const QList<QByteArray> l = saida.trimmed().split('\n');
    const QJsonObject resumo = QJsonDocument::fromJson(l.back()).object();
    EXPECT_GT(resumo.value("resumed").toInt(), 0) << l.back().toStdString();
    for (const char* k : {"restored", "kept", "unchanged"})
        EXPECT_EQ(resumo.value(k).toInt(), resumoInteiro.value(k).toInt()) << k << ": " << l.back().toStdString();
    // No row was judged twice: the rows printed by the three are at most those of the whole undo
    // (the last line a killed undo committed may not have been printed).
    EXPECT_LE(rows + static_cast<int>(saida.count("{\"undo\"")), rowsInteiro);
    const std::vector<std::string> retomado = tabelasDemo(d.local(copia), Colunas::SemHoras);
    std::vector<std::string> soRetomado, soInteiro;
    std::set_difference(retomado.begin(), retomado.end(), inteiro.begin(), inteiro.end(),
                        std::back_inserter(soRetomado));
    std::set_difference(inteiro.begin(), inteiro.end(), retomado.begin(), retomado.end(),
                        std::back_inserter(soInteiro));
    EXPECT_TRUE(soRetomado.empty() && soInteiro.empty())
        << soRetomado.size() << " rows only after the resumed undo, " << soInteiro.size()
        << " only after the whole one; the first:\n"
        << (soRetomado.empty() ? "" : soRetomado.front()) << "\n"
        << (soInteiro.empty() ? "" : soInteiro.front());
}
