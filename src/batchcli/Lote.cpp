#include "batchcli/Lote.h"

#include "UTarvelo/Module.h"
#include "batch/TFormConfig.h"
#include "journal/Diario.h"
#include "batch/Execucao.h"
#include "batch/ListFile.h"
#include "batch/RelatorioXlsx.h"
#include "batch/TFrmLote.h"
#include "data/StopSignals.h"
#include "record/SafeFile.h"
#include "record/StoreTable.h"
#include "saving/Gravacao.h"
#include "sim/Sim.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

namespace tarvelo {

namespace {

// Rows read of the rows in the sheet, on standard error, while the import runs.
class BarraProgresso : public FormObserver {
public:
    BarraProgresso(const ProgressBar& barra, std::ostream& err) : barra_(barra), err_(err) {}
    void controlChanged(Control& c) override {
        if (&c != &barra_) return;
        if (!barra_.visible()) {
            if (mostrou_) err_ << "\n";
            mostrou_ = false;
            return;
        }
        const int max = std::max(1, barra_.maximum());
        const int cheio = std::clamp(barra_.position() * 30 / max, 0, 30);
        err_ << "\r[" << std::string(cheio, '#') << std::string(30 - cheio, ' ') << "] " << barra_.position() << "/"
             << textoLinhas(barra_.maximum()) << std::flush;
        mostrou_ = true;
    }

private:
    const ProgressBar& barra_;
    std::ostream& err_;
    bool mostrou_ = false;
};

} // namespace

void imprimeTabela(const std::vector<BatchLine>& linhas, std::ostream& out) {
    if (linhas.empty()) {
        out << "(lista vazia)\n";
        return;
    }
    const FieldList& campos = linhas.front().fields();
    std::vector<int> usados;
    for (int f = 0; f < campos.size(); ++f)
        for (const BatchLine& l : linhas)
            if (!l.isEmpty(f)) {
                usados.push_back(f);
                break;
            }
    // Two passes over the lines, the widths first, so that no copy of the cells is held.
    // A cell's width as the table has always measured it: its length in UTF-16 units.
    auto largura = [](const std::string& t) {
        size_t n = 0;
        for (const char c : t) {
            const auto b = static_cast<unsigned char>(c);
            n += (b & 0xC0) != 0x80;
            n += b >= 0xF0; // a character beyond the first plane takes two units
        }
        return n;
    };
    std::vector<size_t> larguras(usados.size());
    for (size_t c = 0; c < usados.size(); ++c) {
        larguras[c] = largura(campos[usados[c]].name);
        for (const BatchLine& l : linhas)
            larguras[c] = std::max(larguras[c], largura(displayText(campos[usados[c]], l.value(usados[c]))));
    }
    std::string s;
    auto linha = [&](const auto& celula) {
        s.clear();
        for (size_t c = 0; c < usados.size(); ++c) {
            const std::string t = celula(c);
            s += t;
            if (c + 1 < usados.size()) s.append(larguras[c] - largura(t) + 2, ' ');
        }
        s += '\n';
        out << s;
    };
    linha([&](size_t c) { return campos[usados[c]].name; });
    for (const BatchLine& l : linhas) linha([&](size_t c) { return displayText(campos[usados[c]], l.value(usados[c])); });
}

void imprimeVariantes(const std::vector<VarianteGravada>& variantes, bool simulacao, std::ostream& out) {
    if (variantes.empty()) return;
    out << (simulacao ? "Variantes que a gravação das famílias mudaria (" : "Variantes que a gravação das famílias mudou (")
        << variantes.size() << "):\n";
    for (const VarianteGravada& v : variantes) out << "  " << descreveVariante(v) << "\n";
}

std::string problemaLeitura(const QString& arquivo) {
    const std::string porque = regularFileProblem(arquivo);
    return porque.empty() ? std::string() : "não é possível ler " + arquivo.toStdString() + ": " + porque;
}

// The valid names of --store: each store's name, and the spreadsheets' name where it differs.
std::string lojasValidas() {
    std::string v;
    for (const StoreInfo& s : stores()) {
        if (!v.empty()) v += ", ";
        v += s.name;
        if (std::string(s.sheetName) != s.name) v += std::string(" (") + s.sheetName + ")";
    }
    return v;
}

// Why the layout of --layout cannot be used (a name that cannot be a layout's, one not saved, a
// file that cannot be read), or empty when it can.
std::string problemaLayout(const QString& home, const std::string& nome) {
    if (std::string p = problemaNomeLayout(nome); !p.empty()) return p;
    if (!existeLayout(home, nome)) {
        std::string salvos;
        for (const std::string& l : layoutsSalvos(home)) salvos += (salvos.empty() ? "" : ", ") + l;
        return "layout desconhecido: " + nome +
               (salvos.empty() ? "; não há layouts salvos em " + home.toStdString() : "; os layouts são: " + salvos);
    }
    try {
        leLayout(home, nome);
    } catch (const ConfigError& e) { return e.what(); }
    return {};
}

namespace {

// A box's message without the advice that closes it.
std::string semConselho(const std::string& texto) {
    const size_t fim = texto.find("\n\n");
    return fim == std::string::npos ? texto : texto.substr(0, fim);
}

// An option that cannot apply to the list as it was read: the reason, or nothing.
std::string opcaoSemEfeitoNaLista(const ArgumentosLote& a, const TFrmLote& lote) {
    if (a.noCalc && !lote.eNaoCalcular.enabled())
        return "--no-calc não se aplica: a importação não ligou o modo de preços, e \"Não calcular\" ficou "
               "desabilitado";
    if (!module().CalculaPrecos) {
        for (const auto& [pedida, nome] : {std::pair{a.keepPrevious, "--keep-previous"},
                                           {a.forbidNegative, "--forbid-negative"},
                                           {a.keepHigher, "--keep-higher"}})
            if (pedida)
                return std::string(nome) +
                       " não se aplica: a importação não ligou o modo de preços, e só as gravações diretas são feitas";
    }
    if (a.keepHigher) {
        bool outraRegra = false;
        for (const BatchLine& l : lote.csDados.lines()) {
            try {
                outraRegra = outraRegra || l.integer("RegraPrecoCalculo") != 0;
            } catch (const std::exception&) {
                outraRegra = true; // a rule that is not a number is not "Cálculo"
            }
        }
        if (!outraRegra)
            return "--keep-higher não se aplica: todas as linhas têm a regra \"Cálculo\", que não usa os preços 3 e 4 "
                   "da lista";
    }
    return {};
}

// The options of the screens' simulator from the command line.
Simulator::Options opcoesSimulador(const ArgumentosLote& a) {
    Simulator::Options o;
    o.home = a.home;
    o.database = a.db;
    o.user = a.user;
    o.password = qEnvironmentVariable("TARVELO_PASSWORD");
    o.lists = a.lists;
    return o;
}

// Starts the main screen and chooses the store, as the host and a clerk do: 0, or 2 with the
// reason on `err` when the screen does not start or the store's database is not reached.
int iniciaNaLoja(Simulator& sim, const StoreInfo& loja, std::ostream& err) {
    // A database that refuses the user (a wrong password) is a bad argument too.
    if (!sim.start()) {
        err << "tarvelo-batch: a tela principal não pôde ser iniciada"
            << (sim.dialogs().shown.empty() ? std::string() : ": " + semConselho(sim.dialogs().shown.back().text))
            << "\n";
        return 2;
    }
    try {
        sim.run("{\"store\": " + jsonString(loja.name) + "}");
    } catch (const SimError& e) {
        err << "tarvelo-batch: " << e.what() << "\n";
        return 2;
    }
    // The store's database is not reached (dbconfig.ini that cannot be read, a location that does
    // not open): the screens' own messages say why, each once.
    if (sim.screen().connectedStore().isEmpty()) {
        std::vector<std::string> motivos;
        for (const auto& caixa : sim.dialogs().shown)
            if (caixa.kind == Dialogs::Kind::Information || caixa.kind == Dialogs::Kind::Error)
                if (const std::string m = semConselho(caixa.text);
                    std::find(motivos.begin(), motivos.end(), m) == motivos.end())
                    motivos.push_back(m);
        if (motivos.empty()) motivos.push_back("sem mensagem da tela");
        for (const std::string& m : motivos) err << "tarvelo-batch: " << m << "\n";
        err << "tarvelo-batch: o banco de dados da loja " << loja.name << " não está conectado\n";
        return 2;
    }
    return 0;
}

// --undo: the journal checked whole, the main screen at the journal's store, then every row put
// back that has not changed since the run.
int rodaDesfazer(const ArgumentosLote& a, std::ostream& out, std::ostream& err) {
    std::optional<LeituraDiario> diario;
    try {
        diario.emplace(a.undo);
    } catch (const DiarioInvalido& e) {
        err << "tarvelo-batch: " << e.what() << "\n";
        return 2;
    }
    const std::string nomeLoja = diario->cabecalho().value("store").toString().toStdString();
    const StoreInfo* loja = findStoreByAnyName(nomeLoja);
    if (!loja) {
        err << "tarvelo-batch: o diário é de uma loja desconhecida: " << nomeLoja.substr(0, 200) << "\n";
        return 2;
    }
    std::ostringstream calado;
    Simulator sim(opcoesSimulador(a), a.json ? out : calado);
    if (const int falhou = iniciaNaLoja(sim, *loja, err)) return falhou;
    TFormPrincipal& m = sim.screen();
    auto json = [](const std::optional<QJsonObject>& o) {
        return o ? QJsonDocument(*o).toJson(QJsonDocument::Compact).toStdString() : std::string("null");
    };
    // Later journals of the database are looked for beside this one and in the list folder.
    OpcoesDesfazer opcoes{.semAssinatura = a.undoUnsigned,
                          .pastas = {QFileInfo(a.undo).absolutePath(),
                                     (m.folders.listFiles.isEmpty() ? listFolder() : m.folders.listFiles) + "/journal"}};
    const IdentidadeBanco banco = identidadeBanco(m.Qry_Geral);
    // With --undo-later, the later runs that wrote the same rows go back first, the newest first;
    // every journal is checked before the first write.
    std::vector<Posterior> posteriores;
    try {
        if (a.undoLater) {
            posteriores = posterioresPendentes(m.Qry_Geral, *diario, banco, opcoes.pastas);
            for (const Posterior& p : posteriores) try {
                    confereDiario(m.Qry_Geral, *p.diario, banco, opcoes);
                } catch (const DiarioInvalido& e) {
                    throw DiarioInvalido("o diário posterior " + p.diario->caminho().toStdString() + ": " + e.what());
                }
        }
        confereDiario(m.Qry_Geral, *diario, banco, opcoes);
    } catch (const DiarioInvalido& e) {
        err << "tarvelo-batch: " << e.what() << "\n";
        return 2;
    }
    bool algumMantido = false;
    // Undoes one journal, printing its rows and its summary (`ultimo`: the one asked for).
    auto desfaz = [&](const LeituraDiario& d, bool ultimo) -> std::optional<int> {
        // The text says first which run it undoes.
        if (!a.json) out << cabecalhoDesfazer(d) << "\n" << std::flush;
        if (!d.assinado() && a.undoUnsigned)
            err << "tarvelo-batch: aviso: o diário " << d.caminho().toStdString()
                << " não tem assinatura (gravado antes da assinatura dos diários): nada garante que foi gravado por um "
                   "lote deste banco; desfeito por --undo-unsigned\n";
        std::vector<RowDesfeita> mantidas;
        ResultadoDesfazer r;
        try {
            r = desfazLote(m.Qry_Geral, gravacao(m).saveLockTimeout, d, banco, m.UsuarioAtual, m.clock().now(),
                           [&](const RowDesfeita& x) {
                               static const char* const kComo[] = {"restored", "kept", "unchanged"};
                               if (a.json)
                                   out << "{\"undo\": \"" << kComo[static_cast<int>(x.como)]
                                       << "\", \"table\": " << jsonString(x.row.tabela.toStdString())
                                       << ", \"key\": " << json(x.row.chave) << ", \"line\": " << x.linha
                                       << ", \"journal\": {\"before\": " << json(x.row.antes)
                                       << ", \"after\": " << json(x.row.depois) << "}, \"now\": " << json(x.agora)
                                       << "}\n";
                               else if (x.como == RowDesfeita::Como::Mantida) mantidas.push_back(x);
                           },
                           opcoes);
        } catch (const DiarioComPosteriores& e) {
            err << "tarvelo-batch: " << e.what() << "\n"
                << "tarvelo-batch: --undo-later desfaz antes os lotes posteriores, do mais novo ao mais velho\n";
            return 2;
        } catch (const DiarioInvalido& e) {
            err << "tarvelo-batch: " << e.what() << "\n";
            return 2;
        } catch (const std::exception& e) { r.erro = e.what(); }
        const bool terminou = d.fim().has_value();
        if (a.json) {
            out << (ultimo ? std::string("{\"done\": true") : "{\"undone\": " + jsonString(d.caminho().toStdString()))
                << ", \"restored\": " << r.restauradas << ", \"kept\": " << r.mantidas << ", \"unchanged\": " << r.iguais
                << ", \"runEnded\": " << (terminou ? "true" : "false")
                << (r.retomadas > 0 && !r.jaDesfeito ? ", \"resumed\": " + std::to_string(r.retomadas) : std::string())
                << (r.jaDesfeito ? ", \"alreadyUndone\": true" : "");
            if (ultimo && !posteriores.empty()) {
                out << ", \"laterUndone\": [";
                for (size_t i = 0; i < posteriores.size(); ++i)
                    out << (i ? ", " : "") << jsonString(posteriores[i].diario->caminho().toStdString());
                out << "]";
            }
            out << (r.erro.empty() ? std::string() : ", \"error\": " + jsonString(r.erro)) << "}\n";
        } else {
            if (!mantidas.empty()) out << "Registros mantidos (mudaram depois do lote):\n" << tabelaMantidas(mantidas);
            out << resumoDesfazer(r) << "\n";
            if (!terminou) out << loteNaoTerminou(d) << ".\n";
        }
        out.flush();
        algumMantido = algumMantido || r.mantidas > 0;
        if (!r.erro.empty()) {
            err << "tarvelo-batch: " << r.erro << "\n";
            return 1;
        }
        return std::nullopt;
    };
    for (const Posterior& p : posteriores)
        if (const auto saida = desfaz(*p.diario, false)) return *saida;
    if (const auto saida = desfaz(*diario, true)) return *saida;
    return algumMantido ? 1 : 0;
}

} // namespace

int rodaLote(const ArgumentosLote& a, std::ostream& out, std::ostream& err) {
    if (!a.undo.isEmpty()) return rodaDesfazer(a, out, err);
    const QString arquivo = a.workbook.isEmpty() ? a.list : a.workbook;
    if (const std::string p = problemaLeitura(arquivo); !p.empty()) {
        err << "tarvelo-batch: " << p << "\n";
        return 2;
    }
    // A run's saves keep the workbook's whole path: one they cannot keep is a bad argument.
    if (!a.importOnly && !a.noCalc && !a.workbook.isEmpty())
        if (const std::string p = problemaCaminhoPlanilha(a.workbook); !p.empty()) {
            err << "tarvelo-batch: " << p << "\n";
            return 2;
        }
    // Nothing has started yet: a store that is not one of the chain is a bad argument.
    const StoreInfo* loja = findStoreByAnyName(a.store.toStdString());
    if (!loja) {
        err << "tarvelo-batch: loja desconhecida: " << a.store.left(200).toStdString()
            << "; as lojas são: " << lojasValidas() << "\n";
        return 2;
    }
    if (!a.layout.isEmpty())
        if (const std::string p = problemaLayout(a.home, a.layout.toStdString()); !p.empty()) {
            err << "tarvelo-batch: " << p << "\n";
            return 2;
        }
    // The list screen's edits: this store runs the screen's list, or its own rows with the edits.
    std::optional<ArquivoEdicoes> edicoes;
    bool listaDaTela = false;
    if (!a.edits.isEmpty()) {
        try {
            edicoes = leEdicoes(a.edits);
        } catch (const std::exception& e) {
            err << "tarvelo-batch: " << e.what() << "\n";
            return 2;
        }
        listaDaTela = findStoreByAnyName(edicoes->loja) == loja;
        if (listaDaTela)
            if (const std::string p = problemaLeitura(edicoes->lista); !p.empty()) {
                err << "tarvelo-batch: " << p << "\n";
                return 2;
            }
    }
    // The boxes the screens show are printed as tarvelo-sim prints them (with --json only).
    std::ostringstream calado;
    Simulator sim(opcoesSimulador(a), a.json ? out : calado);
    if (const int falhou = iniciaNaLoja(sim, *loja, err)) return falhou;

    ScriptedDialogs& d = sim.dialogs();
    const auto outros = d.onModal;
    bool abriu = false;
    int status = 0;
    std::string falha;
    std::vector<BatchLine> linhas;
    RelatorioImportacao relatorio;
    std::optional<bool> modoPrecos; // price mode as the run started (the results view sets it)
    bool semLinhas = false;          // the screen's edits deleted every line: nothing to run
    d.onModal = [&](Form& f) -> bool {
        if (auto* cfg = dynamic_cast<TFormConfig*>(&f)) {
            // The columns apply to this run only: config_columns.ini and the remembered layout
            // stay as they are.
            cfg->gravaAoConfirmar = false;
            if (!a.layout.isEmpty()) {
                // The layout chosen in the drop-down as the buyer chooses it; one that does not
                // fill the screen ends the import there.
                cfg->cbLayout.setText(a.layout.toStdString());
                cfg->userClick(cfg->cbLayout);
                if (cfg->cbLayout.itemIndex() < 0 || cfg->cbLayout.text() != a.layout.toStdString()) {
                    cfg->userClick(cfg->btCancelar);
                    return false;
                }
            }
            cfg->userClick(cfg->btOk); // "Ok" on the configuration as it was read or chosen
            return cfg->closed() && cfg->modalResultOk();
        }
        auto* lote = dynamic_cast<TFrmLote*>(&f);
        if (!lote) return outros ? outros(f) : false;
        if (abriu) {
            // The results view after the run: closed as the user closes it.
            lote->userClick(lote->btFechar);
            return false;
        }
        abriu = true;
        BarraProgresso barra(lote->pbImportacao, err);
        if (!a.json && isatty(STDERR_FILENO)) lote->setObserver(&barra);
        if (a.percent) lote->eValor.setText(std::to_string(*a.percent));
        const size_t caixas = d.shown.size();
        if (!a.workbook.isEmpty()) {
            d.queueAnswer(a.keepPrevious);
            d.queueFile(a.workbook.toStdString());
            lote->userClick(lote->Button1);
            relatorio = std::move(lote->relatorio);
            switch (relatorio.fim) {
            case RelatorioImportacao::Fim::Terminou:
                // An import that adds no line has nothing to run: it says why and fails.
                if (relatorio.incluidas == 0) {
                    status = 1;
                    falha = relatorio.semLinhas().toStdString();
                }
                break;
            case RelatorioImportacao::Fim::Erro:
                status = 1;
                falha = relatorio.erro.toStdString();
                break;
            case RelatorioImportacao::Fim::Cancelada: // only the window cancels
                status = 1;
                falha = "importação cancelada";
                break;
            case RelatorioImportacao::Fim::Abertura:
                status = 2;
                falha = relatorio.erro.toStdString();
                break;
            case RelatorioImportacao::Fim::NaoComecou:
                status = 2;
                falha = "a importação não começou (veja a configuração das colunas em config_columns.ini)";
                for (size_t i = caixas; i < d.shown.size(); ++i)
                    if (d.shown[i].kind != Dialogs::Kind::Confirm) falha = d.shown[i].text;
                break;
            }
        } else {
            d.queueFile(a.list.toStdString());
            lote->userClick(lote->Button4);
            for (size_t i = caixas; i < d.shown.size(); ++i)
                if (d.shown[i].kind == Dialogs::Kind::Information || d.shown[i].kind == Dialogs::Kind::Error) {
                    status = 2;
                    falha = d.shown[i].text;
                }
            if (status == 0 && a.prices) module().CalculaPrecos = true; // as a key typed into the code field
        }
        if (status == 0 && listaDaTela) {
            // The list exactly as the screen that asked for the run shows it.
            try {
                openListFile(edicoes->lista, lote->csDados);
            } catch (const std::exception& e) {
                status = 2;
                falha = e.what();
            }
        } else if (status == 0) {
            // "Todos" as the window runs it, then the lines the screen deleted.
            if (a.percent) lote->userClick(lote->Button1111);
            if (edicoes) {
                for (const auto& [codigo, qual] : edicoes->apagadas)
                    for (int i = 0, visto = 0; i < lote->csDados.count(); ++i)
                        if (lote->csDados.line(i).text("Codigo") == std::to_string(codigo) && ++visto == qual) {
                            lote->csDados.setCurrent(i);
                            lote->userClick(lote->Button6);
                            break;
                        }
                semLinhas = lote->csDados.empty();
            }
        }
        linhas = lote->csDados.lines();
        lote->setObserver(nullptr);
        if (status == 0 && !a.importOnly)
            if (std::string motivo = opcaoSemEfeitoNaLista(a, *lote); !motivo.empty()) {
                status = 2;
                falha = motivo;
            }
        if (a.importOnly || status != 0 || semLinhas) {
            lote->userClick(lote->btFechar);
            return false;
        }
        // The run: the check boxes as the options set them, "Executar", Yes to the question.
        if (a.noCalc && lote->eNaoCalcular.enabled() && !lote->eNaoCalcular.checked())
            lote->userClick(lote->eNaoCalcular);
        if (a.keepPrevious && !lote->eSalvarPrecos.checked()) lote->userClick(lote->eSalvarPrecos);
        if (a.forbidNegative) lote->eLucroNegativo.setChecked(false);
        if (a.keepHigher && !lote->eMaiorValor.checked()) lote->userClick(lote->eMaiorValor);
        // An opened list leaves "Executar" as it was: the command line asks for the run.
        if (!lote->csDados.empty()) lote->btCalcular.setEnabled(true);
        modoPrecos = module().CalculaPrecos;
        // An answer the import did not ask for must not answer the run's question.
        d.queued.answers.clear();
        d.queueAnswer(true);
        if (a.dryRun) {
            lote->btSimular.setEnabled(lote->btCalcular.enabled());
            // A preview writes no file: not even the work file as the list screen closes.
            lote->gravaTrabalho = false;
        }
        lote->userClick(a.dryRun ? lote->btSimular : lote->btCalcular);
        return lote->closed() && lote->modalResultOk();
    };
    // A run's journal is named the moment it exists: a run killed later still has it named.
    struct Anuncio {
        Anuncio(bool json, std::ostream& out) {
            if (json)
                diarioCriado = [&out](const std::string& caminho) {
                    out << "{\"journal\": " << jsonString(caminho) << "}\n";
                    out.flush();
                };
        }
        ~Anuncio() { diarioCriado = nullptr; }
    } anuncio(a.json, out);
    // The run's lines on the terminal: the main screen's progress bar.
    BarraProgresso barraLote(sim.screen().eProgressBar, err);
    if (!a.importOnly && !a.json && isatty(STDERR_FILENO)) sim.screen().setObserver(&barraLote);
    const size_t antesDaAcao = d.shown.size();
    sim.screen().userClick(sim.screen().Button5);
    sim.screen().setObserver(nullptr);
    if (!a.importOnly && abriu && status == 0 && !semLinhas) {
        const ResultadoLote& r = ultimoLote();
        if (!r.executado) {
            // Refused before the first write (No, another store, lines that do not fit): the
            // screen's own message says why.
            status = 1;
            falha = "o cálculo em lote não começou";
            for (size_t i = antesDaAcao; i < d.shown.size(); ++i)
                if (d.shown[i].kind == Dialogs::Kind::Message) falha = d.shown[i].text;
        } else {
            linhas = r.lista.lines();
            if (r.interrompido) {
                status = 1;
                falha = r.erro;
            } else if (!r.trabalho.empty()) {
                // The rows are written, but the run's list is not where the next one looks for it.
                status = 1;
                falha = r.trabalho;
            }
            if (!a.out.isEmpty()) {
                try {
                    writeListFile(a.out, r.lista);
                } catch (const std::exception& e) {
                    status = 1;
                    falha = e.what();
                }
            }
            if (!a.report.isEmpty()) {
                try {
                    if (const int cortados =
                            escreveResultadosXlsx(a.report, {{loja->name, linhas, status, falha, r.variantes}}, false,
                                                  {}, a.dryRun))
                        err << "tarvelo-batch: " << a.report.toStdString() << ": " << avisoCortados(cortados) << "\n";
                } catch (const std::exception& e) {
                    status = 1;
                    falha = e.what();
                }
            }
        }
    }
    d.onModal = outros;
    if (!abriu) {
        err << "tarvelo-batch: a tela do lote não abriu (este usuário pode calcular na loja " << loja->name << "?)\n";
        return 1;
    }

    // A stop signal came: what was done so far is printed, and the summary says so.
    const int parada = stopSignal();
    const std::string sinal = parada ? stopSignalName(parada) : std::string();
    const ContagemMarcas marcas = contaMarcas(linhas);
    const int sim_ = marcas.sim, nao = marcas.nao, recusadas = marcas.recusadas;
    const std::string diario = a.importOnly ? std::string() : ultimoLote().diario;
    const std::vector<VarianteGravada> variantes =
        a.importOnly ? std::vector<VarianteGravada>() : ultimoLote().variantes;
    if (a.json) {
        for (size_t i = 0; i < linhas.size(); ++i) {
            const std::string campos = jsonFields(linhas[i]);
            out << "{\"line\": " << i + 1 << (campos.empty() ? "" : ", ") << campos << "}\n";
        }
        for (const VarianteGravada& v : variantes)
            out << QJsonDocument(varianteJson(v)).toJson(QJsonDocument::Compact).toStdString() << "\n";
        if (!a.workbook.isEmpty()) {
            out << "{\"report\": ";
            relatorio.escreveJson([&](const QByteArray& b) { out.write(b.constData(), b.size()); });
            out << "}\n";
        }
        out << "{\"done\": true, \"lines\": " << linhas.size() << ", \"sim\": " << sim_ << ", \"nao\": " << nao
            << ", \"prices\": " << (modoPrecos.value_or(module().CalculaPrecos) ? "true" : "false")
            << ", \"refused\": " << recusadas << (a.dryRun ? ", \"dryRun\": true" : "")
            << (diario.empty() ? std::string() : ", \"journal\": " + jsonString(diario))
            << (parada ? ", \"stopped\": true, \"signal\": " + jsonString(sinal) : std::string())
            << ", \"belowMinimum\": " << marcas.abaixoMinimo << "}\n";
    } else {
        imprimeTabela(linhas, out);
        imprimeVariantes(variantes, a.dryRun, out);
        // The error that goes to standard error is not repeated in the report.
        if (!a.workbook.isEmpty())
            relatorio.escreveTexto([&](const QString& l, bool) {
                if (status == 0 || l.toStdString() != falha) out << l.toStdString() << "\n";
            });
        out << textoLinhas(static_cast<long long>(linhas.size())) << " (SIM " << sim_ << ", NÃO " << nao
            << (recusadas ? ", das quais " + std::to_string(recusadas) + " recusadas pela gravação" : std::string())
            << (marcas.abaixoMinimo ? "; " + textoAbaixoMinimo(marcas.abaixoMinimo) : std::string()) << ")"
            << (parada ? "; parado por " + sinal : std::string()) << "\n";
        if (a.dryRun) out << kTituloSimulacao << "\n";
        if (!diario.empty()) out << "Diário: " << diario << "\n";
    }
    out.flush();
    if (status != 0) err << "tarvelo-batch: " << falha << "\n";
    if (parada) err << "tarvelo-batch: parado por " << sinal << "\n";
    return status;
}

} // namespace tarvelo
