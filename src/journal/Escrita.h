#pragma once
// Writing a batch run's journal.
#include "journal/Fotografia.h"
#include "journal/Identidade.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo {

// A journal that could not be written or synced to the disk.
class DiarioFalhou : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entry of one batch line that wrote something: its number (1-based), its code, its rows.
struct EntradaDiario {
    int linha = 0;
    long long codigo = 0;
    std::vector<LinhaTabela> rows;
};

// The journal of one batch run: a header line, then one entry per batch line written just before
// its commit, then an end line. Each file line is "CRC32 MAC JSON", appended and synced to the
// disk, so that a run cut short keeps the journal of every line it committed. CRC32 covers the
// rest of the line (it finds damage); MAC is the HMAC-SHA-256, with the database's journal key,
// of a SHA-256 chain over every line's JSON up to this one, so that any whole prefix of the file
// is signed and no line can be changed, added, dropped or moved without the key. A line whose commit
// failed with the database still reachable (so it was rolled back) is followed by a mark that
// the reader honours; an entry with no commit behind it (the run killed, or the connection
// lost, in between) holds rows still at their before values, which the undo finds unchanged.
class DiarioLote {
public:
    // Creates a new file in `pasta` (made when missing) named by the start time and the store.
    // `acao` adds to the header what an action other than a run is ("action", and its own fields).
    DiarioLote(const QString& pasta, const std::string& loja, const IdentidadeBanco& banco, const std::string& usuario,
               const QDateTime& inicio, const QString& arquivoLista,
               const QJsonObject& acao = {}); // throws std::runtime_error
    ~DiarioLote();
    DiarioLote(const DiarioLote&) = delete;
    DiarioLote& operator=(const DiarioLote&) = delete;

    // Appends the line's entry, then syncs it on a worker thread while `commit` runs here, and
    // returns once both are done. Throws DiarioFalhou when the entry could not be written (before
    // `commit`) or synced (after it); an exception of `commit` goes on to the caller.
    void anota(int linha, long long codigo, const std::vector<LinhaTabela>& linhas,
               const std::function<void()>& commit);
    // The same for the entries of several lines that one commit writes: appended in one write,
    // synced while `commit` runs; a failed commit marks every one of them as not committed.
    void anota(const std::vector<EntradaDiario>& bloco, const std::function<void()>& commit);
    void encerra(const QDateTime& fim, int feitas, const std::string& erro); // throws DiarioFalhou
    const QString& caminho() const { return caminho_; }

private:
    // The file line of `o` after the chain `cadeia`, which it moves on.
    QByteArray linha(const QJsonObject& o, QByteArray& cadeia) const;
    // The lines of `objetos` appended in one write (and synced when asked).
    void escreve(const std::vector<QJsonObject>& objetos, bool sincroniza);
    void escreve(const QByteArray& linhas, bool sincroniza);
    [[noreturn]] void falha(const char* oQue, int erro) const;
    void sincronizador();
    int esperaSincronia();
    QString caminho_;
    ChaveDiario chave_;
    QByteArray cadeia_; // the chain's digest after the last line written
    int fd_ = -1;
    off_t tamanho_ = 0; // the end of the last whole line
    std::mutex m_;
    std::condition_variable cv_;
    bool pedida_ = false, acabou_ = false;
    int erroSincronia_ = 0;
    std::thread sincronia_;
};

} // namespace tarvelo
