// "Todas as lojas" of the list screen: the imported workbook run at every store of the chain by
// tarvelo-batch --chain, so that each store is imported and run exactly as a run at that store.
#include "UTarvelo/Module.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/Execucao.h"
#include "batch/TFrmLote.h"
#include "record/StoreTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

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
    bool terminou = false;
};

QString senhaDe(const QStringList& params) {
    for (const QString& p : params)
        if (p.startsWith("password=")) return p.mid(9);
    return {};
}

} // namespace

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
    if (!dialogs().confirmDefaultNo("Deseja calcular a planilha em todas as " + n + " lojas?")) return;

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
    if (valorAumentar() != 0) args << "--percent" << QString::number(valorAumentar());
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
    auto leLinha = [&](const QByteArray& linha) {
        const QJsonDocument d = QJsonDocument::fromJson(linha);
        if (!d.isObject()) return;
        const QJsonObject o = d.object();
        LojaJanela* l = loja(o);
        if (!l) return;
        if (o.value("started").toBool()) {
            l->estado = "calculando…";
        } else if (o.contains("line")) {
            l->linhas.push_back(lineFromJson(o));
        } else if (o.value("done").toBool()) {
            l->terminou = true;
            const int saida = o.value("exit").toInt();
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
    // One results view per store that ran, as the run at that store ends with it.
    for (LojaJanela& l : lojas) {
        if (!l.terminou) continue;
        TFrmLote resultados(principal_);
        resultados.caption = std::string("Resultado — ") + l.info->name;
        resultados.lojaResultados = l.info->name;
        resultados.OcultarColunas(precos);
        resultados.csDados.replace(standardFields(), l.linhas);
        resultados.btCalcular.setEnabled(false);
        resultados.MostraResultados();
        dialogs().runModal(resultados);
        resultados.guarded([&] { resultados.closeByUser(); });
    }
}

} // namespace tarvelo
