/*
 * Writes a batch run's journal as an append-only text file in which a line carries a checksum, a
 * signature and a JSON object. The constructor creates the file with its header, anota adds the
 * rows of batch lines around the caller's commit, and encerra adds the end line. Signatures run
 * over a chain value kept in cadeia_, so lines must be produced in file order. A second thread
 * flushes entries to disk while the database commits, sharing pedida_, acabou_ and erroSincronia_
 * under m_.
 */
#include "journal/Escrita.h"

#include "journal/Tabelas.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMessageAuthenticationCode>
#include <QUuid>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvelo {

using namespace diario;

namespace {

// Keeps ASCII letters and digits and turns the rest into underscores, so a store name cannot add a
// path separator: "Sul/2" gives "Sul_2". Only an empty name becomes LOJA.
QString nomeSeguro(const std::string& s) {
    QString n;
    for (const QChar c : QString::fromStdString(s)) n += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar('_');
    return n.isEmpty() ? QString("LOJA") : n;
}

// An absent before or after image is written as an explicit null, which stays distinct from an
// empty object.
QJsonArray rowsJson(const std::vector<LinhaTabela>& linhas) {
    QJsonArray a;
    for (const LinhaTabela& l : linhas) {
        QJsonObject o{{"table", l.tabela}, {"key", l.chave}};
        o["before"] = l.antes ? QJsonValue(*l.antes) : QJsonValue::Null;
        o["after"] = l.depois ? QJsonValue(*l.depois) : QJsonValue::Null;
        a.append(o);
    }
    return a;
}

} // namespace

DiarioLote::DiarioLote(const QString& pasta, const std::string& loja, const IdentidadeBanco& banco,
                       const std::string& usuario, const QDateTime& inicio, const QString& arquivoLista,
                       const QJsonObject& acao) {
    // Checked before the folder is made, so a refusal here leaves nothing on disk.
    if (banco.chaves.empty() || banco.id.isEmpty())
        throw std::runtime_error("o banco de dados não tem a identidade nem a chave com que os diários são assinados");
    // The first key signs the whole file, and its id goes into the header as keyId.
    chave_ = banco.chaves.front();
    if (!QDir().mkpath(pasta)) throw std::runtime_error("a pasta " + pasta.toStdString() + " não pôde ser criada");
    const QString base = pasta + "/" + inicio.toString("yyyyMMdd-HHmmss") + "-" + nomeSeguro(loja);
    // O_EXCL makes a taken name fail with EEXIST instead of opening another run's journal; the
    // next try adds a suffix, so base.jsonl is followed by base-2.jsonl. Another error, or a
    // collision at n = 1000, ends the search.
    for (int n = 1; fd_ < 0; ++n) {
        caminho_ = base + (n > 1 ? "-" + QString::number(n) : QString()) + ".jsonl";
        fd_ = ::open(QFile::encodeName(caminho_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0 && (errno != EEXIST || n > 999))
            throw std::runtime_error(caminho_.toStdString() + ": " + std::strerror(errno));
    }
    try {
        QJsonObject cabecalho{{"type", "header"},
                             {"version", 2},
                             {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {"store", QString::fromStdString(loja)},
                             {"database", banco.local},
                             {"databaseId", banco.id},
                             {"databaseCreated", banco.criado},
                             {"keyId", chave_.id},
                             {"user", QString::fromStdString(usuario)},
                             {"start", inicio.toString(Qt::ISODateWithMs)},
                              {"list", arquivoLista}};
        // A field of acao with the same key as one above replaces it.
        for (auto c = acao.begin(); c != acao.end(); ++c) cabecalho[c.key()] = c.value();
        escreve(std::vector<QJsonObject>{cabecalho}, true);
    } catch (...) {
        ::close(fd_);
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // here.
        throw;
    }
    // The new name itself reaches the disk.
    const int dir = ::open(QFile::encodeName(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

DiarioLote::~DiarioLote() {
    {
        // Set under the mutex so the thread cannot miss the wake-up between testing its condition
        // and sleeping. The join comes before the close because the thread may still be flushing
        // fd_.
        const std::lock_guard<std::mutex> g(m_);
        acabou_ = true;
    }
    cv_.notify_all();
    if (sincronia_.joinable()) sincronia_.join();
    if (fd_ >= 0) ::close(fd_);
}

void DiarioLote::falha(const char* oQue, int erro) const {
    throw DiarioFalhou("o diário " + caminho_.toStdString() + " não pôde ser " + oQue + ": " + std::strerror(erro));
}

// Moves cadeia on with this JSON and signs the result, so the signature depends on the chain so
// far. The checksum covers signature and JSON without the newline, padded to eight hex digits:
// 1a2b becomes 00001a2b. Compact JSON escapes line breaks, which keeps an object on one line.
QByteArray DiarioLote::linha(const QJsonObject& o, QByteArray& cadeia) const {
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    cadeia = encadeia(cadeia, json.constData(), static_cast<size_t>(json.size()));
    const QByteArray resto = assina(chave_.segredo, cadeia).toHex() + " " + json;
    return QByteArray::number(crc32(resto.constData(), static_cast<size_t>(resto.size())), 16).rightJustified(8, '0') +
           " " + resto + "\n";
}

// The chain advances on a copy. When a write is cut short the exception leaves cadeia_ at the last
// whole line, matching the truncated file.
void DiarioLote::escreve(const std::vector<QJsonObject>& objetos, bool sincroniza) {
    QByteArray cadeia = cadeia_, texto;
    for (const QJsonObject& o : objetos) texto += linha(o, cadeia);
    escreve(texto, sincroniza);
    cadeia_ = cadeia;
}

void DiarioLote::escreve(const QByteArray& linhas, bool sincroniza) {
    const char* p = linhas.constData();
    qsizetype falta = linhas.size();
    while (falta > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(falta));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The error is saved before ftruncate can overwrite errno; a write of zero bytes is
            // reported as a full disk.
            const int erro = n < 0 ? errno : ENOSPC;
            // What was cut short goes, so that what follows it starts a line of its own.
            (void)::ftruncate(fd_, tamanho_);
            falha("escrito", erro);
        }
        p += n;
        falta -= n;
    }
    // Counts only fully written blocks, as this is the length a later failed write cuts back to.
    tamanho_ += linhas.size();
    if (sincroniza && ::fdatasync(fd_) != 0) falha("gravado no disco", errno);
}

void DiarioLote::sincronizador() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        cv_.wait(g, [this] { return pedida_ || acabou_; });
        // A pending request is served even when acabou_ is already set; the thread ends only with
        // nothing left to flush.
        if (!pedida_) return;
        // The mutex is free during the slow flush, while pedida_ stays true until the result is
        // stored, so esperaSincronia cannot return early.
        g.unlock();
        const int erro = ::fdatasync(fd_) == 0 ? 0 : errno;
        g.lock();
        erroSincronia_ = erro;
        pedida_ = false;
        cv_.notify_all();
    }
}

// Gives the errno of the latest flush, 0 if it succeeded.
int DiarioLote::esperaSincronia() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [this] { return !pedida_; });
    return erroSincronia_;
}

void DiarioLote::anota(int linha, long long codigo, const std::vector<LinhaTabela>& linhas,
                       const std::function<void()>& commit) {
    anota(std::vector<EntradaDiario>{{linha, codigo, linhas}}, commit);
}

// Entries are written before commit is called, so a failed write stops the transaction from being
// committed. The flush then runs alongside the commit, and the call returns only when both have
// ended. The thread starts with the first block.
void DiarioLote::anota(const std::vector<EntradaDiario>& bloco, const std::function<void()>& commit) {
    std::vector<QJsonObject> entradas;
    for (const EntradaDiario& e : bloco)
        entradas.push_back({{"type", "line"}, {"line", e.linha}, {"code", e.codigo}, {"rows", rowsJson(e.rows)}});
    escreve(entradas, false);
    if (!sincronia_.joinable()) sincronia_ = std::thread([this] { sincronizador(); });
    {
        const std::lock_guard<std::mutex> g(m_);
        pedida_ = true;
    }
    cv_.notify_all();
    try {
        commit();
    } catch (const DatabaseError& e) {
        esperaSincronia();
        // With the database still reachable the failed commit rolled the lines back: the entries
        // are marked so. A lost connection leaves the outcome unknown, and the entries as they are.
        if (!e.connectionLost()) try {
                std::vector<QJsonObject> marcas;
                for (const EntradaDiario& x : bloco) marcas.push_back({{"type", "notCommitted"}, {"line", x.linha}});
                // A failure to write the marks is swallowed so that the caller still gets the
                // database error.
                escreve(marcas, true);
            } catch (const DiarioFalhou&) {}
        throw;
    } catch (...) {
        // For other exceptions the outcome is not judged: the entries stay unmarked, and the wait
        // leaves no flush pending.
        esperaSincronia();
        throw;
    }
    // At this point the commit has succeeded, so a DiarioFalhou from here does not mean the rows
    // were rolled back.
    if (const int erro = esperaSincronia()) falha("gravado no disco", erro);
}

// The error field exists only when erro is not empty. The line is flushed before returning; a
// journal lacking it is one loteNaoTerminou describes as unfinished.
void DiarioLote::encerra(const QDateTime& fim, int feitas, const std::string& erro) {
    QJsonObject o{{"type", "end"}, {"end", fim.toString(Qt::ISODateWithMs)}, {"lines", feitas}};
    if (!erro.empty()) o["error"] = QString::fromStdString(erro);
    escreve(std::vector<QJsonObject>{o}, true);
}

} // namespace tarvelo
