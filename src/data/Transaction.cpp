// A transaction of our own on the driver's attachment, through the Firebird client: Qt's driver
// starts every transaction with the default parameters (wait for ever), so the save's
// transaction, which must bound its lock waits, is started and run here.
#include "data/Database.h"

#include <QDateTime>
#include <QSqlDriver>

#include <ibase.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace tarvelo {

struct Connection::NativeTx {
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
};

namespace {

std::string statusText(const ISC_STATUS* status) {
    std::string msg;
    char buf[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.empty()) msg += " - ";
        msg += buf;
    }
    return msg.empty() ? std::string("erro do Firebird") : msg;
}

[[noreturn]] void fail(Connection& c, const ISC_STATUS* status) {
    DatabaseError err(statusText(status), QString::number(isc_sqlcode(status)));
    if (err.connectionLost()) c.dropLost();
    throw err;
}

bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// ":Name" placeholders become "?", outside quoted text; `names` gets them in order.
std::string positional(const QString& sql, std::vector<QString>& names) {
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
            names.push_back(QString::fromUtf8(s + i, static_cast<qsizetype>(j - i)));
            out.push_back('?');
            i = j - 1;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

const QVariant* lookup(const Params& params, const QString& name) {
    for (const auto& [k, v] : params)
        if (k == name) return &v;
    for (const auto& [k, v] : params)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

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

// Puts one bound value into its input variable; `buf` keeps the bytes alive.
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
        store(&i, sizeof i, SQL_INT64);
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
        if (described != SQL_TEXT && described != SQL_VARYING) var.sqlsubtype = 0;
        store(text.constData(), static_cast<size_t>(text.size()), SQL_TEXT);
        return;
    }
    }
}

int affectedRows(isc_stmt_handle* stmt) {
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_sql_records};
    char buf[64];
    if (isc_dsql_sql_info(status, stmt, sizeof items, items, sizeof buf, buf) || buf[0] != isc_info_sql_records)
        return -1;
    int total = 0;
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
    const bool handle = h.isValid() && (h.metaType() == QMetaType::fromType<isc_db_handle>() ||
                                        std::strcmp(h.typeName(), "isc_db_handle") == 0);
    if (!handle) throw DatabaseError("a conexão não oferece o acesso ao Firebird que a transação precisa");
    return *static_cast<const isc_db_handle*>(h.constData());
}

} // namespace

Transaction::Transaction(Connection& c, int lockTimeoutSeconds) : conn_(c) {
    if (!c.connected() || c.tx_) return; // nothing to join: the statements report it
    auto tx = std::make_unique<Connection::NativeTx>();
    tx->db = attachmentHandle(c);
    const unsigned t = lockTimeoutSeconds > 0 ? static_cast<unsigned>(lockTimeoutSeconds) : 1u;
    const char tpb[] = {isc_tpb_version3,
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
    ISC_STATUS_ARRAY status;
    isc_start_transaction(status, &tx->tr, 1, &tx->db, static_cast<unsigned short>(sizeof tpb), tpb);
    if (failed(status)) {
        // A kept attachment that died with its server is reopened once: nothing was done yet.
        const DatabaseError err(statusText(status), QString::number(isc_sqlcode(status)));
        if (!err.connectionLost()) throw err;
        c.dropLost();
        c.connect();
        tx->db = attachmentHandle(c);
        tx->tr = 0;
        isc_start_transaction(status, &tx->tr, 1, &tx->db, static_cast<unsigned short>(sizeof tpb), tpb);
        if (failed(status)) fail(c, status);
    }
    tx_ = tx.release();
    c.tx_ = tx_;
}

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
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
    if (!tx_) return;
    if (tx_->tr) {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &tx_->tr);
    }
    if (conn_.tx_ == tx_) conn_.tx_ = nullptr;
    delete tx_;
    tx_ = nullptr;
}

int QueryPair::runInTransaction(const QString& sql, const Params& params) {
    Connection::NativeTx& tx = *conn_.tx_;
    std::vector<QString> names;
    const std::string text = positional(sql, names);
    ISC_STATUS_ARRAY status;
    isc_stmt_handle stmt = 0;
    struct Free {
        isc_stmt_handle& s;
        ~Free() {
            ISC_STATUS_ARRAY st;
            if (s) isc_dsql_free_statement(st, &s, DSQL_drop);
        }
    } free{stmt};
    isc_dsql_allocate_statement(status, &tx.db, &stmt);
    if (failed(status)) fail(conn_, status);
    isc_dsql_prepare(status, &tx.tr, &stmt, 0, text.c_str(), SQL_DIALECT_V6, nullptr);
    if (failed(status)) fail(conn_, status);
    Sqlda in(static_cast<int>(names.size()));
    isc_dsql_describe_bind(status, &stmt, 1, in.mem);
    if (failed(status)) fail(conn_, status);
    if (in.mem->sqld != static_cast<int>(names.size()))
        throw DatabaseError("os parâmetros da instrução não correspondem aos informados");
    std::vector<std::vector<char>> bufs(names.size());
    std::vector<short> inds(names.size());
    for (size_t i = 0; i < names.size(); ++i) setInput(in.mem->sqlvar[i], lookup(params, names[i]), bufs[i], inds[i]);
    isc_dsql_execute(status, &tx.tr, &stmt, SQL_DIALECT_V6, names.empty() ? nullptr : in.mem);
    if (failed(status)) fail(conn_, status);
    return affectedRows(&stmt);
}

} // namespace tarvelo
