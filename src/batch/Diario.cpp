/*
 * Journals the database rows that each batch line changes, and undoes a batch from that journal.
 * fotografaFamilia captures a product family's rows, diferencas reduces the captures before and
 * after a line to what changed, and DiarioLote appends that as a checksummed JSON line which is
 * synced to disk while the commit runs. LeituraDiario later checks the complete file and notes
 * where each entry starts; desfazLote walks the entries backwards and compares each row with the
 * database before writing. paraJson and deJson must stay matched, because journaled and current
 * values are compared in that JSON form.
 */
#include "batch/Diario.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

namespace tarvelo {

namespace {

// The tables a batch line writes, each with its key and how its rows of a family are found.
struct TabelaDiario {
    // The name goes into SQL text and into the journal, where tabelaDiario compares it exactly, so
    // it stays in lower case.
    const char* nome;
    // The one column that identifies a row, both in a capture and in the journal's "key" object.
    const char* chave;
    const char* porCodigos; // the column that holds a family's product codes
};
// A table added here must also join the list in colunasDasTabelas, or leRow refuses its rows for
// having no known columns.
constexpr TabelaDiario kTabelas[] = {
    {"produtos", "codigo", "codigo"},    {"calculo", "codigo", "codigo"},
    {"tabela", "id", "codigo"},          {"n_promocao", "produto", "produto"},
    {"n_compras", "produto", "produto"}, {"preco_anterior", "codigo_promocional", "codigo_promocional"},
};

// Null for a name outside the list. leRow tests for that; leAgora and restaura do not, as they get
// only rows that leRow accepted.
const TabelaDiario* tabelaDiario(const QString& nome) {
    for (const TabelaDiario& t : kTabelas)
        if (nome == t.nome) return &t;
    return nullptr;
}

// The calculation row's columns that say who calculated and when: an undo sets them to itself,
// so that the history logs the undo as such, and they do not count as a change.
const std::set<QString>& marcasCalculo() {
    static const std::set<QString> m{"data", "hora", "usuario", "arquivo", "calculo_lote", "novo_calculo"};
    return m;
}
bool ignorada(const QString& tabela, const QString& coluna) {
    return tabela == "calculo" && marcasCalculo().count(coluna) > 0;
}

// The usual reflected CRC-32, with the register inverted at the start and at the end; "123456789"
// gives cbf43926. The table is built once, on the first call.
std::uint32_t crc32(const QByteArray& dados) {
    static const std::array<std::uint32_t, 256> tabela = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : dados) c = tabela[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A column's value in the journal: numbers, texts and null as JSON has them; dates, times and
// bytes tagged, so that they are bound back with their own type.
QJsonValue paraJson(const QVariant& v) {
    // A null of any type becomes a plain JSON null, so its type is not kept and deJson gives back
    // an untyped null.
    if (!v.isValid() || v.isNull()) return QJsonValue::Null;
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return QJsonObject{{"ts", v.toDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz")}};
    case QMetaType::QDate: return QJsonObject{{"date", v.toDate().toString("yyyy-MM-dd")}};
    case QMetaType::QTime: return QJsonObject{{"time", v.toTime().toString("hh:mm:ss.zzz")}};
    case QMetaType::QByteArray: return QJsonObject{{"b64", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool();
    // The remaining types, integers and decimals alike, become a double, which holds whole numbers
    // exactly up to 2^53.
    default: return v.toDouble();
    }
}

QVariant deJson(const QJsonValue& j) {
    if (j.isNull() || j.isUndefined()) return QVariant();
    if (j.isString()) return j.toString();
    if (j.isBool()) return j.toBool();
    if (j.isDouble()) {
        const double d = j.toDouble();
        // Whole numbers go back as 64-bit integers and the rest as doubles: 12.0 is bound as 12,
        // 12.5 stays 12.5. The bound of 9e15 lies just under 2^53, so the conversion loses
        // nothing.
        if (std::trunc(d) == d && std::fabs(d) < 9e15) return static_cast<qlonglong>(d);
        return d;
    }
    const QJsonObject o = j.toObject();
    // The tags and format strings must equal those in paraJson; a time that is read in another
    // format would come back invalid.
    if (o.contains("ts")) return QDateTime::fromString(o["ts"].toString(), "yyyy-MM-dd hh:mm:ss.zzz");
    if (o.contains("date")) return QDate::fromString(o["date"].toString(), "yyyy-MM-dd");
    if (o.contains("time")) return QTime::fromString(o["time"].toString(), "hh:mm:ss.zzz");
    if (o.contains("b64")) return QByteArray::fromBase64(o["b64"].toString().toLatin1());
    // An array, or an object with none of the four tags, ends here.
    throw DiarioInvalido("valor que não se pode ler no diário");
}

QJsonObject linhaJson(const Rows& r, int i) {
    QJsonObject o;
    // Column names are folded to lower case because the journal's names are, and confere looks
    // them up exactly.
    for (size_t c = 0; c < r.names.size(); ++c) o[r.names[c].toLower()] = paraJson(r.value(i, static_cast<int>(c)));
    return o;
}

// Fixed notation without decimals keeps all digits of a large key: 1234567 stays "1234567", where
// the default format would give "1.23457e+06" and let different keys collide.
QString textoChave(const QJsonValue& v) { return QString::number(v.toDouble(), 'f', 0); }

// ":c0, :c1, ..." for the codes, with their values.
QString lista(const std::vector<long long>& codigos, Params& p) {
    QString s;
    for (size_t i = 0; i < codigos.size(); ++i) {
        s += (i ? ", :c" : ":c") + QString::number(i);
        p.push_back({":c" + QString::number(i), codigos[i]});
    }
    return s;
}

} // namespace

// The captures before and after a line must be taken with the same escrita: a table read in only
// one of them would look as if its rows had been inserted or deleted.
Fotografia fotografaFamilia(QueryPair& q, long long codigo, EscritaLinha escrita) {
    Fotografia f;
    // Keeps the rows of one table: the columns [de, ate) of `r`, those whose key is not null.
    auto guarda = [&f](const char* tabela, const char* chave, Rows& r, size_t de, size_t ate) {
        // One list of names is shared by all rows of the table, so a capture does not repeat it
        // per row.
        auto colunas = std::make_shared<std::vector<QString>>();
        for (size_t c = de; c < ate; ++c) colunas->push_back(r.names[c].toLower());
        // The key's place is counted from de, hence de + k when a row is read.
        const size_t k = static_cast<size_t>(std::find(colunas->begin(), colunas->end(), QString(chave)) -
                                             colunas->begin());
        for (std::vector<QVariant>& valores : r.rows_) {
            const QJsonValue v = paraJson(valores[de + k]);
            // A left join that found nothing yields nulls, so a null key means that this table has
            // no row for the code.
            if (v.isNull()) continue;
            // The values are moved out of r, so a column range can be taken once only; the key was
            // copied before that. A row that the joins repeat keeps the same map key.
            f[{tabela, textoChave(v)}] = {QJsonObject{{chave, v}}, colunas,
                                          std::vector<QVariant>(std::make_move_iterator(valores.begin() + de),
                                                                std::make_move_iterator(valores.begin() + ate))};
        }
    };
    const bool salva = escrita == EscritaLinha::Gravacao;
    const auto le = [&](const TabelaDiario& t) {
        const auto e = [&t](const char* nome) { return std::strcmp(t.nome, nome) == 0; };
        // calculo is read only for a save, and preco_anterior in every mode but Diretos.
        return !(e("calculo") && !salva) && !(e("preco_anterior") && escrita == EscritaLinha::Diretos);
    };
    // The family's codes (the line's own even without a product row), each with its product and
    // its row of every table keyed by the code, in one statement: each table's columns follow a
    // marker column.
    const QString marca = "tarvelo_tabela_";
    QString colunas, juntas;
    std::vector<const TabelaDiario*> porCodigo;
    for (const TabelaDiario& t : kTabelas) {
        // tabela is keyed by id and found by more than the code, so a query of its own reads it
        // below.
        if (!le(t) || std::strcmp(t.nome, "tabela") == 0) continue;
        // The alias number is the table's index in porCodigo, so the push comes last in the loop.
        // For a save, produtos is x0, calculo x1, n_promocao x2, n_compras x3 and preco_anterior
        // x4.
        const QString x = "x" + QString::number(porCodigo.size());
        colunas += QString(", 1 as %1%2, %3.*").arg(marca).arg(porCodigo.size()).arg(x);
        juntas += QString(" left join %1 %2 on %2.%3 = f.c").arg(t.nome, x, t.porCodigos);
        porCodigo.push_back(&t);
    }
    Rows r = q.open("Select f.c" + colunas +
                        " from (Select cast(:codigo as bigint) as c from rdb$database union Select codigo from "
                        "produtos where codigo_referencia = (Select codigo_referencia from produtos where codigo = "
                        ":codigo)) f" +
                        juntas,
                    {{":codigo", codigo}});
    // At least one code comes back, since the union starts with the line's own; the "in (...)"
    // list below is therefore not empty.
    std::vector<long long> codigos;
    for (int i = 0; i < r.size(); ++i) codigos.push_back(r.integer(i, 0));
    // Each start is the column after a marker. If produtos had three columns, the markers would
    // stand at 1 and 5 and the starts at 2 and 6; the first range is then [2, 5), its end being
    // the next start less one.
    std::vector<size_t> inicios;
    for (size_t c = 0; c < r.names.size(); ++c)
        if (r.names[c].startsWith(marca, Qt::CaseInsensitive)) inicios.push_back(c + 1);
    // Without one marker per joined table the ranges would be assigned to the wrong tables, so the
    // capture stops.
    if (inicios.size() != porCodigo.size()) throw std::runtime_error("as colunas da família não se puderam ler");
    for (size_t n = 0; n < porCodigo.size(); ++n)
        guarda(porCodigo[n]->nome, porCodigo[n]->chave, r, inicios[n],
               n + 1 < inicios.size() ? inicios[n + 1] - 1 : r.names.size());
    Params p;
    const QString em = lista(codigos, p);
    // A save also empties the placeholder and 90 000 promotion rows of every product.
    const QString tambem = salva ? " or promocao in ('90000', 'NULO')" : "";
    Rows tabela = q.open(QString("Select * from tabela where codigo in (%1)%2").arg(em, tambem), p);
    guarda("tabela", "id", tabela, 0, tabela.names.size());
    return f;
}

// A row only in antes was deleted and is kept whole, with no after; one only in depois was
// inserted and is kept whole, with no before. A row in both contributes just its changed columns,
// and an unchanged one is left out.
std::vector<LinhaTabela> diferencas(const Fotografia& antes, const Fotografia& depois) {
    auto inteira = [](const RowFotografada& r) {
        QJsonObject o;
        for (size_t c = 0; c < r.valores.size(); ++c) o[(*r.colunas)[c]] = paraJson(r.valores[c]);
        return o;
    };
    std::vector<LinhaTabela> d;
    for (const auto& [k, a] : antes) {
        auto it = depois.find(k);
        if (it == depois.end()) {
            d.push_back({k.first, a.chave, inteira(a), std::nullopt});
            continue;
        }
        const RowFotografada& n = it->second;
        QJsonObject va, vd;
        if (*a.colunas == *n.colunas) {
            // Only a column whose value differs is written out, and it counts as its journal
            // text differs.
            for (size_t c = 0; c < a.valores.size(); ++c) {
                // The cheap comparison comes first, so equal values are not turned into JSON at
                // all.
                if (a.valores[c] == n.valores[c]) continue;
                const QJsonValue x = paraJson(a.valores[c]), y = paraJson(n.valores[c]);
                if (x == y) continue;
                va[(*a.colunas)[c]] = x;
                vd[(*a.colunas)[c]] = y;
            }
        } else {
            // When the two captures list different columns, positions do not correspond and values
            // are matched by name.
            const QJsonObject ja = inteira(a), jn = inteira(n);
            for (auto c = ja.begin(); c != ja.end(); ++c)
                if (jn.value(c.key()) != c.value()) {
                    va[c.key()] = c.value();
                    vd[c.key()] = jn.value(c.key());
                }
        }
        if (!va.isEmpty()) d.push_back({k.first, a.chave, va, vd});
    }
    for (const auto& [k, n] : depois)
        if (!antes.count(k)) d.push_back({k.first, n.chave, std::nullopt, inteira(n)});
    return d;
}

// With cria false nothing is written, and a database that has no identity yet gives an empty id,
// which desfazLote refuses.
IdentidadeBanco identidadeBanco(QueryPair& q, bool cria) {
    IdentidadeBanco b;
    b.local = q.connection().databaseName();
    const Rows d = q.open("Select mon$creation_date from mon$database");
    b.criado = d.empty() ? QString() : d.value(0, 0).toDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz");
    const QString nome = "ID_BANCO_LOTE";
    const QString sql = "Select First 1 Valor from Propriedade where Nome = :nome order by ID";
    Rows r = q.open(sql, {{":nome", nome}});
    if (r.empty() && cria) {
        q.exec("Insert into Propriedade (Nome, Valor) values (:nome, :valor)",
               {{":nome", nome}, {":valor", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        // Read back with the same query instead of keeping the generated text, so the id is that
        // of the row with the lowest ID, as every later call will find it.
        r = q.open(sql, {{":nome", nome}});
    }
    b.id = r.empty() ? QString() : r.text(0, 0);
    return b;
}

std::string descreveRow(const RowDesfeita& d) {
    auto json = [](const std::optional<QJsonObject>& o) {
        return o ? QJsonDocument(*o).toJson(QJsonDocument::Compact).toStdString() : std::string("(sem registro)");
    };
    return "linha " + std::to_string(d.linha) + ", " + d.row.tabela.toStdString() + " " +
           QJsonDocument(d.row.chave).toJson(QJsonDocument::Compact).toStdString() + ": antes " + json(d.row.antes) +
           ", depois do lote " + json(d.row.depois) + ", agora " + json(d.agora);
}

std::string resumoDesfazer(const ResultadoDesfazer& r) {
    std::string t = "Registros restaurados: " + std::to_string(r.restauradas) +
                    "; mantidos: " + std::to_string(r.mantidas) +
                    "; já como antes do lote: " + std::to_string(r.iguais);
    // "Nada mudou" also covers a run that found only rows already as they were before the batch.
    if (r.restauradas == 0 && r.mantidas == 0 && r.erro.empty()) t += ". Nada mudou.";
    if (!r.erro.empty()) t += ". O desfazer parou: " + r.erro;
    return t;
}

QString marcaDesfeito(const QString& caminhoDiario) { return "DESFEITO: " + QFileInfo(caminhoDiario).fileName(); }

// --- writing -----------------------------------------------------------------------------------

namespace {

// Keeps ASCII letters and digits and turns the rest into underscores, so a shop name cannot add a
// folder to the path: "Loja São 1" gives "Loja_S_o_1".
QString nomeSeguro(const std::string& s) {
    QString n;
    for (const QChar c : QString::fromStdString(s)) n += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar('_');
    return n.isEmpty() ? QString("LOJA") : n;
}

QJsonArray rowsJson(const std::vector<LinhaTabela>& linhas) {
    QJsonArray a;
    for (const LinhaTabela& l : linhas) {
        QJsonObject o{{"table", l.tabela}, {"key", l.chave}};
        // An absent side is written as an explicit null, because leRow refuses a row whose
        // "before" or "after" member is missing.
        o["before"] = l.antes ? QJsonValue(*l.antes) : QJsonValue::Null;
        o["after"] = l.depois ? QJsonValue(*l.depois) : QJsonValue::Null;
        a.append(o);
    }
    return a;
}

} // namespace

DiarioLote::DiarioLote(const QString& pasta, const std::string& loja, const IdentidadeBanco& banco,
                       const std::string& usuario, const QDateTime& inicio, const QString& arquivoLista) {
    if (!QDir().mkpath(pasta)) throw std::runtime_error("a pasta " + pasta.toStdString() + " não pôde ser criada");
    const QString base = pasta + "/" + inicio.toString("yyyyMMdd-HHmmss") + "-" + nomeSeguro(loja);
    // O_EXCL refuses a name that exists, so an earlier journal is not appended to. The tries go
    // from base.jsonl to base-2.jsonl, base-3.jsonl and so on, and stop when number 1000 is taken
    // too, or at once on another error.
    for (int n = 1; fd_ < 0; ++n) {
        caminho_ = base + (n > 1 ? "-" + QString::number(n) : QString()) + ".jsonl";
        fd_ = ::open(QFile::encodeName(caminho_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0 && (errno != EEXIST || n > 999))
            throw std::runtime_error(caminho_.toStdString() + ": " + std::strerror(errno));
    }
    try {
        // The destructor does not run when a constructor throws, so a failure to write the header
        // has to close the descriptor in the handler below.
        escreve({{"type", "header"},
                 {"version", 1},
                 {"store", QString::fromStdString(loja)},
                 {"database", banco.local},
                 {"databaseId", banco.id},
                 {"databaseCreated", banco.criado},
                 {"user", QString::fromStdString(usuario)},
                 {"start", inicio.toString(Qt::ISODateWithMs)},
                 {"list", arquivoLista}});
    } catch (...) {
        ::close(fd_);
        throw;
    }
    // The new name itself reaches the disk.
    const int dir = ::open(QFile::encodeName(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over: the journal is still used, without this extra
    // sync.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

DiarioLote::~DiarioLote() {
    {
        const std::lock_guard<std::mutex> g(m_);
        // Set under the mutex so that the worker cannot miss it between its test and its wait. A
        // sync already requested is still carried out, since the worker leaves only when none is
        // pending.
        acabou_ = true;
    }
    cv_.notify_all();
    if (sincronia_.joinable()) sincronia_.join();
    // Closed after the join, because the worker calls fdatasync on this descriptor.
    if (fd_ >= 0) ::close(fd_);
}

// Throws in every case. The error number is a parameter because later system calls may change
// errno.
void DiarioLote::falha(const char* oQue, int erro) const {
    throw DiarioFalhou("o diário " + caminho_.toStdString() + " não pôde ser " + oQue + ": " + std::strerror(erro));
}

// Compact JSON escapes line breaks inside texts, so one entry is exactly one line of the file.
void DiarioLote::escreve(const QJsonObject& o, bool sincroniza) {
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // The checksum covers only the JSON. Padding it to eight digits puts the space at byte 8 and
    // the JSON at byte 9, where leLinha looks for them: 1a2b is written as 00001a2b.
    const QByteArray linha = QByteArray::number(crc32(json), 16).rightJustified(8, '0') + " " + json + "\n";
    const char* p = linha.constData();
    qsizetype falta = linha.size();
    while (falta > 0) {
        // write may take only part of the line or be interrupted by a signal; the loop goes on
        // from where it stopped.
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(falta));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The error is saved before ftruncate can overwrite errno; a write that takes nothing
            // without an error is reported as a full disk.
            const int erro = n < 0 ? errno : ENOSPC;
            // A line cut short goes, so that what follows it starts a line of its own.
            (void)::ftruncate(fd_, tamanho_);
            falha("escrito", erro);
        }
        p += n;
        falta -= n;
    }
    // Grows by complete lines only, which makes it the length to cut back to when a later write
    // fails halfway.
    tamanho_ += linha.size();
    if (sincroniza && ::fdatasync(fd_) != 0) falha("gravado no disco", errno);
}

// Runs on its own thread and serves one request at a time. pedida_ stays true during the sync and
// is cleared together with the result, so a waiter cannot pick up the result of an earlier
// request.
void DiarioLote::sincronizador() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        cv_.wait(g, [this] { return pedida_ || acabou_; });
        if (!pedida_) return;
        // The mutex is free during the slow sync, so the thread in anota can start waiting, and
        // the destructor can set acabou_, meanwhile.
        g.unlock();
        const int erro = ::fdatasync(fd_) == 0 ? 0 : errno;
        g.lock();
        erroSincronia_ = erro;
        pedida_ = false;
        // Requests and results share one condition variable, so everyone is woken and tests its
        // own condition.
        cv_.notify_all();
    }
}

// Gives the error number of the last finished sync, 0 for success, and returns at once when none
// is pending.
int DiarioLote::esperaSincronia() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [this] { return !pedida_; });
    return erroSincronia_;
}

// The entry is in the file before commit is called, so a failed write throws with the line
// uncommitted. The disk sync then runs beside the commit, and the method returns only when both
// are done.
void DiarioLote::anota(int linha, long long codigo, const std::vector<LinhaTabela>& linhas,
                       const std::function<void()>& commit) {
    escreve({{"type", "line"}, {"line", linha}, {"code", codigo}, {"rows", rowsJson(linhas)}}, false);
    // The thread starts with the first entry and is reused for the later ones.
    if (!sincronia_.joinable()) sincronia_ = std::thread([this] { sincronizador(); });
    {
        const std::lock_guard<std::mutex> g(m_);
        pedida_ = true;
    }
    cv_.notify_all();
    try {
        commit();
    } catch (const DatabaseError& e) {
        // The worker must be idle before another entry is written or the exception leaves, or its
        // result could be taken for that of the next line.
        esperaSincronia();
        // With the database still reachable the failed commit rolled the line back: the entry
        // is marked so. A lost connection leaves the outcome unknown, and the entry as it is.
        if (!e.connectionLost()) try {
                // If the mark cannot be written either, that error is dropped and the caller gets
                // the commit's own. The undo still copes with an unmarked entry, as it finds the
                // row holding its values from before.
                escreve({{"type", "notCommitted"}, {"line", linha}});
            } catch (const DiarioFalhou&) {}
        throw;
    } catch (...) {
        esperaSincronia();
        throw;
    }
    // The commit has already succeeded here: this exception means that the entry may not be on
    // disk, not that the line was rolled back.
    if (const int erro = esperaSincronia()) falha("gravado no disco", erro);
}

// A journal without this entry is still readable and is reported as a batch that did not finish.
void DiarioLote::encerra(const QDateTime& fim, int feitas, const std::string& erro) {
    QJsonObject o{{"type", "end"}, {"end", fim.toString(Qt::ISODateWithMs)}, {"lines", feitas}};
    if (!erro.empty()) o["error"] = QString::fromStdString(erro);
    escreve(o);
}

// --- reading -----------------------------------------------------------------------------------

namespace {

// One file line: its checksum checked and its JSON read.
QJsonObject leLinha(const QByteArray& bruta, const QString& caminho, int numero) {
    auto danificado = [&] {
        return DiarioInvalido("o diário " + caminho.toStdString() + " está danificado (linha " +
                              std::to_string(numero) + "): nada foi desfeito");
    };
    // Eight checksum digits, a space and at least one byte of JSON make ten.
    if (bruta.size() < 10 || bruta[8] != ' ') throw danificado();
    bool ok = false;
    const std::uint32_t esperado = bruta.left(8).toUInt(&ok, 16);
    const QByteArray json = bruta.mid(9);
    // The checksum is compared before parsing, so altered text is refused even when it is still
    // valid JSON.
    if (!ok || crc32(json) != esperado) throw danificado();
    const QJsonDocument d = QJsonDocument::fromJson(json);
    if (!d.isObject()) throw danificado();
    return d.object();
}

// Reads one line of at most kMaiorLinhaDiario bytes; false at the end of the file.
bool proximaLinha(QFile& f, QByteArray& linha, bool& completa) {
    // The extra byte is for the line break. A longer line arrives without one, and completa is
    // then false.
    linha = f.readLine(kMaiorLinhaDiario + 1);
    // A blank line still holds its line break, so an empty result means that nothing more was
    // read.
    if (linha.isEmpty()) return false;
    completa = linha.endsWith('\n');
    if (completa) linha.chop(1);
    return true;
}

} // namespace

// Reads the whole journal once and checks each complete line, but keeps only the entries'
// positions, so a long batch does not stay in memory; linha() reads an entry again when asked. The
// order accepted is a header, then entries with their marks, then at most one end.
LeituraDiario::LeituraDiario(const QString& caminho) : caminho_(caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw DiarioInvalido("o diário " + caminho.toStdString() +
                             " não pôde ser aberto: " + f.errorString().toStdString());
    QByteArray bruta;
    bool completa = false;
    int numero = 0;
    std::int64_t pos = f.pos();
    // The entry just read, which a mark right after it may say was not committed.
    int ultimaLinha = 0, ultimasRows = 0; // its line (0: none), its rows
    while (proximaLinha(f, bruta, completa)) {
        ++numero;
        if (!completa) {
            // Only the last line may be cut (the run stopped while appending it); a longer line
            // than the bound is damage.
            if (bruta.size() > kMaiorLinhaDiario || !f.atEnd())
                throw DiarioInvalido("o diário " + caminho.toStdString() + " está danificado (linha " +
                                     std::to_string(numero) + "): nada foi desfeito");
            // The cut entry is ignored. anota calls commit only after the whole line has been
            // handed to write, so a process that stopped in the middle of it had not committed
            // that line.
            break;
        }
        // Tested ahead of the checksum so that some other file, chosen by mistake, is called no
        // journal instead of a damaged one.
        if (numero == 1 && !(bruta.size() > 9 && bruta[8] == ' ' && bruta[9] == '{'))
            throw DiarioInvalido(caminho.toStdString() + " não é um diário de cálculo em lote");
        const QJsonObject o = leLinha(bruta, caminho, numero);
        const QString tipo = o.value("type").toString();
        if (numero == 1) {
            if (tipo != "header" || o.value("version").toInt() != 1)
                throw DiarioInvalido(caminho.toStdString() + " não é um diário de cálculo em lote");
            cabecalho_ = o;
        } else if (tipo == "line" && !fim_) {
            // pos is still the start of the line just read; it moves on only once the line has
            // been accepted.
            posicoes_.push_back(pos);
            const int rows = static_cast<int>(o.value("rows").toArray().size());
            linhasTabela_ += rows;
            ultimaLinha = o.value("line").toInt();
            ultimasRows = rows;
            pos = f.pos();
            // Skips the reset of ultimaLinha below, so a "notCommitted" mark is accepted only
            // directly after its own entry.
            continue;
        } else if (tipo == "notCommitted" && ultimaLinha > 0 && ultimaLinha == o.value("line").toInt()) {
            // The entry and its row count are taken back, so the undo does not visit a line that
            // was rolled back.
            posicoes_.pop_back();
            linhasTabela_ -= ultimasRows;
        } else if (tipo == "end" && !fim_) {
            // Once this is set, any further complete line matches no branch above and counts as
            // damage.
            fim_ = o;
        } else {
            throw DiarioInvalido("o diário " + caminho.toStdString() + " está danificado (linha " +
                                 std::to_string(numero) + "): nada foi desfeito");
        }
        ultimaLinha = 0;
        pos = f.pos();
    }
    if (numero == 0) throw DiarioInvalido(caminho.toStdString() + " não é um diário de cálculo em lote");
}

QJsonObject LeituraDiario::linha(int n) const {
    QFile f(caminho_);
    // n counts from 0 over the entries that remained, without the header and the marks; at()
    // throws for one out of range. The checksum is checked again, as the file may have changed
    // since the first reading.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(posicoes_.at(static_cast<size_t>(n))))
        throw DiarioInvalido("o diário " + caminho_.toStdString() + " não pôde ser lido");
    QByteArray bruta;
    bool completa = false;
    if (!proximaLinha(f, bruta, completa) || !completa)
        throw DiarioInvalido("o diário " + caminho_.toStdString() + " mudou enquanto era lido");
    return leLinha(bruta, caminho_, n + 2);
}

std::string LeituraDiario::resumo() const {
    const QJsonObject& c = cabecalho_;
    std::string t = "Loja: " + c.value("store").toString().toStdString() +
                    "\nBanco de dados: " + c.value("database").toString().toStdString() +
                    "\nUsuário: " + c.value("user").toString().toStdString() +
                    "\nInício: " + c.value("start").toString().toStdString() +
                    "\nFim: " + (fim_ ? fim_->value("end").toString().toStdString() : "(o lote não terminou)") +
                    "\nLista: " + c.value("list").toString().toStdString() +
                    "\nLinhas gravadas: " + std::to_string(linhas()) + " (" + std::to_string(linhasTabela_) +
                    " registros)";
    if (fim_ && fim_->contains("error")) t += "\nO lote parou: " + fim_->value("error").toString().toStdString();
    return t;
}

// --- the undo ----------------------------------------------------------------------------------

namespace {

// Accepts 1 to 63 lower-case ASCII letters, digits, "_" and "$", starting with a letter:
// "codigo_2" passes, "2codigo" and "Codigo" do not. restaura puts these names into SQL unquoted.
bool identificador(const QString& s) {
    if (s.isEmpty() || s.size() > 63) return false;
    for (const QChar c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
    return s[0] >= 'a' && s[0] <= 'z';
}

// Every column of the tables the journal may name, as the database has them.
std::map<QString, std::set<QString>> colunasDasTabelas(QueryPair& q) {
    std::map<QString, std::set<QString>> c;
    // Trimmed and in lower case, to match the names as the journal writes them.
    const Rows r = q.open("Select trim(lower(rdb$relation_name)) as tabela, trim(lower(rdb$field_name)) as coluna "
                          "from rdb$relation_fields where lower(rdb$relation_name) in ('produtos', 'calculo', "
                          "'tabela', 'n_promocao', 'n_compras', 'preco_anterior')");
    for (int i = 0; i < r.size(); ++i) c[r.text(i, 0)].insert(r.text(i, 1));
    return c;
}

// A journal row, checked against the tables and columns that exist: nothing read from the file
// goes into a statement's text unless it is one of them.
LinhaTabela leRow(const QJsonValue& v, const std::map<QString, std::set<QString>>& colunas) {
    const QJsonObject o = v.toObject();
    LinhaTabela l;
    l.tabela = o.value("table").toString();
    const TabelaDiario* t = tabelaDiario(l.tabela);
    l.chave = o.value("key").toObject();
    auto invalido = [] {
        return DiarioInvalido("o diário tem um registro que não se pode desfazer: nada foi desfeito");
    };
    // The key must be a single number under the table's own key column, since restaura and leAgora
    // address the row by that column alone.
    if (!t || l.chave.size() != 1 || !l.chave.value(t->chave).isDouble()) throw invalido();
    const auto cols = colunas.find(l.tabela);
    for (const char* lado : {"before", "after"}) {
        // A null side is an absent row. A missing member reads as undefined, not null, and is
        // refused by the next test.
        const QJsonValue x = o.value(lado);
        if (x.isNull()) continue;
        if (!x.isObject()) throw invalido();
        const QJsonObject r = x.toObject();
        for (auto c = r.begin(); c != r.end(); ++c)
            if (!identificador(c.key()) || cols == colunas.end() || !cols->second.count(c.key())) throw invalido();
        (std::strcmp(lado, "before") == 0 ? l.antes : l.depois) = r;
    }
    // A row absent both before and after describes no change.
    if (!l.antes && !l.depois) throw invalido();
    return l;
}

// The row's columns in `esperado` hold these values now (an absent row matches an absent one).
bool confere(const QString& tabela, const std::optional<QJsonObject>& esperado,
             const std::optional<QJsonObject>& agora) {
    if (!esperado || !agora) return !esperado && !agora;
    // Only the journaled columns are compared, so a later change to another column of the row does
    // not stop its undo.
    for (auto c = esperado->begin(); c != esperado->end(); ++c)
        if (!ignorada(tabela, c.key()) && agora->value(c.key()) != c.value()) return false;
    return true;
}

std::optional<QJsonObject> leAgora(QueryPair& q, const LinhaTabela& l) {
    const TabelaDiario* t = tabelaDiario(l.tabela);
    // The table and column names come from kTabelas, not from the journal, and the key's value is
    // bound as a parameter.
    const Rows r = q.open(QString("Select * from %1 where %2 = :chave").arg(t->nome, t->chave),
                          {{":chave", deJson(l.chave.value(t->chave))}});
    if (r.empty()) return std::nullopt;
    return linhaJson(r, 0);
}

// The columns of `agora` that the row's journal values cover, as they are now.
std::optional<QJsonObject> doMesmoFormato(const LinhaTabela& l, const std::optional<QJsonObject>& agora) {
    if (!agora) return std::nullopt;
    // One of the two sides is present, since leRow refuses a row with neither; forma is not empty.
    const std::optional<QJsonObject>& forma = l.depois ? l.depois : l.antes;
    QJsonObject o;
    for (auto c = forma->begin(); c != forma->end(); ++c) o[c.key()] = agora->value(c.key());
    return o;
}

struct Marcas {
    QDateTime agora;
    QString usuario, arquivo;
};

// The journal's two sides choose the statement: no before means the batch inserted the row, so it
// is deleted; no after means the batch deleted it, so it is inserted again; with both, the changed
// columns are set back.
void restaura(QueryPair& q, const LinhaTabela& l, const Marcas& m) {
    const TabelaDiario* t = tabelaDiario(l.tabela);
    const QVariant chave = deJson(l.chave.value(t->chave));
    if (!l.antes) {
        q.exec(QString("Delete from %1 where %2 = :chave").arg(t->nome, t->chave), {{":chave", chave}});
        return;
    }
    QJsonObject valores = *l.antes;
    if (l.tabela == "calculo") {
        // The marks get the undo's own user, time and file name in place of the journaled ones;
        // confere ignores these columns, so a restored row still counts as restored.
        valores["data"] = paraJson(QDateTime(m.agora.date(), QTime(0, 0)));
        valores["hora"] = paraJson(m.agora.time());
        valores["usuario"] = m.usuario;
        valores["arquivo"] = m.arquivo;
        valores["calculo_lote"] = QString();
        valores["novo_calculo"] = QString("N");
    }
    Params p;
    QStringList colunas, marcadores, atribuicoes;
    int n = 0;
    // Names, placeholders and assignments are filled in one pass and stay aligned: two columns a
    // and b give "a = :v0, b = :v1" for an update, and "a, b" with ":v0, :v1" for an insert.
    for (auto c = valores.begin(); c != valores.end(); ++c, ++n) {
        const QString v = ":v" + QString::number(n);
        colunas << c.key();
        marcadores << v;
        atribuicoes << c.key() + " = " + v;
        p.push_back({v, deJson(c.value())});
    }
    if (!l.depois) {
        // diferencas journals a deleted row whole, so the insert has all the columns that the
        // capture held.
        q.exec(QString("Insert into %1 (%2) values (%3)").arg(t->nome, colunas.join(", "), marcadores.join(", ")), p);
        return;
    }
    p.push_back({":chave", chave});
    q.exec(QString("Update %1 set %2 where %3 = :chave").arg(t->nome, atribuicoes.join(", "), t->chave), p);
}

} // namespace

// The first pass checks every row without writing, so a bad row stops the undo before anything
// changes. The second undoes each batch line in a transaction of its own. After a failure the
// lines already undone stay so, and a second run counts their rows as equal.
ResultadoDesfazer desfazLote(QueryPair& q, int lockTimeoutSeconds, const LeituraDiario& diario,
                             const IdentidadeBanco& banco, const std::string& usuario, const QDateTime& agora,
                             const std::function<void(const RowDesfeita&)>& porRow) {
    const QJsonObject& c = diario.cabecalho();
    // An empty id is refused on its own, as it would otherwise match a journal whose header also
    // has none.
    if (banco.id.isEmpty() || c.value("databaseId").toString() != banco.id)
        throw DiarioInvalido("o diário é de outro banco de dados (" + c.value("database").toString().toStdString() +
                             ", loja " + c.value("store").toString().toStdString() + "): nada foi desfeito");
    // Every row is read and checked before the first write; each row's values before the run
    // (the first line that wrote it) tell a row already put back.
    const std::map<QString, std::set<QString>> colunas = colunasDasTabelas(q);
    std::map<std::pair<QString, QString>, std::optional<QJsonObject>> primeiroAntes;
    for (int n = 0; n < diario.linhas(); ++n)
        for (const QJsonValue& v : diario.linha(n).value("rows").toArray()) {
            const LinhaTabela l = leRow(v, colunas);
            // emplace does not replace an existing entry, so the values kept are those from before
            // the first line that wrote the row.
            primeiroAntes.emplace(std::pair{l.tabela, textoChave(l.chave.begin().value())}, l.antes);
        }
    const Marcas marcas{agora, QString::fromStdString(usuario), marcaDesfeito(diario.caminho())};
    ResultadoDesfazer r;
    // The last line first: a row two lines wrote goes back through the later one's values.
    for (int n = diario.linhas() - 1; n >= 0; --n) {
        const QJsonObject linha = diario.linha(n);
        std::vector<RowDesfeita> feitas;
        try {
            Transaction tx(q.connection(), lockTimeoutSeconds);
            for (const QJsonValue& v : linha.value("rows").toArray()) {
                RowDesfeita d{RowDesfeita::Como::Igual, linha.value("line").toInt(), leRow(v, colunas), std::nullopt};
                const std::optional<QJsonObject> atual = leAgora(q, d.row);
                d.agora = doMesmoFormato(d.row, atual);
                const auto& inicial = primeiroAntes[{d.row.tabela, textoChave(d.row.chave.begin().value())}];
                if (confere(d.row.tabela, d.row.antes, atual) || confere(d.row.tabela, inicial, atual)) {
                    d.como = RowDesfeita::Como::Igual;
                } else if (confere(d.row.tabela, d.row.depois, atual)) {
                    restaura(q, d.row, marcas);
                    d.como = RowDesfeita::Como::Restaurada;
                } else {
                    // The row holds neither the batch's values nor the earlier ones, so something
                    // else has written it since, and it is left as it is.
                    d.como = RowDesfeita::Como::Mantida;
                }
                feitas.push_back(std::move(d));
            }
            tx.commit();
        } catch (const std::exception& e) {
            // The rows of the failed line are neither counted nor reported; the result carries the
            // totals of the lines committed before it.
            r.erro = "a linha " + std::to_string(linha.value("line").toInt()) +
                     " do lote não foi desfeita: " + e.what();
            return r;
        }
        // Counting and reporting wait for the commit, so the totals and porRow cover only what the
        // database has kept.
        for (const RowDesfeita& d : feitas) {
            r.restauradas += d.como == RowDesfeita::Como::Restaurada;
            r.mantidas += d.como == RowDesfeita::Como::Mantida;
            r.iguais += d.como == RowDesfeita::Como::Igual;
            if (porRow) porRow(d);
        }
    }
    return r;
}

} // namespace tarvelo
