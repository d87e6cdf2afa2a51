// Statements and transactions of our own on the driver's attachment, through the Firebird
// client: Qt's driver starts every transaction with the default parameters (wait for ever) and
// prepares every statement anew, so transactions that bound their lock waits, statements that
// join an open transaction, and statements prepared once for many runs are made here.
#include "data/Database.h"
#include "data/Native.h"

#include <QDateTime>
#include <QSqlDriver>

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace tarvelo {

// The client sets tr to 0 when a commit or rollback succeeds, so a tr that is not 0 after a failed
// commit still has to be rolled back.
struct Connection::NativeTx {
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    QString qtName; // the attachment it runs on
};

std::string native::positional(const QString& sql, std::vector<QString>& names,
                               const std::function<std::string(size_t)>& placeholder) {
    std::string out;
    const QByteArray utf8 = sql.toUtf8();
    const char* s = utf8.constData();
    const size_t n = static_cast<size_t>(utf8.size());
    auto identStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto ident = [&](char c) { return identStart(c) || (c >= '0' && c <= '9') || c == '$'; };
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < n && !(s[j] == c && (j + 1 >= n || s[j + 1] != c))) j += s[j] == c ? 2 : 1;
            out.append(s + i, std::min(j + 1, n) - i);
            i = j;
        } else if (c == ':' && i + 1 < n && identStart(s[i + 1])) {
            size_t j = i + 1;
            while (j < n && ident(s[j])) ++j;
            if (placeholder) out += placeholder(names.size());
            else out.push_back('?');
            names.push_back(QString::fromUtf8(s + i, static_cast<qsizetype>(j - i)));
            i = j - 1;
        } else {
            out.push_back(c);
        }
    }
    return out;
}


namespace {

std::string statusText(const ISC_STATUS* status) {
    std::string msg;
    char buf[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.empty()) msg += " - ";
        msg += buf;
    }
    return msg.empty() ? std::string("erro do Firebird") : firebirdEmPortugues(msg);
}

// Turns a failed status into an exception. A lost connection is dropped before the throw, so the
// caller's handler already finds it gone.
[[noreturn]] void fail(Connection& c, const ISC_STATUS* status) {
    DatabaseError err(statusText(status), QString::number(isc_sqlcode(status)));
    if (err.connectionLost()) c.dropLost();
    throw err;
}

// A status that holds only warnings has 0 as its second element and counts as success.
bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// An exact match goes before one that differs in case. A name without a value gives nullptr, which
// setInput binds as NULL.
const QVariant* lookup(const Params& params, const QString& name) {
    for (const auto& [k, v] : params)
        if (k == name) return &v;
    for (const auto& [k, v] : params)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

// A std::tm counts years from 1900 and months from 0: 5 March 2024 becomes 124, 2, 5. An invalid
// date or time leaves its fields at zero.
std::tm brokenDown(const QDate& d, const QTime& t) {
    std::tm tm{};
    if (d.isValid()) {
        tm.tm_year = d.year() - 1900;
        tm.tm_mon = d.month() - 1;
        tm.tm_mday = d.day();
    }
    if (t.isValid()) {
        tm.tm_hour = t.hour();
        tm.tm_min = t.minute();
        tm.tm_sec = t.second();
    }
    return tm;
}

// Owns a zeroed descriptor with room for n variables, and for one at least. sqln is that room; the
// client writes the number it really needs into sqld.
struct Sqlda {
    explicit Sqlda(int n) : mem(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n < 1 ? 1 : n)))) {
        mem->version = SQLDA_VERSION1;
        mem->sqln = static_cast<ISC_SHORT>(n < 1 ? 1 : n);
    }
    ~Sqlda() { std::free(mem); }
    XSQLDA* mem;
};

// NULL as Qt's driver binds it: no value, or a null text, or an invalid date or time.
bool isNullValue(const QVariant* v) {
    if (!v || !v->isValid() || v->isNull()) return true;
    switch (v->metaType().id()) {
    case QMetaType::QString: return v->toString().isNull();
    case QMetaType::QByteArray: return v->toByteArray().isNull();
    case QMetaType::QDateTime: return !v->toDateTime().isValid();
    case QMetaType::QDate: return !v->toDate().isValid();
    case QMetaType::QTime: return !v->toTime().isValid();
    default: return false;
    }
}

// The most bytes one parameter's value can take: the client keeps its length in 16 bits.
constexpr qsizetype kMaxParameterBytes = 32767;

// The most bytes a character takes in a Firebird character set, by its id (1 for the others).
int bytesPerCharacter(int charset) {
    switch (charset) {
    case 3: return 3;  // UNICODE_FSS
    case 4:            // UTF8
    case 69: return 4; // GB18030
    case 5:            // SJIS_0208
    case 6:            // EUCJ_0208
    case 44:           // KSC_5601
    case 56:           // BIG_5
    case 57:           // GB_2312
    case 67:           // GBK
    case 68: return 2; // CP943C
    default: return 1;
    }
}

qsizetype utf8Characters(const QByteArray& b) {
    qsizetype n = 0;
    for (const char c : b) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A text that does not fit its parameter: what it has and what the parameter holds.
struct TextTooLong {
    qsizetype bytes = 0, characters = 0;
    int limit = 0;             // characters the column holds, or bytes the client takes
    bool column = false;       // the limit is the column's
};

// Puts one bound value into its input variable; `buf` keeps the bytes alive. A text that the
// column or the client cannot take whole throws TextTooLong before anything is bound.
void setInput(XSQLVAR& var, const QVariant* value, std::vector<char>& buf, short& ind) {
    const int described = var.sqltype & ~1;
    var.sqlind = &ind;
    ind = 0;
    auto store = [&](const void* data, size_t len, int type) {
        buf.assign(static_cast<const char*>(data), static_cast<const char*>(data) + len);
        if (buf.empty()) buf.push_back(0);
        var.sqldata = buf.data();
        var.sqllen = static_cast<ISC_SHORT>(len);
        var.sqltype = static_cast<ISC_SHORT>(type | 1);
        var.sqlscale = 0;
    };
    if (isNullValue(value)) {
        buf.assign(static_cast<size_t>(var.sqllen) + 8, 0);
        var.sqldata = buf.data();
        var.sqltype = static_cast<ISC_SHORT>(described | 1);
        ind = -1;
        return;
    }
    switch (value->metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value->toDouble();
        store(&d, sizeof d, SQL_DOUBLE);
        var.sqlsubtype = 0;
        return;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const ISC_INT64 i = value->toLongLong();
        // An INTEGER parameter gets an INTEGER, so that an index on the column serves it.
        if (described == SQL_LONG && var.sqlscale == 0 && i >= INT32_MIN && i <= INT32_MAX) {
            const ISC_LONG l = static_cast<ISC_LONG>(i);
            store(&l, sizeof l, SQL_LONG);
        } else {
            store(&i, sizeof i, SQL_INT64);
        }
        var.sqlsubtype = 0;
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value->toDateTime();
        std::tm tm = brokenDown(dt.date(), dt.time());
        ISC_TIMESTAMP ts;
        isc_encode_timestamp(&tm, &ts);
        ts.timestamp_time += static_cast<ISC_TIME>(dt.time().msec() * 10);
        store(&ts, sizeof ts, SQL_TIMESTAMP);
        return;
    }
    case QMetaType::QDate: {
        std::tm tm = brokenDown(value->toDate(), QTime(0, 0));
        ISC_DATE d;
        isc_encode_sql_date(&tm, &d);
        store(&d, sizeof d, SQL_TYPE_DATE);
        return;
    }
    case QMetaType::QTime: {
        const QTime t = value->toTime();
        std::tm tm = brokenDown(QDate(), t);
        ISC_TIME it;
        isc_encode_sql_time(&tm, &it);
        it += static_cast<ISC_TIME>(t.msec() * 10);
        store(&it, sizeof it, SQL_TYPE_TIME);
        return;
    }
    default: {
        const QByteArray text = value->metaType().id() == QMetaType::QByteArray ? value->toByteArray()
                                                                                : value->toString().toUtf8();
        // A text parameter keeps the character set it was described with.
        const bool column = described == SQL_TEXT || described == SQL_VARYING;
        if (!column) var.sqlsubtype = 0;
        // Never cut or wrapped: a text is refused unless the column holds all its characters and
        // the client its bytes.
        const int perCharacter = column ? bytesPerCharacter(var.sqlsubtype & 0xFF) : 1;
        const int characters = column ? var.sqllen / perCharacter : 0;
        if (column && text.size() > characters) {
            const qsizetype n = perCharacter > 1 ? utf8Characters(text) : text.size();
            if (n > characters) throw TextTooLong{text.size(), n, characters, true};
        }
        if (text.size() > kMaxParameterBytes) throw TextTooLong{text.size(), utf8Characters(text), kMaxParameterBytes, false};
        store(text.constData(), static_cast<size_t>(text.size()), SQL_TEXT);
        return;
    }
    }
}

// The error of a text that does not fit what it fills (`target`).
DatabaseError textTooLong(const TextTooLong& e, const std::string& target) {
    return DatabaseError("O texto para " + target + " tem " +
                             (e.column ? std::to_string(e.characters) + " caracteres, mais do que os " +
                                             std::to_string(e.limit) + " que a coluna guarda"
                                       : std::to_string(e.bytes) + " bytes, mais do que os " + std::to_string(e.limit) +
                                             " que o cliente do Firebird leva num parâmetro"),
                         "-802");
}

// What the statement's placeholder number `n` (0-based) fills, for a message: "a coluna
// tabela.coluna" (the column it is set to, inserted into or compared with), or "o parâmetro
// nome" when the text does not say.
std::string placeholderTarget(const QString& sql, size_t n) {
    struct Token {
        enum Kind { Word, Param, Other } kind;
        std::string text;
    };
    std::vector<Token> t;
    const std::string s = sql.toStdString();
    auto word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? s.size() : e + 2;
        } else if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < s.size() && !(s[j] == c && (j + 1 >= s.size() || s[j + 1] != c))) j += s[j] == c ? 2 : 1;
            t.push_back({c == '"' ? Token::Word : Token::Other, s.substr(i + 1, j - i - 1)});
            i = j + 1;
        } else if (c == ':' && i + 1 < s.size() && (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_')) {
            size_t j = i + 1;
            while (j < s.size() && word(s[j]) && s[j] != '.') ++j;
            t.push_back({Token::Param, s.substr(i + 1, j - i - 1)});
            i = j;
        } else if (word(c)) {
            size_t j = i;
            while (j < s.size() && word(s[j])) ++j;
            t.push_back({Token::Word, s.substr(i, j - i)});
            i = j;
        } else {
            t.push_back({Token::Other, std::string(1, c)});
            ++i;
        }
    }
    auto is = [&](size_t k, const char* w) { return k < t.size() && QString::fromStdString(t[k].text).compare(w, Qt::CaseInsensitive) == 0; };
    auto bare = [](const std::string& w) { return w.substr(w.rfind('.') == std::string::npos ? 0 : w.rfind('.') + 1); };
    size_t at = 0, seen = 0;
    for (; at < t.size(); ++at)
        if (t[at].kind == Token::Param && seen++ == n) break;
    if (at >= t.size()) return "o parâmetro " + std::to_string(n + 1);
    // The table a plain update writes.
    std::string table;
    if (is(0, "update") && !is(1, "or") && t.size() > 1) table = t[1].text;
    auto named = [&](const std::string& column) {
        return "a coluna " + (table.empty() ? std::string() : table + ".") + bare(column);
    };
    // "coluna = :valor"
    if (at >= 2 && t[at - 1].text == "=" && t[at - 2].kind == Token::Word) return named(t[at - 2].text);
    // "into tabela (a, b) values (:a, :b)": the column at the same place of the column list.
    int depth = 0;
    size_t place = 0;
    for (size_t k = at; k-- > 0;) {
        if (t[k].text == ")") ++depth;
        else if (t[k].text == "(" && depth-- == 0) {
            if (k == 0 || !is(k - 1, "values") || k < 2 || t[k - 2].text != ")") break;
            size_t open = k - 2;
            for (int d = 0; open-- > 0;) {
                if (t[open].text == ")") ++d;
                else if (t[open].text == "(" && d-- == 0) break;
            }
            if (open >= t.size()) break;
            std::vector<std::string> columns;
            for (size_t c = open + 1; c < k - 2; ++c)
                if (t[c].kind == Token::Word) columns.push_back(t[c].text);
            if (open > 0 && t[open - 1].kind == Token::Word) table = t[open - 1].text;
            if (place < columns.size()) return named(columns[place]);
            break;
        } else if (t[k].text == "," && depth == 0) ++place;
    }
    return "o parâmetro " + t[at].text;
}

// Adds up the rows inserted, updated and deleted by the last run: 2 updated and 3 inserted give 5.
// Returns -1 when the client gives no answer.
int affectedRows(isc_stmt_handle* stmt) {
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_sql_records};
    char buf[64];
    if (isc_dsql_sql_info(status, stmt, sizeof items, items, sizeof buf, buf) || buf[0] != isc_info_sql_records)
        return -1;
    int total = 0;
    // The answer starts with one item byte and a two-byte length. Behind them come groups of an
    // item byte, a two-byte length and a count, up to isc_info_end; groups for other counts are
    // stepped over by their length.
    const char* p = buf + 3;
    while (p < buf + sizeof buf && *p != isc_info_end) {
        const char item = *p++;
        const short len = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        const int count = static_cast<int>(isc_vax_integer(p, len));
        p += len;
        if (item == isc_info_req_update_count || item == isc_info_req_delete_count || item == isc_info_req_insert_count)
            total += count;
    }
    return total;
}

// The QIBASE driver hands out its attachment handle (a plain isc_db_handle value).
isc_db_handle attachmentHandle(const Connection& c) {
    const QVariant h = c.database().driver()->handle();
    // constData() is cast without a further check below, so a variant of another type must be
    // refused here. The type is accepted by its meta type or by its name.
    const bool handle = h.isValid() && (h.metaType() == QMetaType::fromType<isc_db_handle>() ||
                                        std::strcmp(h.typeName(), "isc_db_handle") == 0);
    if (!handle) throw DatabaseError("a conexão não oferece o acesso ao Firebird que a transação precisa");
    return *static_cast<const isc_db_handle*>(h.constData());
}

// The transaction parameters: read committed, waiting `seconds` at most for a locked row. A
// read-only one is a snapshot: it waits for nothing, commits without writing to the database,
// and reads many rows faster than read committed does.
std::vector<char> tpb(int seconds, bool readOnly = false) {
    if (readOnly) return {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency};
    // A negative wait: none at all.
    if (seconds < 0) return {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    const unsigned t = seconds > 0 ? static_cast<unsigned>(seconds) : 1u;
    return {isc_tpb_version3,
            isc_tpb_write,
            isc_tpb_read_committed,
            isc_tpb_rec_version,
            isc_tpb_wait,
            isc_tpb_lock_timeout,
            4,
            static_cast<char>(t & 0xFF),
            static_cast<char>((t >> 8) & 0xFF),
            static_cast<char>((t >> 16) & 0xFF),
            static_cast<char>((t >> 24) & 0xFF)};
}

// Starts a transaction on the connection's attachment; a kept attachment that died with its
// server is reopened once first (nothing was done yet).
void start(Connection& c, Connection::NativeTx& tx, int seconds, bool readOnly = false) {
    const std::vector<char> p = tpb(seconds, readOnly);
    ISC_STATUS_ARRAY status;
    tx.db = attachmentHandle(c);
    tx.tr = 0;
    tx.qtName = c.database().connectionName();
    isc_start_transaction(status, &tx.tr, 1, &tx.db, static_cast<unsigned short>(p.size()), p.data());
    if (!failed(status)) return;
    const DatabaseError err(statusText(status), QString::number(isc_sqlcode(status)));
    // Only a lost connection is worth a second try; any other error goes to the caller as it is.
    if (!err.connectionLost()) throw err;
    c.dropLost();
    c.connect();
    // The new connection has another handle, and its name may differ too, so both are read again
    // before the second start.
    tx.db = attachmentHandle(c);
    tx.tr = 0;
    tx.qtName = c.database().connectionName();
    isc_start_transaction(status, &tx.tr, 1, &tx.db, static_cast<unsigned short>(p.size()), p.data());
    if (failed(status)) fail(c, status);
}

// A value read as Qt's driver hands it over (low-precision doubles for scaled numbers).
QVariant nullOf(const XSQLVAR& v) {
    // The variant is null but keeps a type. Scaled integers are null doubles here because valueOf
    // turns them into doubles.
    const bool scaled = v.sqlscale < 0;
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return QVariant(QMetaType::fromType<QString>());
    case SQL_LONG:
    case SQL_SHORT: return QVariant(scaled ? QMetaType::fromType<double>() : QMetaType::fromType<int>());
    case SQL_INT64: return QVariant(scaled ? QMetaType::fromType<double>() : QMetaType::fromType<qlonglong>());
    case SQL_FLOAT:
    case SQL_DOUBLE: return QVariant(QMetaType::fromType<double>());
    case SQL_TIMESTAMP: return QVariant(QMetaType::fromType<QDateTime>());
    case SQL_TYPE_TIME: return QVariant(QMetaType::fromType<QTime>());
    case SQL_TYPE_DATE: return QVariant(QMetaType::fromType<QDate>());
    case SQL_BLOB: return QVariant(QMetaType::fromType<QByteArray>());
    case SQL_BOOLEAN: return QVariant(QMetaType::fromType<bool>());
    default: return QVariant();
    }
}

// Reads a whole blob by its id, inside the transaction that fetched the row.
QByteArray readBlob(Connection& c, Connection::NativeTx& tx, ISC_QUAD* id) {
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    isc_open_blob2(status, &tx.db, &tx.tr, &blob, id, 0, nullptr);
    if (failed(status)) fail(c, status);
    QByteArray out;
    char buf[16384];
    while (true) {
        unsigned short got = 0;
        const ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof buf, buf);
        // isc_segment means that the buffer was filled before the segment ended: the bytes are
        // good, and the next call brings the rest.
        if (r != 0 && r != isc_segment) break;
        out.append(buf, got);
    }
    // isc_segstr_eof is the normal end of a blob and no failure.
    const bool error = failed(status) && status[1] != isc_segstr_eof;
    // Closing writes to a status of its own, so that the error of the read is still there for
    // fail.
    ISC_STATUS_ARRAY st;
    isc_close_blob(st, &blob);
    if (error) fail(c, status);
    return out;
}

// A whole number of the client's width: a double when the column is scaled (NUMERIC), else the
// integer type the driver hands over.
template <class Stored, class Given>
QVariant whole(const char* buf, int sqlscale, double scale) {
    Stored i = 0;
    std::memcpy(&i, buf, sizeof i);
    return sqlscale < 0 ? QVariant(double(i) * scale) : QVariant(static_cast<Given>(i));
}

QVariant valueOf(Connection& c, Connection::NativeTx& tx, const XSQLVAR& v) {
    // The indicator has a meaning only when the nullable bit is set.
    if ((v.sqltype & 1) && *v.sqlind < 0) return nullOf(v);
    const char* buf = v.sqldata;
    // A scale of -2 gives 0.01, so a stored 12345 is read as 123.45.
    const double scale = v.sqlscale < 0 ? std::pow(10.0, v.sqlscale) : 1;
    // Day 0 of Firebird's dates; a stored 1 is 18 November 1858.
    static const QDate kBase(1858, 11, 17);
    switch (v.sqltype & ~1) {
    case SQL_VARYING: {
        // A VARYING buffer starts with the text's length in bytes, as a short.
        short len = 0;
        std::memcpy(&len, buf, sizeof len);
        return QString::fromUtf8(buf + sizeof(short), len);
    }
    // A CHAR comes at its full described length, with the blanks that pad it.
    case SQL_TEXT: return QString::fromUtf8(buf, v.sqllen);
    case SQL_INT64: return whole<qint64, qlonglong>(buf, v.sqlscale, scale);
    case SQL_LONG: return whole<qint32, int>(buf, v.sqlscale, scale);
    case SQL_SHORT: return whole<short, int>(buf, v.sqlscale, scale);
    case SQL_FLOAT: {
        float f = 0;
        std::memcpy(&f, buf, sizeof f);
        return QVariant(double(f));
    }
    case SQL_DOUBLE: {
        double d = 0;
        std::memcpy(&d, buf, sizeof d);
        return QVariant(d);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, buf, sizeof ts);
        // Ten-thousandths of a second are cut to milliseconds, the inverse of what setInput does.
        return QDateTime(kBase.addDays(ts.timestamp_date),
                         QTime(0, 0).addMSecs(static_cast<int>(ts.timestamp_time / 10)));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, buf, sizeof t);
        return QTime(0, 0).addMSecs(static_cast<int>(t / 10));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, buf, sizeof d);
        return kBase.addDays(d);
    }
    case SQL_BOOLEAN: return QVariant(*reinterpret_cast<const unsigned char*>(buf) != 0);
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, buf, sizeof id);
        // The row holds just the blob's id; the contents take further calls, which is why c and tx
        // are passed in.
        const QByteArray b = readBlob(c, tx, &id);
        // Subtype 1 is text; other blobs stay bytes.
        if (v.sqlsubtype == 1) return QString::fromUtf8(b);
        return b;
    }
    default: return QVariant();
    }
}

} // namespace

// A statement prepared on one attachment, with its variables described.
struct Connection::Prepared {
    // qtName, sql and bound together are the key under which runIn finds a kept statement.
    QString qtName;
    QString sql;
    bool bound = false; // its ":name" placeholders are parameters
    isc_stmt_handle stmt = 0;
    std::vector<QString> names;
    std::unique_ptr<Sqlda> in, out;
    std::vector<XSQLVAR> described; // the input variables as described, before values change them
    int type = 0;
    // The variables in `out` point into these two vectors, so they must keep their size once
    // prepare has set the pointers.
    std::vector<std::vector<char>> outBufs;
    std::vector<short> outInds;
    // Drops the statement at the client but does not delete the object. A second call finds stmt
    // at 0 and does nothing.
    void free() noexcept {
        ISC_STATUS_ARRAY st;
        if (stmt) isc_dsql_free_statement(st, &stmt, DSQL_drop);
        stmt = 0;
    }
};

// Releases the statements of one attachment, or all of them when qtName is empty.
void Connection::releasePrepared(const QString& qtName) noexcept {
    for (auto it = prepared_.begin(); it != prepared_.end();) {
        if (!qtName.isEmpty() && (*it)->qtName != qtName) {
            ++it;
            continue;
        }
        (*it)->free();
        delete *it;
        it = prepared_.erase(it);
    }
}

namespace {

// Gives one of the isc_info_sql_stmt_ values, or 0 when the client does not answer; runIn treats 0
// as a statement that is no procedure.
int statementType(isc_stmt_handle* stmt) {
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_sql_stmt_type};
    char buf[16];
    if (isc_dsql_sql_info(status, stmt, sizeof items, items, sizeof buf, buf) || buf[0] != isc_info_sql_stmt_type)
        return 0;
    const short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
    return static_cast<int>(isc_vax_integer(buf + 3, len));
}

void prepare(Connection& c, Connection::NativeTx& tx, Connection::Prepared& p, bool bound) {
    // Without values the text goes as it is: ":name" in a block of procedural SQL is a variable.
    const std::string text = bound ? native::positional(p.sql, p.names) : p.sql.toStdString();
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, &tx.db, &p.stmt);
    if (failed(status)) fail(c, status);
    p.out = std::make_unique<Sqlda>(20);
    isc_dsql_prepare(status, &tx.tr, &p.stmt, 0, text.c_str(), SQL_DIALECT_V6, p.out->mem);
    if (failed(status)) fail(c, status);
    if (p.out->mem->sqld > p.out->mem->sqln) {
        p.out = std::make_unique<Sqlda>(p.out->mem->sqld);
        isc_dsql_describe(status, &p.stmt, SQL_DIALECT_V6, p.out->mem);
        if (failed(status)) fail(c, status);
    }
    XSQLDA* o = p.out->mem;
    p.outBufs.resize(o->sqld);
    p.outInds.resize(o->sqld);
    for (int i = 0; i < o->sqld; ++i) {
        XSQLVAR& v = o->sqlvar[i];
        const int t = v.sqltype & ~1;
        p.outBufs[i].assign(static_cast<size_t>(v.sqllen) + (t == SQL_VARYING ? sizeof(short) : 0) + 8, 0);
        v.sqldata = p.outBufs[i].data();
        v.sqlind = &p.outInds[i];
    }
    p.in = std::make_unique<Sqlda>(static_cast<int>(p.names.size()));
    isc_dsql_describe_bind(status, &p.stmt, 1, p.in->mem);
    if (failed(status)) fail(c, status);
    if (p.in->mem->sqld != static_cast<int>(p.names.size()))
        throw DatabaseError("os parâmetros da instrução não correspondem aos informados");
    p.described.assign(p.in->mem->sqlvar, p.in->mem->sqlvar + p.in->mem->sqld);
    p.type = statementType(&p.stmt);
}

} // namespace

Rows QueryPair::runIn(Connection::NativeTx& tx, const QString& sql, const Params& params, bool select, int* affected,
                      std::exception_ptr* fetchError) {
    // A statement kept from an earlier run on this attachment, or one prepared now.
    const QString qtName = conn_.database().connectionName();
    Connection::Prepared* p = nullptr;
    std::unique_ptr<Connection::Prepared> once;
    if (conn_.keepPrepared_ > 0) {
        for (auto it = conn_.prepared_.begin(); it != conn_.prepared_.end(); ++it)
            if ((*it)->qtName == qtName && (*it)->sql == sql && (*it)->bound == !params.empty()) {
                // The last used go last: the one that goes when too many are kept is the longest unused.
                p = *it;
                conn_.prepared_.erase(it);
                conn_.prepared_.push_back(p);
                break;
            }
    }
    // A statement prepared for this run only (or whose preparation failed) is freed at the end.
    struct Drop {
        std::unique_ptr<Connection::Prepared>& p;
        ~Drop() {
            if (p) p->free();
        }
    } drop{once};
    if (!p) {
        once = std::make_unique<Connection::Prepared>();
        once->qtName = qtName;
        once->sql = sql;
        once->bound = !params.empty();
        ++conn_.prepares;
        prepare(conn_, tx, *once, !params.empty());
        p = once.get();
        if (conn_.keepPrepared_ > 0) {
            // At most kMaxPrepared statements are kept: the longest unused goes first.
            constexpr size_t kMaxPrepared = 256;
            if (conn_.prepared_.size() >= kMaxPrepared) {
                conn_.prepared_.front()->free();
                delete conn_.prepared_.front();
                conn_.prepared_.erase(conn_.prepared_.begin());
            }
            conn_.prepared_.push_back(once.release());
        }
    }

    ISC_STATUS_ARRAY status;
    // Values change the variables' types: each run binds on the variables as described.
    XSQLDA* in = p->in->mem;
    std::copy(p->described.begin(), p->described.end(), in->sqlvar);
    std::vector<std::vector<char>> bufs(p->names.size());
    std::vector<short> inds(p->names.size());
    for (size_t i = 0; i < p->names.size(); ++i) {
        try {
            setInput(in->sqlvar[i], lookup(params, p->names[i]), bufs[i], inds[i]);
        } catch (const TextTooLong& e) {
            // Refused as the database refuses a text longer than its column, before it runs.
            throw textTooLong(e, conn_.placeholderName_ ? conn_.placeholderName_(i) : placeholderTarget(sql, i));
        }
    }
    XSQLDA* out = p->out->mem;
    const bool procedure = p->type == isc_info_sql_stmt_exec_procedure;
    if (procedure && out->sqld > 0)
        isc_dsql_execute2(status, &tx.tr, &p->stmt, SQL_DIALECT_V6, p->names.empty() ? nullptr : in, out);
    else isc_dsql_execute(status, &tx.tr, &p->stmt, SQL_DIALECT_V6, p->names.empty() ? nullptr : in);
    // A kept statement that failed is prepared anew next time: what failed (a trigger, a
    // constraint) may have been changed since.
    auto unkeep = [&] {
        if (once) return;
        const auto it = std::find(conn_.prepared_.begin(), conn_.prepared_.end(), p);
        if (it == conn_.prepared_.end()) return;
        conn_.prepared_.erase(it);
        once.reset(p);
    };
    if (failed(status)) {
        unkeep();
        fail(conn_, status);
    }
    Rows rows;
    const bool reads = select && out->sqld > 0;
    if (reads) {
        rows.names.reserve(out->sqld);
        for (int i = 0; i < out->sqld; ++i) {
            const XSQLVAR& v = out->sqlvar[i];
            rows.names.push_back(QString::fromLatin1(v.aliasname, v.aliasname_length).simplified());
            rows.scales.push_back(v.sqlscale < 0 ? -v.sqlscale : 0);
        }
        auto row = [&] {
            std::vector<QVariant> r(out->sqld);
            for (int i = 0; i < out->sqld; ++i) r[i] = valueOf(conn_, tx, out->sqlvar[i]);
            rows.rows_.push_back(std::move(r));
        };
        if (procedure) {
            row();
        } else {
            while (true) {
                const ISC_STATUS r = isc_dsql_fetch(status, &p->stmt, SQL_DIALECT_V6, out);
                if (r == 100) break;
                if (failed(status)) {
                    ISC_STATUS_ARRAY st;
                    isc_dsql_free_statement(st, &p->stmt, DSQL_close);
                    unkeep();
                    if (!fetchError) fail(conn_, status);
                    // The rows read before the error go back with it.
                    try {
                        fail(conn_, status);
                    } catch (...) { *fetchError = std::current_exception(); }
                    return rows;
                }
                row();
            }
        }
    }
    if (affected) *affected = affectedRows(&p->stmt);
    if (out->sqld > 0 && !procedure) {
        ISC_STATUS_ARRAY st;
        isc_dsql_free_statement(st, &p->stmt, DSQL_close);
    }
    return rows;
}

// Gives one statement a transaction of its own. `started` stays false when the transaction could
// not begin, so the caller can tell that the statement was never sent.
Rows QueryPair::runOnce(const QString& sql, const Params& params, bool select, int* affected, bool& started) {
    started = false;
    Connection::NativeTx tx;
    // A plain select reads in a read-only transaction.
    const QString head = sql.trimmed().left(7);
    const bool readOnly = select && head.startsWith("select", Qt::CaseInsensitive) &&
                          (head.size() == 6 || head[6].isSpace()) && !sql.contains("for update", Qt::CaseInsensitive);
    start(conn_, tx, conn_.lockTimeoutSeconds, readOnly);
    started = true;
    Rows rows;
    try {
        rows = runIn(tx, sql, params, select, affected);
    } catch (...) {
        ISC_STATUS_ARRAY st;
        // tx is local to this call, so nothing else could end it once the exception has left.
        isc_rollback_transaction(st, &tx.tr);
        throw;
    }
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &tx.tr);
    if (failed(status)) {
        const DatabaseError err(statusText(status), QString::number(isc_sqlcode(status)));
        ISC_STATUS_ARRAY st;
        // A failed commit can leave the transaction open. It is rolled back before a lost
        // connection is dropped.
        if (tx.tr) isc_rollback_transaction(st, &tx.tr);
        if (err.connectionLost()) conn_.dropLost();
        throw err;
    }
    return rows;
}

Transaction::Transaction(Connection& c, int lockTimeoutSeconds) : Transaction(c, lockTimeoutSeconds, false) {}

// The timeout of 0 has no effect, since tpb leaves it out for a read-only transaction.
Transaction::Transaction(Connection& c, ReadOnly) : Transaction(c, 0, true) {}

Transaction::Transaction(Connection& c, NoWait) : Transaction(c, -1, false) {}

Transaction::Transaction(Connection& c, int lockTimeoutSeconds, bool readOnly) : conn_(c) {
    // The object then holds no transaction, and commit on it throws.
    if (!c.connected()) return; // nothing to start: the statements report it
    // Inside an open transaction this object only takes part in it: its own timeout and read-only
    // wish are ignored, and the outer object decides the outcome.
    if (c.tx_) {
        joined_ = true;
        return;
    }
    // The unique_ptr frees the record when start throws; c.tx_ is still null then, so no later
    // Transaction joins one that never began.
    auto tx = std::make_unique<Connection::NativeTx>();
    start(c, *tx, lockTimeoutSeconds, readOnly);
    tx_ = tx.release();
    c.tx_ = tx_;
}

// Work not committed is undone when the object goes out of scope, also through an exception. After
// a commit there is nothing left to do.
Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
    // Writes held to go together go before the commit.
    if (!conn_.held_.empty()) conn_.sendHeld();
    if (joined_) {
        joined_ = false;
        return;
    }
    if (!tx_) throw DatabaseError("a transação já terminou");
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &tx_->tr);
    if (failed(status)) {
        const DatabaseError err(statusText(status), QString::number(isc_sqlcode(status)));
        rollback();
        if (err.connectionLost()) conn_.dropLost();
        throw err;
    }
    conn_.tx_ = nullptr;
    delete tx_;
    tx_ = nullptr;
}

void Transaction::rollback() noexcept {
    joined_ = false;
    if (!tx_) return;
    conn_.held_.clear();
    if (tx_->tr) {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &tx_->tr);
    }
    if (conn_.tx_ == tx_) conn_.tx_ = nullptr;
    delete tx_;
    tx_ = nullptr;
}

} // namespace tarvelo

namespace tarvelo {
std::string native::targetOf(const QString& sql, size_t n) { return placeholderTarget(sql, n); }

const QVariant* native::lookup(const Params& params, const QString& name) { return tarvelo::lookup(params, name); }

native::Description native::describe(Connection& c, const QString& sql, bool bound) {
    Connection::NativeTx* tx = c.openTransaction();
    if (!tx) throw DatabaseError("a descrição de uma instrução precisa de uma transação aberta");
    Connection::Prepared p;
    p.qtName = c.database().connectionName();
    p.sql = sql;
    p.bound = bound;
    struct Free {
        Connection::Prepared& p;
        ~Free() { p.free(); }
    } free{p};
    ++c.prepares;
    prepare(c, *tx, p, bound);
    Description d;
    d.names = p.names;
    auto type = [](const XSQLVAR& v) {
        return Type{static_cast<short>(v.sqltype & ~1), v.sqlscale, v.sqlsubtype, v.sqllen};
    };
    for (const XSQLVAR& v : p.described) d.params.push_back(type(v));
    const XSQLDA* o = p.out->mem;
    for (int i = 0; i < o->sqld; ++i)
        d.columns.push_back({type(o->sqlvar[i]), QString::fromLatin1(o->sqlvar[i].aliasname,
                                                                     o->sqlvar[i].aliasname_length)
                                                     .simplified()});
    return d;
}

void native::checkBind(const Description& d, const Params& params, const std::function<std::string(size_t)>& target) {
    for (size_t i = 0; i < d.params.size() && i < d.names.size(); ++i) {
        XSQLVAR v{};
        v.sqltype = static_cast<ISC_SHORT>(d.params[i].type | 1);
        v.sqlscale = d.params[i].scale;
        v.sqlsubtype = d.params[i].subtype;
        v.sqllen = d.params[i].length;
        std::vector<char> buf;
        short ind = 0;
        try {
            setInput(v, lookup(params, d.names[i]), buf, ind);
        } catch (const TextTooLong& e) { throw textTooLong(e, target(i)); }
    }
}

// Gives the open transaction only while the active connection is the one it was started on. A
// transaction handle is of no use on another attachment, so after a switch this returns nullptr
// until the first one is active again.
Connection::NativeTx* Connection::openTransaction() const {
    if (!tx_ || active_ < 0 || tx_->qtName != pool_[active_].qtName) return nullptr;
    return tx_;
}
} // namespace tarvelo
