/*
 * Works through a folder of workbooks under an exclusive lock, one at a time and in name order. A
 * workbook goes through refusals that write nothing to a store (cut run, name already processed,
 * layout, readability, rows), then a mark on disk, the chain run, the move and the result files.
 * The first reason found is kept in FimPlanilha, and an empty reason is what sends the workbook to
 * the processed folder. The mark is made before the run and removed after the move, so an
 * interruption between them is seen by the next run.
 */
#include "batchcli/Pasta.h"

#include "batch/ConfigColunas.h"
#include "batch/Execucao.h"
#include "batchcli/Cadeia.h"
#include "batchcli/Lote.h"
#include "data/StopSignals.h"
#include "record/SafeFile.h"
#include "sim/Sim.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelo {

namespace {

// Both go after the stem of the moved workbook, and nomeLivre tests both, so a workbook and its
// result files share one stem.
constexpr const char* kResultado = ".resultado.jsonl";
constexpr const char* kErro = ".erro.txt";
// Beside a workbook while its run goes on: a workbook found with it was cut in the middle.
constexpr const char* kEmCurso = ".em-curso";

// An empty vector gives "[]", so the JSON summary keeps its keys when there is nothing to list.
std::string listaJson(const std::vector<std::string>& nomes) {
    std::string s = "[";
    for (size_t i = 0; i < nomes.size(); ++i) s += (i ? ", " : "") + jsonString(nomes[i]);
    return s + "]";
}

// {"a", "b"} gives "a; b". An empty vector gives an empty string, which rodaPasta takes as "no
// reason known" and replaces with the exit status.
std::string junta(const std::vector<std::string>& partes) {
    std::string s;
    for (const std::string& p : partes) s += (s.empty() ? "" : "; ") + p;
    return s;
}

// The reasons a run left on standard error ("tarvelo-batch: ..." lines).
std::vector<std::string> motivosDe(const std::string& erros) {
    std::vector<std::string> v;
    std::istringstream in(erros);
    // The prefix is 15 characters long, hence substr(15); lines without it are dropped.
    for (std::string l; std::getline(in, l);)
        if (l.rfind("tarvelo-batch: ", 0) == 0) v.push_back(l.substr(15));
    return v;
}

// A name in `pasta` for the workbook `nome` whose result files are free too: the name itself, or
// "STEM (2).EXT" and so on.
QString nomeLivre(const QDir& pasta, const QFileInfo& planilha) {
    // completeBaseName cuts the last suffix and no more: "NAME.LAYOUT.xlsx" has the stem
    // "NAME.LAYOUT", and its second name is "NAME.LAYOUT (2).xlsx".
    const QString stem = planilha.completeBaseName(), ext = planilha.suffix();
    for (int i = 1;; ++i) {
        const QString s = i == 1 ? stem : QString("%1 (%2)").arg(stem).arg(i);
        // The three names must be free together. With A.xlsx and A.resultado.jsonl already there,
        // A.xls is itself free but becomes "A (2).xls", so the results of A.xlsx are not replaced.
        if (!QFileInfo::exists(pasta.filePath(s + "." + ext)) && !QFileInfo::exists(pasta.filePath(s + kResultado)) &&
            !QFileInfo::exists(pasta.filePath(s + kErro)))
            return s + "." + ext;
    }
}

// One workbook's end: where it went and what the summary line says.
struct FimPlanilha {
    std::string destino; // kProcessados or kComErro
    std::string motivo;  // empty when it went to processados/
    ResultadoCadeia cadeia;
    // Set once rodaCadeia has returned, whether it succeeded or not; a workbook refused earlier
    // gets no result file.
    bool rodou = false;
    std::string resultado; // the run's JSON lines
};

} // namespace

QString layoutDoNome(const QString& arquivo) {
    const QString base = QFileInfo(arquivo).completeBaseName();
    // "A.B.xlsx" has the base "A.B" and its last dot at 1, which gives "B". A base that starts
    // with its last dot (position 0), or has none (-1), gives no layout; one that ends in a dot
    // gives an empty one, which means the same to the caller.
    const qsizetype ponto = base.lastIndexOf('.');
    return ponto > 0 ? base.mid(ponto + 1) : QString();
}

int rodaPasta(const ArgumentosLote& a, const QString& programa, std::ostream& out, std::ostream& err) {
    const QFileInfo info(a.folder);
    const std::string nomePasta = a.folder.toStdString();
    if (!info.isDir()) {
        err << "tarvelo-batch: não é possível ler a pasta " << nomePasta << ": "
            << (info.exists() ? "não é uma pasta" : "a pasta não existe") << "\n";
        return 2;
    }
    const QDir pasta(info.absoluteFilePath());
    // Moving a file out of a folder needs write and search permission on it. This is tested before
    // the first run, because a workbook calculated and then not movable would stay among those to
    // run.
    if (::access(QFile::encodeName(pasta.path()).constData(), R_OK | W_OK | X_OK) != 0) {
        err << "tarvelo-batch: a pasta " << nomePasta << " não pode ser lida e gravada (" << osReason(errno)
            << "): as planilhas não podem ser movidas depois do cálculo\n";
        return 2;
    }
    // One nightly job a folder at a time: a second one would run the same workbooks.
    const QByteArray trava = QFile::encodeName(pasta.filePath(".tarvelo-batch.lock"));
    // The lock is the flock on the open descriptor, not the file's existence: the file stays
    // behind after a run and does no harm. O_CLOEXEC keeps programs started by this one from
    // inheriting the descriptor and holding the lock longer. LOCK_NB makes a second run fail at
    // once instead of waiting.
    const int fd = ::open(trava.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        err << "tarvelo-batch: "
            << (fd >= 0 && e == EWOULDBLOCK ? "outra execução de tarvelo-batch --folder está usando a pasta " + nomePasta
                                            : "não foi possível travar a pasta " + nomePasta + ": " + osReason(e))
            << "\n";
        return 2;
    }
    // Closing the descriptor releases the lock on each way out from here on, exceptions included.
    struct Solta {
        int fd;
        ~Solta() { ::close(fd); }
    } solta{fd};
    for (const char* sub : {kProcessados, kComErro}) {
        const QFileInfo s(pasta.filePath(sub));
        // An existing subfolder is accepted; a plain file of that name, or a failed mkdir, ends
        // the run before a workbook is touched.
        if ((s.exists() && !s.isDir()) || (!s.exists() && !pasta.mkdir(sub))) {
            err << "tarvelo-batch: a subpasta " << pasta.filePath(sub).toStdString() << " não pôde ser criada\n";
            return 2;
        }
    }
    const QDir processados(pasta.filePath(kProcessados)), comErro(pasta.filePath(kComErro));
    // The workbooks as they are now, in name order; hidden files and a spreadsheet program's lock
    // files ("~$NAME.xlsx") are none.
    std::vector<QFileInfo> planilhas;
    for (const QFileInfo& f : pasta.entryInfoList({"*.xlsx", "*.xls"}, QDir::Files | QDir::Readable, QDir::Name))
        if (!f.fileName().startsWith("~$") && !f.fileName().startsWith('.')) planilhas.push_back(f);

    int status = 0;
    // Workbooks taken up, counted before their checks; the difference from the list's size is what
    // a stop or a failed move left behind.
    size_t feitas = 0;
    for (const QFileInfo& planilha : planilhas) {
        // Looked at between workbooks, so one already taken up still gets its move and its summary
        // line.
        if (stopSignal()) break;
        ++feitas;
        const QString nome = planilha.fileName();
        // For "A.xlsx" this is ".A.xlsx.em-curso", whose ending keeps it out of the workbook list.
        const QString emCurso = pasta.filePath("." + nome + kEmCurso);
        FimPlanilha fim;
        if (QFileInfo::exists(emCurso)) {
            QByteArray desde;
            try {
                // The start time is for the message alone: if the mark cannot be read the time
                // stays empty and the workbook is refused all the same.
                desde = readRegularFile(emCurso, 4096).trimmed();
            } catch (const std::exception&) {}
            fim.motivo = "a execução anterior terminou no meio desta planilha (começou " + desde.toStdString() +
                         "): o que ela gravou está nos diários das lojas; nada foi calculado de novo";
        } else if (QFileInfo::exists(processados.filePath(nome))) {
            fim.motivo = "uma planilha com este nome já foi processada (" + std::string(kProcessados) + "/" +
                         nome.toStdString() + "): renomeie-a para calcular de novo";
        } else {
            // The options are copied one by one and folder is left out, since this run is for a
            // single workbook. json is set whatever a.json says, because the result file holds
            // JSON lines; a.json shapes the summary line and nothing else.
            ArgumentosLote c;
            c.home = a.home;
            c.db = a.db;
            c.user = a.user;
            c.lists = a.lists;
            c.jobs = a.jobs;
            c.chain = true;
            c.json = true;
            c.workbook = planilha.absoluteFilePath();
            c.layout = layoutDoNome(nome);
            // Before anything is written: the layout, the workbook and its rows.
            if (!c.layout.isEmpty()) fim.motivo = problemaLayout(a.home, c.layout.toStdString());
            if (fim.motivo.empty()) fim.motivo = problemaLeitura(c.workbook);
            if (fim.motivo.empty()) try {
                    // Reads the rows without running a store. One row that belongs to no store
                    // refuses the whole workbook, and an exception here becomes its reason instead
                    // of ending the folder's run.
                    const PlanilhaCadeia p = lePlanilhaCadeia(c);
                    std::vector<std::string> deFora;
                    for (const LinhasDeFora& d : p.deFora) deFora.push_back(textoDeFora(d));
                    if (!deFora.empty())
                        fim.motivo = "nada foi gravado: a planilha tem linhas que nenhuma loja importaria (" +
                                     junta(deFora) + ")";
                    else if (p.lojas.empty())
                        fim.motivo = "nada foi gravado: a planilha não tem linhas de nenhuma loja da rede: " + p.lida;
                } catch (const std::exception& e) { fim.motivo = e.what(); }
            if (fim.motivo.empty()) {
                // The mark that the run is under way goes to the disk before the first store starts.
                try {
                    // If the mark cannot be written the workbook is not run, since an interruption
                    // would then leave no trace and the next night would calculate it again.
                    replaceFile(emCurso, QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n");
                } catch (const std::exception& e) {
                    fim.motivo = std::string("nada foi gravado: ") + e.what();
                }
            }
            if (fim.motivo.empty()) {
                std::ostringstream resultado, erros;
                // Both streams are captured: the output becomes the result file, and the errors
                // are passed on to err and may also supply the reason.
                const int saida = rodaCadeia(c, programa, resultado, erros, &fim.cadeia);
                fim.rodou = true;
                fim.resultado = resultado.str();
                err << erros.str();
                if (saida != 0) {
                    // The chain's own reasons come first, then the prefixed error lines, and last
                    // the exit status, so that a failed run cannot end with an empty reason and
                    // pass for a good one.
                    fim.motivo = junta(fim.cadeia.motivos.empty() ? motivosDe(erros.str()) : fim.cadeia.motivos);
                    if (fim.motivo.empty()) fim.motivo = "o cálculo terminou com " + std::to_string(saida);
                }
            }
        }
        fim.destino = fim.motivo.empty() ? kProcessados : kComErro;
        const QDir& destino = fim.motivo.empty() ? processados : comErro;
        // The workbook first, so that it is never run again; then what its run left.
        const QString novo = nomeLivre(destino, planilha);
        std::string problema;
        bool movida = false;
        // rename replaces an existing file of the target name, which is why the name comes from
        // nomeLivre.
        if (std::rename(QFile::encodeName(planilha.absoluteFilePath()).constData(),
                        QFile::encodeName(destino.filePath(novo)).constData()) != 0) {
            problema = "a planilha não pôde ser movida para " + destino.filePath(novo).toStdString() + ": " +
                       osReason(errno);
        } else {
            movida = true;
            // Taken from the new name, so the result files follow a workbook that became "A
            // (2).xlsx".
            const QString stem = QFileInfo(novo).completeBaseName();
            try {
                // A failed run leaves its JSON lines too, beside the reason and the journals.
                if (fim.rodou) replaceFile(destino.filePath(stem + kResultado), QByteArray::fromStdString(fim.resultado));
                if (!fim.motivo.empty()) {
                    std::string texto = fim.motivo + "\n";
                    for (const std::string& d : fim.cadeia.diarios) texto += "diário: " + d + "\n";
                    replaceFile(destino.filePath(stem + kErro), QByteArray::fromStdString(texto));
                }
            } catch (const std::exception& e) { problema = e.what(); }
            // Reached when the move succeeded, even if a result file could not be written. After a
            // failed move the mark of a run stays, and the next run refuses the workbook instead
            // of calculating it twice.
            QFile::remove(emCurso);
        }
        // A problem with the move or the result files counts as a failure even when the stores all
        // ended well.
        if (!fim.motivo.empty() || !problema.empty()) status = 1;
        if (a.json) {
            // "moved" is null when the rename failed; "error" is why the workbook failed,
            // "problem" what went wrong in putting it away.
            out << "{\"workbook\": " << jsonString(nome.toStdString()) << ", \"moved\": "
                << (movida ? jsonString(fim.destino) : std::string("null"))
                << ", \"stores\": " << fim.cadeia.lojas << ", \"failed\": " << listaJson(fim.cadeia.falhas)
                << ", \"journals\": " << listaJson(fim.cadeia.diarios);
            if (!fim.motivo.empty()) out << ", \"error\": " << jsonString(fim.motivo);
            if (!problema.empty()) out << ", \"problem\": " << jsonString(problema);
            out << "}\n";
        } else {
            out << nome.toStdString() << ": " << fim.destino << "/ ("
                << (fim.cadeia.lojas == 1 ? std::string("1 loja") : std::to_string(fim.cadeia.lojas) + " lojas")
                << (fim.cadeia.falhas.empty() ? std::string() : ", " + std::to_string(fim.cadeia.falhas.size()) + " com erro")
                << ")" << (fim.motivo.empty() ? std::string() : ": " + fim.motivo) << "\n";
        }
        // The summary of a finished workbook is out before the next one starts, which may take
        // long.
        out.flush();
        if (!problema.empty()) {
            // A workbook that stays in the folder would run again: nothing more runs tonight.
            err << "tarvelo-batch: " << problema << "\n";
            break;
        }
    }
    if (planilhas.empty() && !a.json) out << "nenhuma planilha em " << nomePasta << "\n";
    // With 5 workbooks and a stop after 2, this reports 3 left and the status becomes 1, even if
    // the 2 went well.
    if (feitas < planilhas.size()) {
        err << "tarvelo-batch: " << planilhas.size() - feitas
            << (planilhas.size() - feitas == 1 ? " planilha ficou" : " planilhas ficaram") << " na pasta sem calcular"
            << (stopSignal() ? ": parado por " + stopSignalName(stopSignal()) : std::string()) << "\n";
        status = 1;
    }
    return status;
}

} // namespace tarvelo
