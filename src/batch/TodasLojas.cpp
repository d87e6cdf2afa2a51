// "Todas as lojas" of the list screen: the imported workbook run at every store of the chain by
// tarvelo-batch --chain, so that each store is imported and run exactly as a run at that store,
// with the buyer's edits of the list: this store runs the list the screen shows, the others their
// own rows with the same raise and the same lines deleted.
#include "UTarvelo/Module.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/TFrmCadeia.h"
#include "batch/Execucao.h"
#include "batch/ListFile.h"
#include "record/SafeFile.h"
#include "batch/TFrmLote.h"
#include "record/StoreTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvelo {

namespace {

// The most of the program's standard error kept for a failure's message.
constexpr qsizetype kMaxErros = 16 * 1024;

struct LojaJanela {
    const StoreInfo* info;
    int linhasPlanilha = 0;
    std::string estado = "aguardando";
    std::vector<BatchLine> linhas;
    std::vector<VarianteGravada> variantes;
    bool terminou = false;
    int saida = 1;
    std::string erro;
};

QString senhaDe(const QStringList& params) {
    for (const QString& p : params)
        if (p.startsWith("password=")) return p.mid(9);
    return {};
}

} // namespace

void gravaEdicoes(const QString& arquivo, const ArquivoEdicoes& e) {
    QJsonArray apagadas;
    for (const auto& [codigo, qual] : e.apagadas)
        apagadas.append(QJsonObject{{"code", static_cast<qint64>(codigo)}, {"nth", qual}});
    const QJsonObject o{{"store", QString::fromStdString(e.loja)}, {"list", e.lista}, {"deleted", apagadas}};
    replaceFile(arquivo, QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
}

ArquivoEdicoes leEdicoes(const QString& arquivo) {
    // A store's name, a path and a few numbers a deleted line: far below this.
    const QByteArray bytes = readRegularFile(arquivo, 16 << 20);
    QJsonParseError pe{};
    const QJsonDocument d = QJsonDocument::fromJson(bytes, &pe);
    auto falha = [&](const std::string& porque) {
        return std::runtime_error("o arquivo de edições " + arquivo.toStdString() + " " + porque);
    };
    if (pe.error != QJsonParseError::NoError || !d.isObject())
        throw falha("não é um objeto JSON: " + pe.errorString().toStdString());
    const QJsonObject o = d.object();
    if (!o.value("store").isString() || !o.value("list").isString() ||
        !(o.value("deleted").isArray() || o.value("deleted").isUndefined()))
        throw falha("precisa de \"store\" e \"list\" (textos) e de \"deleted\" (uma lista)");
    ArquivoEdicoes e{o.value("store").toString().toStdString(), o.value("list").toString(), {}};
    for (const QJsonValue& v : o.value("deleted").toArray()) {
        const QJsonObject a = v.toObject();
        const double codigo = a.value("code").toDouble(-1), qual = a.value("nth").toDouble(-1);
        if (!v.isObject() || codigo < 0 || codigo > 2147483647 || codigo != std::trunc(codigo) || qual < 1 ||
            qual > 2147483647 || qual != std::trunc(qual))
            throw falha("tem uma linha apagada que não é {\"code\": CÓDIGO, \"nth\": N}");
        e.apagadas.push_back({static_cast<long long>(codigo), static_cast<int>(qual)});
    }
    return e;
}

void TFrmLote::btTodasLojasClick() {
    // The rows the workbook holds per store, as the import read their Empresa cells.
    std::vector<LojaJanela> lojas;
    for (const StoreInfo& s : stores()) {
        int n = 0;
        for (const LinhaRelatorio& l : relatorio.linhas) n += l.empresa == QString::fromUtf8(s.sheetName);
        if (n > 0) lojas.push_back({&s, n});
    }
    if (lojas.empty()) {
        dialogs().message("A planilha não tem linhas de nenhuma loja da rede.");
        return;
    }
    auto mostra = [&] {
        std::string t;
        for (const LojaJanela& l : lojas)
            t += (t.empty() ? "" : "\n") + std::string(l.info->name) + ": " + textoLinhas(l.linhasPlanilha) +
                 " da planilha — " + l.estado;
        lblLojas.setCaption(t);
        pnLojas.setVisible(true);
        repaintWithInput();
    };
    mostra();
    const std::string n = std::to_string(lojas.size());
    // What the other stores cannot take from this screen, and rows no store imports, said first.
    std::string avisos;
    if (!edicoes.soNestaLoja.empty()) {
        constexpr size_t kMostradas = 10;
        avisos = "Estas mudanças da lista valem só para as linhas da loja " + principal_.eLojas.text() +
                 "; nas outras lojas essas linhas ficam como a planilha as traz:";
        for (size_t i = 0; i < edicoes.soNestaLoja.size() && i < kMostradas; ++i)
            avisos += "\n- " + edicoes.soNestaLoja[i];
        if (edicoes.soNestaLoja.size() > kMostradas)
            avisos += "\n... e mais " + std::to_string(edicoes.soNestaLoja.size() - kMostradas);
    }
    int deOutra = 0;
    for (const LinhaRelatorio& l : relatorio.linhas)
        deOutra += std::none_of(stores().begin(), stores().end(),
                                [&](const StoreInfo& s) { return l.empresa == QString::fromUtf8(s.sheetName); });
    if (deOutra > 0)
        avisos += std::string(avisos.empty() ? "" : "\n\n") + "A planilha tem " + textoLinhas(deOutra) +
                  " de lojas que não são da rede: nenhuma loja as importa.";
    if (relatorio.codigosAbaixo > 0)
        avisos += std::string(avisos.empty() ? "" : "\n\n") + "A planilha tem " +
                  textoLinhas(relatorio.codigosAbaixo) + " com código abaixo da linha " +
                  std::to_string(relatorio.paradaEm) + ", cujo código está em branco: nenhuma loja as importa.";
    const std::string pergunta = "Deseja calcular a planilha em todas as " + n + " lojas?";
    if (!dialogs().confirmDefaultNo(avisos.empty() ? pergunta : avisos + "\n\n" + pergunta)) return;

    // The run of each store with the answers this screen holds, as tarvelo-batch takes them.
    const bool precos = module().CalculaPrecos;
    QStringList args{"--home",
                     principal_.folders.host,
                     "--db",
                     principal_.BaseInicial,
                     "--user",
                     QString::fromStdString(principal_.UsuarioAtual),
                     "--lists",
                     pastaListas(),
                     "--chain",
                     "--workbook",
                     module().UltimaPlanilha,
                     "--json"};
    QStringList nomes;
    for (const LojaJanela& l : lojas) nomes << QString::fromUtf8(l.info->name);
    args << "--stores" << nomes.join(',');
    // This store's list as the screen shows it, and the edits the other stores take.
    QTemporaryDir pasta;
    if (!pasta.isValid()) {
        dialogs().error("Não foi possível criar uma pasta temporária: " + pasta.errorString().toStdString());
        return;
    }
    const QString arquivoLista = pasta.filePath("lista.xml"), arquivoEdicoes = pasta.filePath("edicoes.json");
    writeListFile(arquivoLista, csDados);
    const StoreInfo* esta = findStoreByAnyName(principal_.eLojas.text());
    gravaEdicoes(arquivoEdicoes, {esta ? std::string(esta->name) : principal_.eLojas.text(), arquivoLista, edicoes.apagadas});
    args << "--edits" << arquivoEdicoes;
    if (edicoes.todos) args << "--percent" << QString::number(*edicoes.todos);
    if (precos) {
        if (eNaoCalcular.enabled() && eNaoCalcular.checked()) args << "--no-calc";
        if (eSalvarPrecos.checked()) args << "--keep-previous";
        if (!eNaoCalcular.checked() && !eLucroNegativo.checked()) args << "--forbid-negative";
        if (!eNaoCalcular.checked() && eMaiorValor.checked()) args << "--keep-higher";
    }
    const QString programa = programaCadeia.isEmpty()
                                 ? QDir(QCoreApplication::applicationDirPath()).filePath("tarvelo-batch")
                                 : programaCadeia;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, never on a command line others can read.
    env.insert("TARVELO_PASSWORD", senhaDe(principal_.AIBZEB.params()));
    p.setProcessEnvironment(env);
    // An embedded database file is held by one process at a time: this screen lets go of its
    // attachments while the stores run, and attaches again afterwards.
    principal_.AIBZEB.disconnectAll();
    struct Religa {
        TFrmLote& t;
        ~Religa() {
            t.guarded([&] { t.principal().AIBZEB.connect(); });
        }
    } religa{*this};
    p.start(programa, args);
    if (!p.waitForStarted(30000)) {
        dialogs().error("Não foi possível iniciar " + programa.toStdString() + ": " + p.errorString().toStdString());
        return;
    }
    auto loja = [&](const QJsonObject& o) -> LojaJanela* {
        const QString nome = o.value("store").toString();
        for (LojaJanela& l : lojas)
            if (nome == QString::fromUtf8(l.info->name)) return &l;
        return nullptr;
    };
    QByteArray erros;
    std::vector<LinhasDeFora> deFora;
    auto leLinha = [&](const QByteArray& linha) {
        const QJsonDocument d = QJsonDocument::fromJson(linha);
        if (!d.isObject()) return;
        const QJsonObject o = d.object();
        // The chain's last line: the rows of its workbook that no store imported.
        if (o.value("chain").toBool()) {
            for (const QJsonValue& v : o.value("leftOut").toArray()) {
                const QJsonObject f = v.toObject();
                deFora.push_back({f.value("store").toString().toStdString(), f.value("rows").toInt(),
                                  f.value("reason").toString().toStdString()});
            }
            return;
        }
        LojaJanela* l = loja(o);
        if (!l) return;
        if (o.value("started").toBool()) {
            l->estado = "calculando…";
        } else if (auto v = varianteDeJson(o)) {
            l->variantes.push_back(std::move(*v));
        } else if (o.contains("line")) {
            l->linhas.push_back(lineFromJson(o));
        } else if (o.value("done").toBool()) {
            l->terminou = true;
            const int saida = o.value("exit").toInt();
            l->saida = saida;
            l->erro = o.value("error").toString().toStdString();
            l->estado = saida == 0 ? "terminou: SIM " + std::to_string(o.value("sim").toInt()) + ", NÃO " +
                                         std::to_string(o.value("nao").toInt())
                                   : "erro: " + o.value("error").toString().toStdString();
        }
    };
    // Read as it comes, the window kept alive meanwhile; "Cancelar" stops every store's run as a
    // stop signal stops it (what was written stays written, each store says where it stopped).
    importacaoEmCurso(true);
    bool parou = false;
    while (p.state() != QProcess::NotRunning) {
        if (cancelaImportacao && !parou) {
            parou = true;
            p.terminate();
        }
        p.waitForReadyRead(100);
        while (p.canReadLine()) leLinha(p.readLine());
        erros += p.readAllStandardError();
        if (erros.size() > kMaxErros) erros = erros.right(kMaxErros);
        mostra();
    }
    importacaoEmCurso(false);
    // The list has gone to its stores: it is not run again from here (a new import may).
    btCalcular.setEnabled(false);
    btTodasLojas.setEnabled(false);
    while (p.canReadLine()) leLinha(p.readLine());
    leLinha(p.readAll());
    erros += p.readAllStandardError();
    for (LojaJanela& l : lojas)
        if (!l.terminou) l.estado = "não terminou";
    mostra();
    // Bad arguments or a workbook that cannot be read: no store ran.
    if (!parou && (p.exitStatus() != QProcess::NormalExit || p.exitCode() == 2)) {
        dialogs().error("O cálculo em todas as lojas não rodou: " + erros.right(kMaxErros).trimmed().toStdString());
        return;
    }
    principal_.AIBZEB.connect();
    // One view of the whole chain: every store's totals, its lines opened from its row, one
    // workbook for all of them as the chain's report.
    TFrmCadeia cadeia(principal_);
    for (LojaJanela& l : lojas)
        cadeia.lojas.push_back({l.info->name, l.linhas, l.terminou ? l.saida : 1,
                                l.terminou ? l.erro : l.estado, l.variantes});
    cadeia.deFora = deFora;
    cadeia.precos = precos;
    cadeia.Mostra();
    dialogs().runModal(cadeia);
    cadeia.guarded([&] { cadeia.closeByUser(); });
}

} // namespace tarvelo
