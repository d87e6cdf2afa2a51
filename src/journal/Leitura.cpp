/*
 * Reads a journal file back, checks it line by line and keeps its rows in a compact form for an
 * undo to walk. Linhas cuts the file into lines, le checks each one's shape, checksum and order,
 * and entradaDe turns an entry into encoded rows held by Dados. A row is decoded again only when
 * row() asks for it. Reading needs no key: le gathers the chain's digest and the last signature,
 * and autentico compares them later with a database's key. ValorDiario is the common form of a
 * column's value, whether it comes from the JSON or from the database.
 */
#include "journal/Leitura.h"

#include "journal/Tabelas.h"
#include "record/SafeFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tarvelo {

using namespace diario;

namespace {

// A Momento is a single integer: the Julian day times this, plus the milliseconds since midnight.
// variante() takes the two apart by division and remainder.
constexpr long long kMsDia = 86'400'000;
// Whole numbers up to this magnitude are exact in a double: they are read back as integers.
constexpr double kMaiorInteiro = 9e15;

// data and hora read these formats by fixed positions (10 characters for the date, 12 for the
// time), so a change here needs the same change there.
const char* const kFormatoMomento = "yyyy-MM-dd hh:mm:ss.zzz";
const char* const kFormatoData = "yyyy-MM-dd";
const char* const kFormatoHora = "hh:mm:ss.zzz";

// JSON has one number type, so the value itself decides: 5.0 becomes Inteiro 5, 2.5 becomes Real,
// and 1e16 stays Real although it is whole. deBanco ends here too, so that a number gets the same
// tipo from either source.
ValorDiario numero(double d) {
    ValorDiario v;
    if (std::trunc(d) == d && std::fabs(d) < kMaiorInteiro) {
        v.tipo = ValorDiario::Tipo::Inteiro;
        v.n = static_cast<long long>(d);
    } else {
        v.tipo = ValorDiario::Tipo::Real;
        v.real = d;
    }
    return v;
}

// "yyyy-MM-dd", "hh:mm:ss.zzz" and the two with a blank between them, read by hand: Qt's own
// parsing looks up the time zone for every value.
bool digitos(const QString& t, qsizetype de, int n, int& v) {
    // The caller must have checked that t has n characters from de on. When this returns false, v
    // may hold the digits read so far.
    v = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = t[de + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c.unicode() - '0');
    }
    return true;
}
// Only a minimum length is asked, so that the date at the head of a longer text can be read;
// deJson checks the exact length. QDate::isValid refuses a day such as 2023-02-30.
std::optional<QDate> data(const QString& t, qsizetype de) {
    int a = 0, m = 0, d = 0;
    if (t.size() < de + 10 || t[de + 4] != '-' || t[de + 7] != '-' || !digitos(t, de, 4, a) ||
        !digitos(t, de + 5, 2, m) || !digitos(t, de + 8, 2, d) || !QDate::isValid(a, m, d))
        return std::nullopt;
    return QDate(a, m, d);
}
// The time must end the text, exactly 12 characters after de. The length is tested first, which
// keeps the indexing after it within the text.
std::optional<QTime> hora(const QString& t, qsizetype de) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (t.size() != de + 12 || t[de + 2] != ':' || t[de + 5] != ':' || t[de + 8] != '.' || !digitos(t, de, 2, h) ||
        !digitos(t, de + 3, 2, m) || !digitos(t, de + 6, 2, s) || !digitos(t, de + 9, 3, ms) ||
        !QTime::isValid(h, m, s, ms))
        return std::nullopt;
    return QTime(h, m, s, ms);
}

// Takes the date and time as written, without a zone. 2000-01-01 00:00:01.500 is Julian day
// 2451545, so n is 2451545 * 86400000 + 1500 = 211813488001500.
ValorDiario momento(const QDate& d, const QTime& t) {
    ValorDiario v;
    v.tipo = ValorDiario::Tipo::Momento;
    v.n = d.toJulianDay() * kMsDia + t.msecsSinceStartOfDay();
    return v;
}

} // namespace

// --- values ------------------------------------------------------------------------------------

QVariant ValorDiario::variante() const {
    switch (tipo) {
    case Tipo::Nulo: return QVariant();
    case Tipo::Inteiro: return static_cast<qlonglong>(n);
    case Tipo::Real: return real;
    case Tipo::Texto: return QString::fromUtf8(bytes);
    case Tipo::Logico: return n != 0;
    case Tipo::Data: return QDate::fromJulianDay(n);
    case Tipo::Hora: return QTime::fromMSecsSinceStartOfDay(static_cast<int>(n));
    case Tipo::Momento:
        // The date and time as they are written, with no time zone to look up.
        return QDateTime(QDate::fromJulianDay(n / kMsDia), QTime::fromMSecsSinceStartOfDay(static_cast<int>(n % kMsDia)),
                         Qt::UTC);
    case Tipo::Bytes: return bytes;
    }
    return QVariant();
}

// The inverse of deJson. Types that JSON lacks become an object of one member whose name tells the
// type, so that the date {"date": "2024-03-05"} stays apart from a text with the same characters.
QJsonValue ValorDiario::json() const {
    switch (tipo) {
    case Tipo::Nulo: return QJsonValue::Null;
    case Tipo::Inteiro: return static_cast<double>(n);
    case Tipo::Real: return real;
    case Tipo::Texto: return QString::fromUtf8(bytes);
    case Tipo::Logico: return n != 0;
    case Tipo::Data: return QJsonObject{{"date", QDate::fromJulianDay(n).toString(kFormatoData)}};
    case Tipo::Hora:
        return QJsonObject{{"time", QTime::fromMSecsSinceStartOfDay(static_cast<int>(n)).toString(kFormatoHora)}};
    case Tipo::Momento: return QJsonObject{{"ts", variante().toDateTime().toString(kFormatoMomento)}};
    case Tipo::Bytes: return QJsonObject{{"b64", QString::fromLatin1(bytes.toBase64())}};
    }
    return QJsonValue::Null;
}

// Throws std::invalid_argument for anything that json() would not write as a column's value. The
// message does not say where the value was; entradaDe catches it and adds the line, table and
// column.
ValorDiario ValorDiario::deJson(const QJsonValue& j) {
    ValorDiario v;
    switch (j.type()) {
    case QJsonValue::Null: return v;
    case QJsonValue::Bool:
        v.tipo = Tipo::Logico;
        v.n = j.toBool();
        return v;
    case QJsonValue::Double: return numero(j.toDouble());
    case QJsonValue::String:
        v.tipo = Tipo::Texto;
        v.bytes = j.toString().toUtf8();
        return v;
    case QJsonValue::Array: throw std::invalid_argument("uma lista não é o valor de uma coluna");
    case QJsonValue::Undefined: throw std::invalid_argument("não há valor");
    case QJsonValue::Object: break;
    }
    const QJsonObject o = j.toObject();
    // The size is tested first, since an empty object has no first member to look at.
    if (o.size() != 1 || !o.begin().value().isString())
        throw std::invalid_argument("um objeto não é o valor de uma coluna");
    const QString marca = o.begin().key(), texto = o.begin().value().toString();
    auto erro = [&](const char* oQue) {
        return std::invalid_argument("\"" + texto.left(40).toStdString() + "\" não é " + oQue);
    };
    if (marca == "ts") {
        // 10 characters of date, a blank and 12 of time make 23, with the time starting at 11. The
        // time is tried only when the date was good, so testing t alone covers both.
        const std::optional<QDate> d = texto.size() == 23 && texto[10] == ' ' ? data(texto, 0) : std::nullopt;
        const std::optional<QTime> t = d ? hora(texto, 11) : std::nullopt;
        if (!t) throw erro("uma data e hora");
        return momento(*d, *t);
    }
    if (marca == "date") {
        const std::optional<QDate> d = texto.size() == 10 ? data(texto, 0) : std::nullopt;
        if (!d) throw erro("uma data");
        v.tipo = Tipo::Data;
        v.n = d->toJulianDay();
        return v;
    }
    if (marca == "time") {
        // hora itself demands the exact length, so no size test is needed here as there is for a
        // date.
        const std::optional<QTime> t = hora(texto, 0);
        if (!t) throw erro("uma hora");
        v.tipo = Tipo::Hora;
        v.n = t->msecsSinceStartOfDay();
        return v;
    }
    if (marca == "b64") {
        // With this option a character outside the alphabet makes the decoding fail; by default Qt
        // would skip it and return other bytes.
        auto r = QByteArray::fromBase64Encoding(texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) throw erro("um conteúdo em base 64");
        v.tipo = Tipo::Bytes;
        v.bytes = std::move(r.decoded);
        return v;
    }
    throw std::invalid_argument("um objeto não é o valor de uma coluna");
}

ValorDiario ValorDiario::deBanco(const QVariant& x) {
    ValorDiario v;
    // A null of any database type gives the same default value that deJson returns for a JSON
    // null.
    if (!x.isValid() || x.isNull()) return v;
    switch (x.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime t = x.toDateTime();
        // The date and time are taken as the QDateTime shows them, with no conversion between
        // zones, to match what momento makes of a "ts" text.
        return momento(t.date(), t.time());
    }
    case QMetaType::QDate:
        v.tipo = Tipo::Data;
        v.n = x.toDate().toJulianDay();
        return v;
    case QMetaType::QTime:
        v.tipo = Tipo::Hora;
        v.n = x.toTime().msecsSinceStartOfDay();
        return v;
    case QMetaType::QByteArray:
        v.tipo = Tipo::Bytes;
        v.bytes = x.toByteArray();
        return v;
    case QMetaType::QString:
        v.tipo = Tipo::Texto;
        v.bytes = x.toString().toUtf8();
        return v;
    case QMetaType::Bool:
        v.tipo = Tipo::Logico;
        v.n = x.toBool();
        return v;
    // The remaining types are read as numbers through a double, as a JSON number is, so a whole
    // value from 9e15 up becomes Real here as well.
    default: return numero(x.toDouble());
    }
}

QJsonObject RowDiario::chaveJson() const {
    // The conversion to double is exact for a row read from a journal: entradaDe accepts only keys
    // that numero classed as Inteiro, below 9e15 in magnitude.
    return {{kTabelas[tabela].chave, static_cast<double>(chave)}};
}

// --- the compact form ---------------------------------------------------------------------------

namespace {

// Bytes kept in blocks that never move: a piece is found again by its block and offset.
class Arena {
public:
    std::uint64_t guarda(const std::string& s) {
        // A piece is kept whole in one block: when it does not fit, the rest of the current block
        // is left unused, and a piece larger than kBloco gets a block of its own size. The test
        // for no blocks covers an empty first piece, which would otherwise find no block to refer
        // to.
        if (blocos_.empty() || livre_ < s.size()) {
            const size_t tamanho = std::max(kBloco, s.size());
            blocos_.push_back(std::make_unique<char[]>(tamanho));
            livre_ = tamanho;
            usado_ = 0;
        }
        // The block's index goes in the high 32 bits and the offset in the low 32: offset 100 of
        // block 2 is 2 * 4294967296 + 100 = 8589934692.
        const std::uint64_t ref = (static_cast<std::uint64_t>(blocos_.size() - 1) << 32) | usado_;
        std::memcpy(blocos_.back().get() + usado_, s.data(), s.size());
        usado_ += s.size();
        livre_ -= s.size();
        return ref;
    }
    // The pointer stays good while the arena lives: when blocos_ grows, it moves the owning
    // pointers and not the bytes.
    const char* em(std::uint64_t ref) const { return blocos_[ref >> 32].get() + (ref & 0xFFFFFFFFu); }

private:
    static constexpr size_t kBloco = 1 << 22;
    std::vector<std::unique_ptr<char[]>> blocos_;
    size_t livre_ = 0, usado_ = 0;
};

// Appends the value's bytes as they lie in memory, without padding. The form is for this process
// only, so byte order does not matter, but tira must be called with the same type.
template <class T>
void poe(std::string& s, T x) {
    s.append(reinterpret_cast<const char*>(&x), sizeof x);
}
// Copies instead of casting the pointer, because a value can start at any offset and may not be
// aligned for its type. It moves p past the value, and nothing here checks for the end of the
// data.
template <class T>
T tira(const char*& p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    p += sizeof x;
    return x;
}

} // namespace

// The rows in encoded form, so that a long journal does not hold a QJsonObject per row. Each Row
// points to its bytes in the arena, and column names are kept once and referred to by a two-byte
// index.
struct LeituraDiario::Dados {
    struct Row {
        std::uint64_t valores; // its encoded columns in the arena
        long long chave;
        // The table's place in kTabelas.
        std::uint8_t tabela;
        std::uint8_t lados; // 1: before, 2: after
    };
    Arena arena;
    std::vector<Row> rows;
    std::vector<QString> colunas; // the column names met, in order
    // The inverse of colunas: the name to its place there.
    QHash<QString, std::uint16_t> indices;
    std::string buffer; // the row being encoded

    // Gives a name its index, adding it on first sight. Indices fit in 16 bits because at most
    // 65535 names are taken; one more throws std::invalid_argument, which entradaDe reports with
    // its place.
    std::uint16_t coluna(const QString& nome) {
        auto it = indices.constFind(nome);
        if (it != indices.constEnd()) return *it;
        if (colunas.size() >= 0xFFFF) throw std::invalid_argument("colunas demais");
        colunas.push_back(nome);
        return indices[nome] = static_cast<std::uint16_t>(colunas.size() - 1);
    }
    // Writes one column: a byte of tipo, two of column index, then the value in a width set by the
    // tipo. A side with the single column of value 5 takes 2 (its count) + 1 + 2 + 8 = 13 bytes.
    // decodifica must mirror any change made here.
    void codifica(std::uint16_t c, const ValorDiario& v) {
        poe(buffer, static_cast<std::uint8_t>(v.tipo));
        poe(buffer, c);
        switch (v.tipo) {
        case ValorDiario::Tipo::Nulo: break;
        case ValorDiario::Tipo::Inteiro:
        case ValorDiario::Tipo::Momento: poe(buffer, static_cast<std::int64_t>(v.n)); break;
        case ValorDiario::Tipo::Real: poe(buffer, v.real); break;
        case ValorDiario::Tipo::Logico: poe(buffer, static_cast<std::uint8_t>(v.n)); break;
        case ValorDiario::Tipo::Data:
        // 32 bits are enough: a time goes up to 86399999 ms, and a four-digit year keeps the
        // Julian day at 5373484 or below.
        case ValorDiario::Tipo::Hora: poe(buffer, static_cast<std::int32_t>(v.n)); break;
        case ValorDiario::Tipo::Texto:
        case ValorDiario::Tipo::Bytes:
            // The length goes first, so that the content may hold zero bytes.
            poe(buffer, static_cast<std::uint32_t>(v.bytes.size()));
            buffer.append(v.bytes.constData(), static_cast<size_t>(v.bytes.size()));
            break;
        }
    }
    // Reads one side, its column count first, and leaves p just after it, which is where the other
    // side starts when the row has both.
    ValoresRow decodifica(const char*& p) const {
        ValoresRow r(tira<std::uint16_t>(p));
        for (ColunaValor& c : r) {
            ValorDiario& v = c.valor;
            v.tipo = static_cast<ValorDiario::Tipo>(tira<std::uint8_t>(p));
            c.coluna = colunas[tira<std::uint16_t>(p)];
            switch (v.tipo) {
            case ValorDiario::Tipo::Nulo: break;
            case ValorDiario::Tipo::Inteiro:
            case ValorDiario::Tipo::Momento: v.n = tira<std::int64_t>(p); break;
            case ValorDiario::Tipo::Real: v.real = tira<double>(p); break;
            case ValorDiario::Tipo::Logico: v.n = tira<std::uint8_t>(p); break;
            case ValorDiario::Tipo::Data:
            case ValorDiario::Tipo::Hora: v.n = tira<std::int32_t>(p); break;
            case ValorDiario::Tipo::Texto:
            case ValorDiario::Tipo::Bytes: {
                const auto n = tira<std::uint32_t>(p);
                // This constructor copies the bytes, so the value does not depend on the arena.
                v.bytes = QByteArray(p, static_cast<qsizetype>(n));
                p += n;
                break;
            }
            }
        }
        return r;
    }
};

// --- reading ------------------------------------------------------------------------------------

namespace {

// The lines of a file in one pass through a buffer of 1 MiB; a line that spans two reads is put
// together in `longa`, up to kMaiorLinhaDiario bytes.
class Linhas {
public:
    explicit Linhas(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(kBuffer)) {}
    // Linha is a whole line, Cortada the last bytes of a file without a newline, Longa a line over
    // the limit. Acabou is returned for a read error as well as for the end, so the caller has to
    // ask erro() afterwards.
    enum class Fim { Linha, Cortada, Longa, Acabou };
    // The next line without its newline.
    Fim proxima(std::string_view& linha) {
        // The view handed out by the previous call pointed into longa_ or buffer_, and both are
        // reused from here on: a line must be finished with before the next one is asked for.
        longa_.clear();
        for (;;) {
            if (pos_ == fim_) {
                const int n = enche();
                if (n == 0) {
                    if (longa_.empty()) return Fim::Acabou;
                    linha = longa_;
                    return Fim::Cortada;
                }
            }
            const char* inicio = buffer_.get() + pos_;
            const void* nl = std::memchr(inicio, '\n', fim_ - pos_);
            const size_t ate = nl ? static_cast<size_t>(static_cast<const char*>(nl) - inicio) : fim_ - pos_;
            // A line that lies whole in the buffer is handed out in place, without a copy.
            if (nl && longa_.empty()) {
                linha = std::string_view(inicio, ate);
                pos_ += ate + 1;
                return Fim::Linha;
            }
            // Tested before the append, so longa_ stays within the limit however long the line
            // runs.
            if (longa_.size() + ate > static_cast<size_t>(kMaiorLinhaDiario)) return Fim::Longa;
            longa_.append(inicio, ate);
            // The newline is consumed but not kept. Without one, the whole rest of the buffer was
            // taken and the next turn refills it.
            pos_ += ate + (nl ? 1 : 0);
            if (nl) {
                linha = longa_;
                return Fim::Linha;
            }
        }
    }
    // A read error's number (0: none).
    int erro() const { return erro_; }

private:
    static constexpr size_t kBuffer = 1 << 20;
    // Returns 1 when bytes came and 0 at the end or on an error. It overwrites the buffer from its
    // start, so it is called only once everything in it has been consumed. A read interrupted by a
    // signal is tried again.
    int enche() {
        pos_ = fim_ = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.get(), kBuffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) erro_ = errno;
            fim_ = n > 0 ? static_cast<size_t>(n) : 0;
            return static_cast<int>(fim_ > 0);
        }
    }
    // Not owned: the caller's Fd closes it.
    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t pos_ = 0, fim_ = 0;
    std::string longa_;
    int erro_ = 0;
};

// Accepts 1 to 63 characters, starting with a lower-case letter: "preco_1" passes, "Preco" and
// "1preco" do not. Lower case is how montaFotografia names the columns.
bool identificador(const QString& s) {
    if (s.isEmpty() || s.size() > 63) return false;
    for (const QChar c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
    return s[0] >= 'a' && s[0] <= 'z';
}

// Closes the file on leaving the scope, also when le throws out of the constructor. A negative
// number, from a failed opening, is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Reads the whole journal at once: the object exists only if each line was accepted, and otherwise
// DiarioInvalido is thrown.
LeituraDiario::LeituraDiario(const QString& caminho) : caminho_(caminho), d_(std::make_unique<Dados>()) {
    std::string motivo;
    const Fd f{openRegularFile(caminho, motivo)};
    if (f.fd < 0)
        throw DiarioInvalido("o diário " + caminho.toStdString() + " não pôde ser aberto: " + motivo +
                             ": nada foi desfeito");
    le(f.fd);
}

// Reads only as far as the first newline and checks the checksum and the type, not the version or
// the signature. Any failure gives no value instead of an exception.
std::optional<QJsonObject> LeituraDiario::cabecalhoDe(const QString& caminho) {
    std::string motivo;
    const Fd f{openRegularFile(caminho, motivo)};
    if (f.fd < 0) return std::nullopt;
    // A header is short: a first line longer than 64 KiB is not one.
    QByteArray linha;
    char buffer[4096];
    for (;;) {
        // A read may bring only part of the line, so the pieces are joined until a newline shows
        // up; a file that ends before one has no header.
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        linha.append(buffer, n);
        if (const qsizetype fim = linha.indexOf('\n'); fim >= 0) {
            linha.truncate(fim);
            break;
        }
        if (linha.size() > 65536) return std::nullopt;
    }
    if (linha.size() < 10 || linha[8] != ' ') return std::nullopt;
    const QByteArray resto = linha.mid(9);
    bool ok = false;
    // The conversion on the left of || runs first, so ok is already set when it is tested.
    if (linha.left(8).toUInt(&ok, 16) != crc32(resto.constData(), static_cast<size_t>(resto.size())) || !ok)
        return std::nullopt;
    // The signature is hexadecimal and has no brace, so the first one starts the object whether
    // the line is signed or not. Text that does not parse gives an empty object, which the type
    // test below refuses.
    const QJsonObject o = QJsonDocument::fromJson(resto.mid(resto.indexOf('{'))).object();
    if (o.value("type").toString() != "header") return std::nullopt;
    return o;
}

// These are defined here because Dados is complete only in this file, and the unique_ptr that
// holds it needs the full type to destroy it.
LeituraDiario::~LeituraDiario() = default;
LeituraDiario::LeituraDiario(LeituraDiario&&) noexcept = default;
LeituraDiario& LeituraDiario::operator=(LeituraDiario&&) noexcept = default;

// Accepts a header, then entries and marks, then at most one end line. A fault of form in the
// first line means the file is not a journal; the same fault later on means a damaged one.
void LeituraDiario::le(int fd) {
    const std::string nome = caminho_.toStdString();
    auto danificado = [&](int numero, const char* motivo) {
        return DiarioInvalido("o diário " + nome + " está danificado (linha " + std::to_string(numero) + ": " +
                              motivo + "): nada foi desfeito");
    };
    const DiarioInvalido naoEDiario(nome + " não é um diário de cálculo em lote");
    Linhas linhas(fd);
    std::string_view bruta;
    int numero = 0;
    // The entries since the last line that was not one: the marks after a commit that failed name
    // theirs.
    size_t pendentes = 0;
    // One flag for each entry of entradas_, at the same index. Marked entries are removed only
    // after the loop, so the indices hold while marks are being matched.
    std::vector<bool> naoGravadas;
    for (Linhas::Fim fim; (fim = linhas.proxima(bruta)) != Linhas::Fim::Acabou;) {
        ++numero;
        if (fim == Linhas::Fim::Longa) throw numero == 1 ? naoEDiario : danificado(numero, "longa demais");
        // A last line without its newline is refused, not skipped, and the whole journal with it.
        if (fim == Linhas::Fim::Cortada) throw numero == 1 ? naoEDiario : danificado(numero, "a linha não está inteira");
        // "CRC32 MAC JSON" (or "CRC32 JSON" before signing): the checksum of the rest of the line in
        // eight hex digits, the signature in 64, each followed by a blank, then an object.
        auto hex = [](std::string_view t, QByteArray* bytes) {
            for (const char c : t)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
            if (bytes) *bytes = QByteArray::fromHex(QByteArray::fromRawData(t.data(), static_cast<qsizetype>(t.size())));
            return true;
        };
        // Eight digits and a blank put the rest at 9; 64 more digits and a blank put the JSON at
        // 74. A brace already at 9 means there is no signature. The size is tested first to keep
        // the index within the line.
        const bool assinada = bruta.size() > 74 && bruta[9] != '{';
        const size_t inicioJson = assinada ? 74 : 9;
        QByteArray assinatura;
        // The size test must stay first, as the other tests index up to inicioJson. It also asks
        // for at least two characters of JSON, the shortest object being {}.
        const bool forma = bruta.size() > inicioJson + 1 && bruta[8] == ' ' && bruta[inicioJson] == '{' &&
                           hex(bruta.substr(0, 8), nullptr) &&
                           (!assinada || (bruta[73] == ' ' && hex(bruta.substr(9, 64), &assinatura)));
        if (!forma) throw numero == 1 ? naoEDiario : danificado(numero, "não tem a forma de uma linha do diário");
        // Two different spans: the checksum covers the signature and the JSON, while the chain
        // covers the JSON alone.
        const std::string_view resto = bruta.substr(9), json = bruta.substr(inicioJson);
        if (crc32(resto.data(), resto.size()) != QByteArray(bruta.data(), 8).toUInt(nullptr, 16))
            throw numero == 1 ? naoEDiario : danificado(numero, "a soma de verificação não confere");
        // Every line of a journal is signed, or none (a journal from before signing).
        if (numero > 1 && assinada != assinado())
            throw danificado(numero, assinada ? "uma linha assinada num diário sem assinatura" : "a linha não tem assinatura");
        // The chain takes the JSON bytes just as they are in the file, since writing the object
        // out again could change them. Only the last signature is kept: the digest it signs
        // depends on all the lines before it.
        if (assinada) {
            cadeia_ = encadeia(cadeia_, json.data(), json.size());
            assinatura_ = assinatura;
        }
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())));
        if (!doc.isObject()) throw numero == 1 ? naoEDiario : danificado(numero, "não é um objeto JSON");
        const QJsonObject o = doc.object();
        const QString tipo = o.value("type").toString();
        if (numero == 1) {
            // Version 1 is a journal from before signing, version 2 one that is signed.
            const int versao = o.value("version").toInt();
            if (tipo != "header" || versao < 1 || versao > 2) throw naoEDiario;
            // The header's own form must agree with its version, and the later lines are then held
            // to the same form by the test above.
            if ((versao == 2) != assinada) throw danificado(1, "a assinatura não é a da versão do diário");
            cabecalho_ = o;
            // Version 1 has no id of its own, so one is derived from the header's bytes: the first
            // 32 hex digits of their SHA-256, the same each time the file is read.
            id_ = versao == 2 ? o.value("id").toString()
                              : QString::fromLatin1(QCryptographicHash::hash(QByteArray(json.data(),
                                                                                        static_cast<qsizetype>(json.size())),
                                                                             QCryptographicHash::Sha256)
                                                        .toHex()
                                                        .left(32));
            // 8 to 64 characters, each a digit, a letter from a to f in either case, or a hyphen:
            // the derived id of 32 passes, and so does a UUID of 36 with its hyphens.
            const bool idBom = id_.size() >= 8 && id_.size() <= 64 &&
                               std::all_of(id_.begin(), id_.end(), [](QChar c) { return c.isDigit() || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-'; });
            if (!idBom) throw danificado(1, "o cabeçalho não tem o id do diário");
            continue;
        }
        // Once the end line was read, neither entries nor marks are taken, and such a line falls
        // through to the error at the bottom.
        if (tipo == "line" && !fim_) {
            entradaDe(o, numero);
            naoGravadas.push_back(false);
            ++pendentes;
            continue;
        }
        if (tipo == "notCommitted" && !fim_) {
            // The last entry of its line among the pending ones is left out.
            const int linha = o.value("line").toInt();
            size_t i = entradas_.size();
            for (size_t k = 0; k < pendentes; ++k) {
                const size_t j = entradas_.size() - 1 - k;
                if (!naoGravadas[j] && entradas_[j].linha == linha) {
                    i = j;
                    break;
                }
            }
            if (i == entradas_.size()) throw danificado(numero, "a marca não segue a linha que ela nomeia");
            naoGravadas[i] = true;
            continue;
        }
        pendentes = 0;
        if (tipo == "end" && !fim_) {
            fim_ = o;
            continue;
        }
        throw danificado(numero, fim_ ? "há algo depois do fim" : "não é uma linha do diário");
    }
    // Tested before the count of lines, so that a file whose first read failed is reported as
    // unreadable and not as something other than a journal.
    if (linhas.erro())
        throw DiarioInvalido("o diário " + nome + " não pôde ser lido: " + osReason(linhas.erro()) +
                             ": nada foi desfeito");
    if (numero == 0) throw naoEDiario;
    // The entries of lines whose commit failed go.
    size_t n = 0;
    // Packs the kept entries to the front in their order. The rows of dropped ones stay in
    // d_->rows, because the others point there by index. With entries of 2, 4 and 1 rows and the
    // second marked, two entries are left, linhasTabela_ goes from 7 to 3, and the last still
    // starts at row 6.
    for (size_t i = 0; i < entradas_.size(); ++i)
        if (!naoGravadas[i]) entradas_[n++] = entradas_[i];
        else linhasTabela_ -= static_cast<int>(entradas_[i].quantas);
    entradas_.resize(n);
}

// Checks one entry and encodes its rows. The first value that cannot be understood throws, which
// fails the whole reading, so no undo starts from a partly understood journal.
void LeituraDiario::entradaDe(const QJsonObject& o, int numero) {
    Entrada e;
    e.linhaArquivo = numero;
    const std::string onde = "linha " + std::to_string(numero) + " do diário";
    auto invalido = [&](const std::string& lugar, const std::string& motivo) {
        return DiarioInvalido("o diário " + caminho_.toStdString() + " tem um valor que não se pode desfazer (" + lugar +
                              "): " + motivo + ": nada foi desfeito");
    };
    const QJsonValue linha = o.value("line"), codigo = o.value("code"), rows = o.value("rows");
    // The limits are tested on the double, before the conversion to int: 2.5, 0 and 1e10 are
    // refused, and what passes fits an int.
    if (!linha.isDouble() || linha.toDouble() != std::trunc(linha.toDouble()) || linha.toDouble() < 1 ||
        linha.toDouble() > 1e9)
        throw invalido(onde, "o número da linha do lote não é um número inteiro positivo");
    e.linha = linha.toInt();
    const std::string lugar = onde + ", linha " + std::to_string(e.linha) + " do lote";
    // Zero and negative codes are accepted; only a fraction or a magnitude over 9e15 is refused,
    // so the cast below is exact.
    if (!codigo.isDouble() || codigo.toDouble() != std::trunc(codigo.toDouble()) ||
        std::fabs(codigo.toDouble()) > kMaiorInteiro)
        throw invalido(lugar, "o código não é um número inteiro");
    e.codigo = static_cast<long long>(codigo.toDouble());
    if (!rows.isArray()) throw invalido(lugar, "a lista dos registros (\"rows\") não é uma lista");
    Dados& d = *d_;
    // An entry's rows lie together in d.rows, given by a start and a count: with 40 rows already
    // there and 3 added, primeira is 40, quantas is 3 and the rows are 40 to 42.
    e.primeira = static_cast<std::uint32_t>(d.rows.size());
    for (const QJsonValue& v : rows.toArray()) {
        if (!v.isObject()) throw invalido(lugar, "um registro não é um objeto");
        const QJsonObject r = v.toObject();
        const QString tabela = r.value("table").toString();
        const int t = indiceTabela(tabela);
        if (t < 0) throw invalido(lugar, "\"" + tabela.left(63).toStdString() + "\" não é uma tabela do lote");
        const std::string naTabela = lugar + ", tabela " + tabela.toStdString();
        const std::string naColuna = lugar + ", coluna " + tabela.toStdString() + ".";
        // The key must have one member, named after the table's key column. A key that is absent
        // or not an object becomes an empty one and fails the size test.
        const QJsonObject chave = r.value("key").toObject();
        const QJsonValue k = chave.value(kTabelas[t].chave);
        if (chave.size() != 1 || !k.isDouble())
            throw invalido(naTabela, std::string("a chave não é um número em \"") + kTabelas[t].chave + "\"");
        // deJson tells whole numbers from the rest, so a key of 2.5, or one of 9e15 or more, is
        // refused here.
        const ValorDiario kv = ValorDiario::deJson(k);
        if (kv.tipo != ValorDiario::Tipo::Inteiro)
            throw invalido(naColuna + kTabelas[t].chave, "a chave não é um número inteiro");
        // An absent member is undefined, which is neither null nor an object, so a side without a
        // row has to be written as null explicitly.
        for (const char* rotulo : {"before", "after"})
            if (const QJsonValue x = r.value(rotulo); !x.isNull() && !x.isObject())
                throw invalido(naTabela, std::string("\"") + rotulo + "\" não é um objeto nem null");
        const QJsonValue antes = r.value("before"), depois = r.value("after");
        if (!antes.isObject() && !depois.isObject()) throw invalido(naTabela, "o registro não tem antes nem depois");
        d.buffer.clear();
        // An inserted row ends with 2, a deleted one with 1, an updated one with 3. A side that is
        // absent puts nothing in the buffer, so these bits are what tells row() how many sides to
        // decode.
        std::uint8_t lados = 0;
        for (const auto& [lado, bit] : {std::pair{antes, 1}, {depois, 2}}) {
            if (!lado.isObject()) continue;
            lados |= static_cast<std::uint8_t>(bit);
            const QJsonObject c = lado.toObject();
            // The count is written in two bytes, so a larger one would not survive the cast.
            if (c.size() > 0xFFFF) throw invalido(naTabela, "colunas demais");
            poe(d.buffer, static_cast<std::uint16_t>(c.size()));
            for (auto it = c.begin(); it != c.end(); ++it) {
                if (!identificador(it.key()))
                    throw invalido(naTabela, "\"" + it.key().left(63).toStdString() + "\" não é o nome de uma coluna");
                // Both a bad value and one column name too many arrive as std::invalid_argument
                // without a place; the line, table and column are added here.
                try {
                    d.codifica(d.coluna(it.key()), ValorDiario::deJson(it.value()));
                } catch (const std::invalid_argument& x) {
                    throw invalido(naColuna + it.key().toStdString(), x.what());
                }
            }
        }
        // guarda copies the buffer into the arena, so the same buffer serves the next row.
        d.rows.push_back({d.arena.guarda(d.buffer), kv.n, static_cast<std::uint8_t>(t), lados});
    }
    e.quantas = static_cast<std::uint32_t>(d.rows.size()) - e.primeira;
    linhasTabela_ += static_cast<int>(e.quantas);
    entradas_.push_back(e);
}

// False for a journal without signatures, for a key this database does not keep, and for a digest
// that does not match. A journal with no end line can still pass, since a signature covers the
// lines up to its own. The database's id is not compared here; IdentidadeBanco::tem answers that.
bool LeituraDiario::autentico(const IdentidadeBanco& banco) const {
    if (!assinado()) return false;
    const ChaveDiario* c = banco.chave(cabecalho_.value("keyId").toString());
    // The chain's digest after the last line is signed with the key: every line up to it is the run's.
    return c && assina(c->segredo, cadeia_) == assinatura_;
}

// Decodes one row anew at each call. k counts over the rows of all the entries, from an entry's
// primeira on, and one past the end throws std::out_of_range.
RowDiario LeituraDiario::row(std::uint32_t k) const {
    const Dados::Row& x = d_->rows.at(k);
    RowDiario r;
    r.tabela = x.tabela;
    r.nomeTabela = kTabelas[x.tabela].nome;
    r.chave = x.chave;
    const char* p = d_->arena.em(x.valores);
    // The order matters: entradaDe encoded the before side first, and decoding it is what brings p
    // to the after side.
    if (x.lados & 1) r.antes = d_->decodifica(p);
    if (x.lados & 2) r.depois = d_->decodifica(p);
    return r;
}

// Gives the table's place in kTabelas and the key without decoding any column, for callers that
// only need to know which row it is.
std::pair<int, long long> LeituraDiario::chaveDaRow(std::uint32_t k) const {
    const Dados::Row& x = d_->rows.at(k);
    return {x.tabela, x.chave};
}

// Fields absent from the header come out as empty text. The rows counted are those left after le
// dropped the entries marked as not committed.
std::string LeituraDiario::resumo() const {
    const QJsonObject& c = cabecalho_;
    std::string t = (c.contains("action") ? "Ação: " + c.value("action").toString().toStdString() + " " +
                                                c.value("table").toString().toStdString() + "\n"
                                          : std::string()) +
                    "Loja: " + c.value("store").toString().toStdString() +
                    "\nBanco de dados: " + c.value("database").toString().toStdString() +
                    "\nUsuário: " + c.value("user").toString().toStdString() +
                    "\nInício: " + c.value("start").toString().toStdString() +
                    "\nFim: " + (fim_ ? fim_->value("end").toString().toStdString() : "(o lote não terminou)") +
                    "\nLista: " + c.value("list").toString().toStdString() +
                    "\nLinhas gravadas: " + std::to_string(linhas()) + " (" + std::to_string(linhasTabela_) +
                    " registros)";
    // Only an end line can carry the error, so a run that was cut short shows just that it did not
    // finish.
    if (fim_ && fim_->contains("error")) t += "\nO lote parou: " + fim_->value("error").toString().toStdString();
    return t;
}

} // namespace tarvelo
