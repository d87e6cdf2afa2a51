#include "batchcli/Cadeia.h"

#include "batch/ConfigColunas.h"
#include "batch/Execucao.h"
#include "batch/Importacao.h"
#include "batch/RelatorioXlsx.h"
#include "batch/TFrmLote.h"
#include "batchcli/Lote.h"
#include "journal/Diario.h"
#include "data/StopSignals.h"
#include "data/Stores.h"
#include "record/StoreTable.h"
#include "sim/Sim.h"
#include "workbook/Workbook.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>

namespace tarvelo {

namespace {

// The most of a store's standard error kept for its reason: its last lines.
constexpr qsizetype kMaxErros = 64 * 1024;
// One line of a store's output longer than this is no line of tarvelo-batch's.
constexpr qsizetype kMaxLinha = 64 * 1024 * 1024;

// One store of the chain and what its run printed.
struct LojaCadeia {
    const StoreInfo* info = nullptr;
    std::unique_ptr<QProcess> processo;
    QByteArray pendente;              // output not yet ended by a newline
    std::vector<std::string> objetos; // its printed objects, tagged, in order
    QJsonObject resumo;               // its own {"done": true, ...}
    bool temResumo = false;
    std::vector<BatchLine> linhas;
    std::vector<VarianteGravada> variantes;
    QByteArray erros;
    int saida = 0;
    std::string erro;
    bool terminou = false;
    QString diario;        // its journal, as the run named it when it made it
    int gravadasDiario = -1; // the committed lines the journal holds, when the summary is missing
};

// The object with "store" added as its last member.
std::string comLoja(const QByteArray& linha, const std::string& loja) {
    const qsizetype fim = linha.lastIndexOf('}');
    const QByteArray antes = linha.left(fim).trimmed();
    return antes.toStdString() + (antes.endsWith('{') ? "" : ", ") + "\"store\": " + jsonString(loja) + "}";
}

void leLinha(LojaCadeia& l, const QByteArray& linha) {
    if (linha.trimmed().isEmpty()) return;
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(linha, &e);
    if (e.error != QJsonParseError::NoError || !d.isObject()) {
        l.objetos.push_back("{\"output\": " + jsonString(linha.trimmed().toStdString()) +
                            ", \"store\": " + jsonString(l.info->name) + "}");
        return;
    }
    const QJsonObject o = d.object();
    // The run's journal, named as soon as it was made: reported with the store's summary.
    if (o.size() == 1 && o.value("journal").isString()) {
        l.diario = o.value("journal").toString();
        return;
    }
    if (o.value("done").toBool()) {
        l.resumo = o;
        l.temResumo = true;
        return;
    }
    if (auto v = varianteDeJson(o)) l.variantes.push_back(std::move(*v));
    else if (o.contains("line")) l.linhas.push_back(lineFromJson(o));
    l.objetos.push_back(comLoja(linha, l.info->name));
}

void leSaida(LojaCadeia& l) {
    l.pendente += l.processo->readAllStandardOutput();
    for (qsizetype nl; (nl = l.pendente.indexOf('\n')) >= 0;) {
        leLinha(l, l.pendente.left(nl));
        l.pendente.remove(0, nl + 1);
    }
    if (l.pendente.size() > kMaxLinha) {
        l.erro = "a saída da loja passou de " + std::to_string(kMaxLinha) + " bytes numa linha";
        l.pendente.clear();
        l.processo->kill();
    }
}

void leErros(LojaCadeia& l) {
    l.erros += l.processo->readAllStandardError();
    if (l.erros.size() > kMaxErros) l.erros = l.erros.right(kMaxErros);
}

// The store's reason, from the messages its run left on standard error.
std::string motivo(const QByteArray& erros) {
    std::string m;
    bool nosso = false; // the line before was one of the run's messages
    for (const QByteArray& linha : erros.split('\n')) {
        QByteArray t = linha.trimmed();
        if (!t.startsWith("tarvelo-batch: ")) {
            // A message of several lines goes on without the prefix.
            if (nosso && !t.isEmpty()) m += "\n" + t.toStdString();
            nosso = nosso && !t.isEmpty();
            continue;
        }
        nosso = true;
        t = t.mid(15);
        if (!m.empty()) m += "; ";
        m += t.toStdString();
    }
    return m;
}

// The arguments of a single-store run at `loja` with the chain's answers.
QStringList argumentosDaLoja(const ArgumentosLote& a, const StoreInfo& loja) {
    QStringList v{"--home", a.home, "--db", a.db, "--user", a.user, "--store", loja.name, "--workbook", a.workbook};
    if (!a.lists.isEmpty()) v << "--lists" << a.lists;
    if (!a.layout.isEmpty()) v << "--layout" << a.layout;
    if (!a.edits.isEmpty()) v << "--edits" << a.edits;
    if (a.percent) v << "--percent" << QString::number(*a.percent);
    for (const auto& [pedida, nome] : {std::pair{a.noCalc, "--no-calc"},
                                       {a.keepPrevious, "--keep-previous"},
                                       {a.forbidNegative, "--forbid-negative"},
                                       {a.keepHigher, "--keep-higher"}})
        if (pedida) v << nome;
    if (a.dryRun) v << "--dry-run"; // a preview of the chain is a preview at every store
    v << "--json";
    return v;
}

// The lines a store wrote although below the minimum price: as its summary counts them, or
// from its lines when it ended without one.
int abaixoMinimo(const LojaCadeia& l) {
    return l.resumo.value("belowMinimum").toInt(contaMarcas(l.linhas).abaixoMinimo);
}

// The store's own summary with its name, its exit and reason, in the chain's form.
std::string resumoDaLoja(const LojaCadeia& l) {
    QJsonObject r = l.resumo;
    // A run that ended without its summary: the lines its journal holds, and the journal.
    const int semResumo = l.gravadasDiario >= 0 ? l.gravadasDiario : static_cast<int>(l.linhas.size());
    if (!l.diario.isEmpty() && !r.contains("journal")) r["journal"] = l.diario;
    std::string s = "{\"done\": true, \"store\": " + jsonString(l.info->name) +
                    ", \"lines\": " + std::to_string(r.value("lines").toInt(semResumo)) +
                    ", \"sim\": " + std::to_string(r.value("sim").toInt()) +
                    ", \"nao\": " + std::to_string(r.value("nao").toInt()) +
                    ", \"refused\": " + std::to_string(r.value("refused").toInt()) +
                    ", \"exit\": " + std::to_string(l.saida);
    if (l.saida != 0) s += ", \"error\": " + jsonString(l.erro);
    // The rest of what the store's summary says (price mode, a stop, its journal), as it said it.
    for (auto it = r.begin(); it != r.end(); ++it) {
        static const QStringList kDitos{"done",         "store", "lines", "sim",  "nao",
                                        "refused",      "exit",  "error", "belowMinimum"};
        if (kDitos.contains(it.key())) continue;
        s += ", " + jsonString(it.key().toStdString()) + ": " +
             QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
    }
    return s + ", \"belowMinimum\": " + std::to_string(abaixoMinimo(l)) + "}";
}

std::string deForaJson(const std::vector<LinhasDeFora>& deFora) {
    std::string s = "[";
    for (size_t i = 0; i < deFora.size(); ++i)
        s += std::string(i ? ", " : "") + "{\"store\": " + jsonString(deFora[i].loja) +
             ", \"rows\": " + std::to_string(deFora[i].linhas) + ", \"reason\": " + jsonString(deFora[i].motivo) + "}";
    return s + "]";
}

std::string listaJson(const std::vector<std::string>& nomes) {
    std::string s = "[";
    for (size_t i = 0; i < nomes.size(); ++i) s += (i ? ", " : "") + jsonString(nomes[i]);
    return s + "]";
}

} // namespace

std::string textoDeFora(const LinhasDeFora& d) {
    return textoLinhas(d.linhas) + " de " + (d.loja.empty() ? std::string("uma loja em branco") : "\"" + d.loja + "\"") +
           ": " + d.motivo;
}

PlanilhaCadeia lePlanilhaCadeia(const ArgumentosLote& a) {
    std::vector<const StoreInfo*> pedidas;
    for (const QString& nome : a.stores)
        if (const StoreInfo* s = findStoreByAnyName(nome.toStdString())) pedidas.push_back(s);
    ConfigColunas cfg;
    if (a.layout.isEmpty()) leConfigColunas(a.home, cfg);
    else cfg = leLayout(a.home, a.layout.toStdString());
    const std::unique_ptr<Workbook> wb = Workbook::open(a.workbook);
    Sheet& aba = wb->sheet(cfg.Aba);
    const EmpresasPlanilha empresas = empresasDaPlanilha(aba, cfg);
    PlanilhaCadeia p;
    RelatorioImportacao r;
    r.layout = a.layout;
    r.letraCodigo = QString::fromStdString(cfg.Codigo);
    r.letraEmpresa = QString::fromStdString(cfg.Empresa);
    p.lida = QString("aba %1 (\"%2\"), %3").arg(cfg.Aba).arg(aba.name(), r.colunasLidas()).toStdString();
    auto daRede = [](const QString& empresa) {
        for (const StoreInfo& s : stores())
            if (empresa == QString::fromUtf8(s.sheetName)) return &s;
        return static_cast<const StoreInfo*>(nullptr);
    };
    auto pedida = [&](const StoreInfo* s) {
        return pedidas.empty() || std::find(pedidas.begin(), pedidas.end(), s) != pedidas.end();
    };
    for (const StoreInfo& s : stores())
        if (pedidas.empty() ? std::any_of(empresas.lidas.begin(), empresas.lidas.end(),
                                          [&](const EmpresaPlanilha& e) { return daRede(e.empresa) == &s; })
                            : pedida(&s))
            p.lojas.push_back(&s);
    // Rows of no store of the chain (unless --stores chose some): no run imports them.
    if (pedidas.empty())
        for (const EmpresaPlanilha& e : empresas.lidas)
            if (!daRede(e.empresa))
                p.deFora.push_back({e.empresa.toStdString(), e.linhas, "não é uma loja da rede, nenhuma loja as importa"});
    // Rows below the blank code that ends every store's import: a list cut in half.
    for (const EmpresaPlanilha& e : empresas.abaixo)
        if (const StoreInfo* s = daRede(e.empresa); pedidas.empty() || (s && pedida(s)))
            p.deFora.push_back({e.empresa.toStdString(), e.linhas,
                                "abaixo da linha " + std::to_string(empresas.paradaEm) +
                                    ", cujo código está em branco: a importação para nela"});
    return p;
}

int rodaCadeia(const ArgumentosLote& a, const QString& programa, std::ostream& out, std::ostream& err,
               ResultadoCadeia* resultado) {
    if (const std::string p = problemaLeitura(a.workbook); !p.empty()) {
        err << "tarvelo-batch: " << p << "\n";
        return 2;
    }
    if (const std::string p = a.noCalc ? std::string() : problemaCaminhoPlanilha(a.workbook); !p.empty()) {
        err << "tarvelo-batch: " << p << "\n";
        return 2;
    }
    // The stores of --stores, by the names --store takes.
    std::vector<const StoreInfo*> pedidas;
    for (const QString& nome : a.stores) {
        const StoreInfo* s = findStoreByAnyName(nome.toStdString());
        if (!s) {
            err << "tarvelo-batch: loja desconhecida: " << nome.left(200).toStdString()
                << "; as lojas são: " << lojasValidas() << "\n";
            return 2;
        }
        pedidas.push_back(s);
    }
    if (!a.layout.isEmpty())
        if (const std::string p = problemaLayout(a.home, a.layout.toStdString()); !p.empty()) {
            err << "tarvelo-batch: " << p << "\n";
            return 2;
        }
    if (!a.edits.isEmpty()) try {
            leEdicoes(a.edits);
        } catch (const std::exception& e) {
            err << "tarvelo-batch: " << e.what() << "\n";
            return 2;
        }
    // The stores whose rows the workbook holds, read with the column configuration the runs use.
    std::optional<PlanilhaCadeia> planilha;
    try {
        planilha = lePlanilhaCadeia(a);
    } catch (const std::exception& e) {
        err << "tarvelo-batch: " << e.what() << "\n";
        return 2;
    }
    std::deque<LojaCadeia> lojas;
    for (const StoreInfo* s : planilha->lojas) {
        lojas.emplace_back();
        lojas.back().info = s;
    }
    // Rows no store's run imports: the user hears of them before the runs, and the chain fails.
    for (const LinhasDeFora& d : planilha->deFora) err << "tarvelo-batch: " << textoDeFora(d) << "\n";

    // Side by side only when no database of the runs is a file: one process holds an embedded file.
    StoreLocations locais;
    bool servidores = emServidor(a.db);
    try {
        locais.read(a.home);
        servidores = servidores && emServidor(locais.support());
        for (const LojaCadeia& l : lojas) servidores = servidores && emServidor(locais.store(l.info->name));
    } catch (const std::exception&) { servidores = false; }
    const int lado = servidores ? std::max(1, a.jobs.value_or(static_cast<int>(lojas.size()))) : 1;

    QEventLoop laco;
    size_t proxima = 0;
    int rodando = 0;
    auto imprime = [&](LojaCadeia& l) {
        if (a.json) {
            for (const std::string& o : l.objetos) out << o << "\n";
            out << resumoDaLoja(l) << "\n";
        } else {
            out << "== " << l.info->name << " ==\n";
            if (!l.linhas.empty()) imprimeTabela(l.linhas, out);
            imprimeVariantes(l.variantes, a.dryRun, out);
            const ContagemMarcas m = contaMarcas(l.linhas);
            out << textoLinhas(static_cast<long long>(l.linhas.size())) << " (SIM " << m.sim << ", NÃO " << m.nao
                << (m.abaixoMinimo ? "; " + textoAbaixoMinimo(m.abaixoMinimo) : std::string()) << ")"
                << (l.saida == 0 ? std::string() : "; erro: " + l.erro) << "\n";
        }
        out.flush();
    };
    auto termina = [&](LojaCadeia& l, int saida, const std::string& erro) {
        l.saida = saida;
        if (l.erro.empty()) l.erro = erro;
        l.terminou = true;
        imprime(l);
    };
    std::function<void()> inicia = [&] {
        while (rodando < lado && proxima < lojas.size() && !stopSignal()) {
            LojaCadeia& l = lojas[proxima++];
            l.processo = std::make_unique<QProcess>();
            QProcess* p = l.processo.get();
            QObject::connect(p, &QProcess::readyReadStandardOutput, [&l] { leSaida(l); });
            QObject::connect(p, &QProcess::readyReadStandardError, [&l] { leErros(l); });
            QObject::connect(p, &QProcess::finished, [&, p](int codigo, QProcess::ExitStatus como) {
                leSaida(l);
                leErros(l);
                if (!l.pendente.isEmpty()) leLinha(l, l.pendente);
                l.pendente.clear();
                std::string m = motivo(l.erros);
                // Without its summary, the lines the store committed are those its journal holds.
                std::string gravou;
                if (!l.temResumo && !l.diario.isEmpty()) {
                    try {
                        l.gravadasDiario = LeituraDiario(l.diario).linhas();
                        gravou = " depois de gravar " + std::to_string(l.gravadasDiario) +
                                 (l.gravadasDiario == 1 ? " linha" : " linhas");
                    } catch (const std::exception& e) {
                        gravou = " (as linhas gravadas não puderam ser contadas no diário: " + std::string(e.what()) + ")";
                    }
                    gravou += "; diário " + l.diario.toStdString();
                }
                if (como != QProcess::NormalExit) {
                    codigo = 1;
                    const std::string anormal = "a execução da loja terminou de forma anormal" + gravou;
                    m = m.empty() ? anormal : anormal + "; " + m;
                } else if (codigo != 0 && m.empty()) {
                    m = "a execução da loja terminou com " + std::to_string(codigo) + gravou;
                } else if (!l.temResumo && !gravou.empty()) {
                    if (codigo == 0) codigo = 1;
                    m = "a execução da loja terminou sem o seu resumo" + gravou + (m.empty() ? "" : "; " + m);
                }
                termina(l, codigo == 0 ? 0 : (codigo == 2 ? 2 : 1), m);
                --rodando;
                p->disconnect();
                inicia();
                if (rodando == 0) laco.quit();
            });
            ++rodando;
            p->start(programa, argumentosDaLoja(a, *l.info));
            if (!p->waitForStarted(30000)) {
                --rodando;
                p->disconnect();
                termina(l, 1,
                        "não foi possível iniciar " + programa.toStdString() + ": " + p->errorString().toStdString());
            } else if (a.json) {
                // The store's objects come at its end; its start is said at once (a window's progress row).
                out << "{\"started\": true, \"store\": " << jsonString(l.info->name) << "}\n";
                out.flush();
            }
        }
    };
    // A stop signal ends the stores' runs as it would end each of them alone.
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (!stopSignal()) return;
        for (LojaCadeia& l : lojas)
            if (l.processo && l.processo->state() != QProcess::NotRunning) l.processo->terminate();
    });
    vigia.start(100);
    inicia();
    if (rodando > 0) laco.exec();
    vigia.stop();
    // Stores a stop left unrun.
    const int parada = stopSignal();
    for (LojaCadeia& l : lojas)
        if (!l.terminou) termina(l, 1, "não rodou: parado por " + (parada ? stopSignalName(parada) : std::string("?")));

    std::vector<std::string> completas, falhas;
    // In the order of the store list, whichever ended first.
    for (const LojaCadeia& l : lojas) (l.saida == 0 ? completas : falhas).push_back(l.info->name);
    int status = falhas.empty() && planilha->deFora.empty() ? 0 : 1;
    if (lojas.empty()) {
        err << "tarvelo-batch: a planilha não tem linhas de nenhuma loja da rede: " << planilha->lida << "\n";
        status = 1;
    }
    if (!a.report.isEmpty()) {
        std::vector<FolhaResultados> folhas;
        for (const LojaCadeia& l : lojas) folhas.push_back({l.info->name, l.linhas, l.saida, l.erro, l.variantes});
        try {
            if (const int cortados = escreveResultadosXlsx(a.report, folhas, true, planilha->deFora, a.dryRun))
                err << "tarvelo-batch: " << a.report.toStdString() << ": " << avisoCortados(cortados) << "\n";
        } catch (const std::exception& e) {
            err << "tarvelo-batch: " << e.what() << "\n";
            status = 1;
        }
    }
    int abaixo = 0;
    for (const LojaCadeia& l : lojas) abaixo += abaixoMinimo(l);
    if (a.json)
        out << "{\"chain\": true, \"stores\": " << lojas.size() << ", \"completed\": " << listaJson(completas)
            << ", \"failed\": " << listaJson(falhas) << (a.dryRun ? ", \"dryRun\": true" : "")
            << (planilha->deFora.empty() ? std::string() : ", \"leftOut\": " + deForaJson(planilha->deFora))
            << ", \"belowMinimum\": " << abaixo << "}\n";
    else {
        out << lojas.size() << (lojas.size() == 1 ? " loja: " : " lojas: ") << completas.size() << " até o fim"
            << (falhas.empty() ? std::string() : ", " + std::to_string(falhas.size()) + " com erro")
            << (abaixo ? "; " + textoAbaixoMinimo(abaixo) : std::string())
            << (a.dryRun ? std::string(" (") + kTituloSimulacao + ")" : std::string()) << "\n";
        for (const LinhasDeFora& d : planilha->deFora) out << "deixadas de fora: " << textoDeFora(d) << "\n";
    }
    out.flush();
    for (const LojaCadeia& l : lojas)
        if (l.saida != 0) err << "tarvelo-batch: loja " << l.info->name << ": " << l.erro << "\n";
    if (resultado) {
        resultado->lojas = static_cast<int>(lojas.size());
        resultado->falhas = falhas;
        for (const LojaCadeia& l : lojas) {
            if (l.saida != 0) resultado->motivos.push_back("loja " + std::string(l.info->name) + ": " + l.erro);
            if (const QString d = l.resumo.value("journal").toString(); !d.isEmpty())
                resultado->diarios.push_back(d.toStdString());
        }
        for (const LinhasDeFora& d : planilha->deFora) resultado->motivos.push_back(textoDeFora(d));
        if (lojas.empty())
            resultado->motivos.push_back("a planilha não tem linhas de nenhuma loja da rede: " + planilha->lida);
    }
    return status;
}

} // namespace tarvelo
