// Statements sent to the server together: over a slow link every statement costs a round trip
// or two whatever its work, so several reads (or several writes) of one action go as one
// EXECUTE BLOCK. Each keeps its own text, parameters and types: the block declares them as the
// server describes each statement on its own, so every statement reads or writes exactly what it
// would alone.
#include "data/Database.h"
#include "data/Native.h"

#include <ibase.h>

#include <QRegularExpression>

#include <map>
#include <mutex>
#include <optional>

namespace tarvelo {

namespace {

using native::Description;
using native::Type;

// The character sets a declaration can name, with the most bytes a character takes.
struct Charset {
    int id;
    const char* name;
    int bytes;
};
constexpr Charset kCharsets[] = {
    {0, "NONE", 1}, {1, "OCTETS", 1}, {2, "ASCII", 1}, {3, "UNICODE_FSS", 3}, {4, "UTF8", 4}};

const Charset* charset(int id) {
    for (const Charset& c : kCharsets)
        if (c.id == id) return &c;
    return nullptr;
}

// The declaration of a variable of the type described, or nothing for a type this does not
// declare (the statements then go one by one).
std::optional<std::string> declaration(const Type& t) {
    auto numeric = [&](int precision, const char* whole) -> std::string {
        if (t.scale >= 0) return whole;
        return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(-t.scale) + ")";
    };
    switch (t.type) {
    case SQL_VARYING:
    case SQL_TEXT: {
        const Charset* c = charset(t.subtype & 0xFF);
        if (!c || t.length <= 0 || t.length % c->bytes != 0) return std::nullopt;
        return std::string(t.type == SQL_TEXT ? "CHAR(" : "VARCHAR(") + std::to_string(t.length / c->bytes) +
               ") CHARACTER SET " + c->name;
    }
    case SQL_SHORT: return numeric(4, "SMALLINT");
    case SQL_LONG: return numeric(9, "INTEGER");
    case SQL_INT64: return numeric(18, "BIGINT");
    case SQL_FLOAT: return std::string("FLOAT");
    case SQL_DOUBLE: return std::string("DOUBLE PRECISION");
    case SQL_TIMESTAMP: return std::string("TIMESTAMP");
    case SQL_TYPE_DATE: return std::string("DATE");
    case SQL_TYPE_TIME: return std::string("TIME");
    case SQL_BOOLEAN: return std::string("BOOLEAN");
    default: return std::nullopt;
    }
}

// The bytes a variable of the type takes in a message, with its null flag.
int bytes(const Type& t) {
    switch (t.type) {
    case SQL_VARYING: return t.length + 4;
    case SQL_TEXT: return t.length + 2;
    case SQL_SHORT: return 4;
    case SQL_LONG:
    case SQL_FLOAT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return 8;
    default: return 12;
    }
}

// Statements are described once per process: every store's database has the same schema. A
// block whose descriptions came from another database and that fails there is described anew.
struct Described {
    Description d;
    QString qtName; // the attachment it was described on
};
std::mutex gMutex;
std::map<std::pair<QString, bool>, Described> gDescriptions;

Described description(Connection& c, const QString& sql, bool bound) {
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        const auto it = gDescriptions.find({sql, bound});
        if (it != gDescriptions.end()) return it->second;
    }
    Described d{native::describe(c, sql, bound), c.database().connectionName()};
    const std::lock_guard<std::mutex> lock(gMutex);
    gDescriptions[{sql, bound}] = d;
    return d;
}

void forget(const std::vector<BoundSql>& statements) {
    const std::lock_guard<std::mutex> lock(gMutex);
    for (const BoundSql& s : statements) gDescriptions.erase({s.sql, !s.params.empty()});
}

QString trimmed(const QString& sql) {
    QString t = sql.trimmed();
    while (t.endsWith(';')) t = t.left(t.size() - 1).trimmed();
    return t;
}

// One block: its text, its parameters (":I1" …) and, for each placeholder, the statement and
// the placeholder's place in it.
struct Block {
    QString sql;
    Params params;
    std::vector<std::pair<size_t, size_t>> placeholders;
    // Reads: for each statement the first of its columns in the block's row (after "#").
    std::vector<int> firstColumn;
};

// Puts statements into a block: their placeholders become the block's parameters, a read's
// columns the block's output columns. Reads of the same text share their columns: a row carries
// the columns of one read only.
class Builder {
public:
    // The statement `k` with its placeholders named as the block's; none when a type cannot be
    // declared.
    std::optional<std::string> statement(const BoundSql& s, const Description& desc, size_t k) {
        std::vector<QString> names;
        const size_t first = b.params.size();
        const std::string text = native::positional(trimmed(s.sql), names, [&](size_t n) {
            return ":\"I" + std::to_string(first + n + 1) + "\"";
        });
        if (names.size() != desc.params.size()) return std::nullopt;
        for (size_t n = 0; n < names.size(); ++n) {
            const std::optional<std::string> decl = declaration(desc.params[n]);
            if (!decl) return std::nullopt;
            const std::string name = "I" + std::to_string(b.params.size() + 1);
            header += (header.empty() ? "" : ", ") + name + " " + *decl + " = :" + name;
            const QVariant* v = native::lookup(s.params, names[n]);
            b.params.push_back({":" + QString::fromStdString(name), v ? *v : QVariant()});
            b.placeholders.push_back({k, n});
        }
        return text;
    }
    // The INTO list of a read: the block's columns that take its columns; none when a type
    // cannot be declared.
    std::optional<std::string> into(const BoundSql& s, const Description& desc) {
        auto [it, isNew] = columns.try_emplace(s.sql, nextColumn);
        if (isNew) {
            for (size_t c = 0; c < desc.columns.size(); ++c) {
                const std::optional<std::string> decl = declaration(desc.columns[c].type);
                if (!decl) return std::nullopt;
                returns += ", O" + std::to_string(nextColumn + static_cast<int>(c) + 1) + " " + *decl;
            }
            nextColumn += static_cast<int>(desc.columns.size());
        }
        b.firstColumn.push_back(it->second);
        std::string list;
        for (size_t c = 0; c < desc.columns.size(); ++c)
            list += (c ? ", " : "") + (":\"O" + std::to_string(it->second + static_cast<int>(c) + 1) + "\"");
        return list;
    }
    // The block with `body`; a selectable one returns "#" and the reads' columns.
    Block done(const std::string& body, bool selectable) {
        std::string sql = "EXECUTE BLOCK";
        if (!header.empty()) sql += " (" + header + ")";
        if (selectable) sql += " RETURNS (\"#\" INTEGER" + returns + ")";
        sql += " AS\nBEGIN\n" + body + "END";
        b.sql = QString::fromStdString(sql);
        return std::move(b);
    }

private:
    Block b;
    std::string header, returns;
    std::map<QString, int> columns;
    int nextColumn = 0;
};

// Builds the block of statements [from, to): nothing when a type cannot be declared.
std::optional<Block> build(const std::vector<BoundSql>& statements, const std::vector<Described>& d, size_t from,
                           size_t to, bool reads) {
    Builder b;
    std::string body;
    for (size_t k = from; k < to; ++k) {
        const Description& desc = d[k].d;
        const std::optional<std::string> text = b.statement(statements[k], desc, k);
        if (!text) return std::nullopt;
        if (!reads) {
            body += "  " + *text + ";\n";
            continue;
        }
        const std::optional<std::string> into = b.into(statements[k], desc);
        if (!into) return std::nullopt;
        body += "  \"#\" = " + std::to_string(k - from) + ";\n  FOR " + *text + " INTO " + *into + " DO SUSPEND;\n";
    }
    return b.done(body, reads);
}

// The ends of the blocks the statements go in: each block stays well inside the server's limits
// on a statement (its text, its messages, the tables it names).
std::vector<size_t> cuts(const std::vector<BoundSql>& statements, const std::vector<Described>& d, bool reads) {
    constexpr int kMaxStatements = 64, kMaxText = 48000, kMaxMessage = 40000;
    std::vector<size_t> ends;
    int n = 0, text = 0, in = 0, out = 0;
    std::map<QString, bool> seen;
    for (size_t k = 0; k < statements.size(); ++k) {
        int kIn = 0, kOut = 0;
        for (const Type& t : d[k].d.params) kIn += bytes(t);
        if (reads && !seen.count(statements[k].sql))
            for (const native::Column& c : d[k].d.columns) kOut += bytes(c.type);
        const int kText = static_cast<int>(statements[k].sql.size()) + 40 * static_cast<int>(d[k].d.params.size());
        if (n > 0 &&
            (n + 1 > kMaxStatements || text + kText > kMaxText || in + kIn > kMaxMessage || out + kOut > kMaxMessage)) {
            ends.push_back(k);
            n = text = in = out = 0;
            seen.clear();
            kOut = 0;
            if (reads)
                for (const native::Column& c : d[k].d.columns) kOut += bytes(c.type);
        }
        seen[statements[k].sql] = true;
        ++n;
        text += kText;
        in += kIn;
        out += kOut;
    }
    ends.push_back(statements.size());
    return ends;
}

// What a placeholder of a block fills, for the message of a text too long for it.
std::function<std::string(size_t)> namer(const std::vector<BoundSql>& statements, const Block& b) {
    return [&statements, &b](size_t i) {
        if (i >= b.placeholders.size()) return "o parâmetro " + std::to_string(i + 1);
        // The statement's own words name it, as they do when it runs alone.
        const auto [k, n] = b.placeholders[i];
        return native::targetOf(statements[k].sql, n);
    };
}

} // namespace

Connection::WritesTogether::WritesTogether(Connection& c) : c_(c) {
    if (c_.together_++ == 0) {
        c_.togetherName_ = c_.database().connectionName();
        c_.held_.clear();
    }
}

Connection::WritesTogether::~WritesTogether() {
    if (--c_.together_ == 0) c_.held_.clear();
}

void Connection::WritesTogether::send() { c_.sendHeld(); }

void Connection::sendHeld() {
    if (held_.empty()) return;
    std::vector<BoundSql> writes;
    writes.swap(held_);
    // The held writes go to the database they were held for, before anything else runs there.
    const int together = together_;
    together_ = 0;
    struct Back {
        int& t;
        int v;
        ~Back() { t = v; }
    } back{together_, together};
    if (database().connectionName() != togetherName_)
        throw DatabaseError("as gravações guardadas para irem juntas perderam a sua conexão");
    QueryPair(*this, "together").execTogether(writes);
}

namespace {

// Runs the statements of `all` in blocks on `q`; `run` sends one block and takes its rows.
template <class Run>
void inBlocks(QueryPair& q, const std::vector<BoundSql>& all, bool reads, Run run) {
    Connection& c = q.connection();
    for (int attempt = 0;; ++attempt) {
        std::vector<Described> d;
        d.reserve(all.size());
        for (const BoundSql& s : all) d.push_back(description(c, s.sql, !s.params.empty()));
        const std::vector<size_t> ends = cuts(all, d, reads);
        std::vector<Block> blocks;
        bool declared = true;
        for (size_t e = 0, from = 0; e < ends.size() && declared; from = ends[e++]) {
            std::optional<Block> b = build(all, d, from, ends[e], reads);
            declared = b.has_value();
            if (b) blocks.push_back(std::move(*b));
        }
        if (!declared) {
            // A type no block can declare: each statement on its own.
            for (size_t k = 0; k < all.size(); ++k) run(nullptr, k, k + 1);
            return;
        }
        bool elsewhere = false;
        for (const Described& x : d) elsewhere = elsewhere || x.qtName != c.database().connectionName();
        try {
            for (size_t e = 0, from = 0; e < ends.size(); from = ends[e++]) run(&blocks[e], from, ends[e]);
            return;
        } catch (const DatabaseError& err) {
            // Descriptions from another database that this one does not take are made again here.
            if (attempt > 0 || !elsewhere || err.connectionLost() || err.lockConflict()) throw;
            forget(all);
        }
    }
}

} // namespace

namespace {

// A block's error as the statement's own: without its place in the block.
DatabaseError withoutPlace(const DatabaseError& e) {
    static const QRegularExpression kPlace(" - At block line: \\d+, col: \\d+");
    return DatabaseError(QString::fromStdString(e.what()).remove(kPlace).toStdString(), e.nativeCode());
}

} // namespace

Rows QueryPair::runTogether(const std::vector<BoundSql>& statements, size_t from, size_t to, const QString& sql,
                            const Params& params, bool select, const std::function<std::string(size_t)>& name,
                            std::exception_ptr* fetchError) {
    StatementRecorder* recorder = conn_.recorder;
    if (recorder) {
        recorder->together(to - from);
        for (size_t k = from; k < to; ++k) recorder->record(statements[k].sql, statements[k].params, select);
    }
    struct Back {
        Connection& c;
        StatementRecorder* r;
        ~Back() {
            c.recorder = r;
            c.placeholderName_ = nullptr;
        }
    } back{conn_, recorder};
    conn_.recorder = nullptr;
    conn_.placeholderName_ = name;
    try {
        if (!fetchError) return run(sql, params, select, nullptr);
        // The rows read before an error come back with it: in the open Transaction.
        Connection::NativeTx* tx = conn_.openTransaction();
        if (!tx) throw DatabaseError("as instruções de um bloco precisam de uma transação aberta");
        ++conn_.statements;
        Rows rows = runIn(*tx, sql, params, select, nullptr, fetchError);
        if (*fetchError) try {
                std::rethrow_exception(*fetchError);
            } catch (const DatabaseError& e) { *fetchError = std::make_exception_ptr(withoutPlace(e)); } catch (...) {}
        return rows;
    } catch (const DatabaseError& e) { throw withoutPlace(e); }
}

std::vector<Rows> QueryPair::openTogether(const std::vector<BoundSql>& reads) {
    if (reads.size() == 1) return {open(reads[0].sql, reads[0].params)};
    std::vector<Rows> out(reads.size());
    if (reads.empty()) return out;
    if (!conn_.connected()) throw DatabaseError("Banco de dados não conectado");
    // The connection's transaction is open on another database: each read on its own.
    if (conn_.inTransaction() && !conn_.openTransaction()) {
        for (size_t k = 0; k < reads.size(); ++k) out[k] = open(reads[k].sql, reads[k].params);
        return out;
    }
    // The reads see one state of the database: a read-only transaction of their own, or the one open.
    Transaction t(conn_, Transaction::ReadOnly{});
    inBlocks(*this, reads, true, [&](const Block* b, size_t from, size_t to) {
        if (!b) {
            out[from] = open(reads[from].sql, reads[from].params);
            return;
        }
        const Rows all = runTogether(reads, from, to, b->sql, b->params, true, namer(reads, *b));
        for (size_t k = from; k < to; ++k) {
            const Description& desc = description(conn_, reads[k].sql, !reads[k].params.empty()).d;
            Rows& r = out[k];
            r.names.clear();
            r.scales.clear();
            r.rows_.clear();
            for (const native::Column& c : desc.columns) {
                r.names.push_back(c.alias);
                r.scales.push_back(c.type.scale < 0 ? -c.type.scale : 0);
            }
        }
        for (const std::vector<QVariant>& row : all.rows_) {
            const size_t k = from + static_cast<size_t>(row[0].toInt());
            if (k >= to) continue;
            const int first = 1 + b->firstColumn[k - from];
            Rows& r = out[k];
            r.rows_.emplace_back(row.begin() + first, row.begin() + first + static_cast<int>(r.names.size()));
        }
    });
    t.commit();
    return out;
}

void QueryPair::execTogether(const std::vector<BoundSql>& writes) {
    if (writes.empty()) return;
    if (writes.size() == 1) {
        exec(writes[0].sql, writes[0].params);
        return;
    }
    if (!conn_.connected()) throw DatabaseError("Banco de dados não conectado");
    // Writes held to go together, taken by an interceptor, or a transaction open on another
    // database: one by one.
    const QString here = conn_.database().connectionName();
    const bool held = (conn_.together_ > 0 && here == conn_.togetherName_) ||
                      (conn_.interceptor_ && !conn_.intercepting_ && here == conn_.interceptorName_);
    if (held || (conn_.inTransaction() && !conn_.openTransaction())) {
        for (const BoundSql& w : writes) exec(w.sql, w.params);
        return;
    }
    Transaction t(conn_, conn_.lockTimeoutSeconds);
    inBlocks(*this, writes, false, [&](const Block* b, size_t from, size_t to) {
        if (!b) {
            exec(writes[from].sql, writes[from].params);
            return;
        }
        runTogether(writes, from, to, b->sql, b->params, false, namer(writes, *b));
    });
    t.commit();
}

void QueryPair::readAhead(const std::vector<BoundSql>& reads) {
    if (conn_.readAhead_ == 0 || !conn_.connected()) return;
    // What is held already is not read again; what an interceptor answers is taken from it.
    const QString qtName = conn_.database().connectionName();
    const bool intercepted = conn_.interceptor_ && !conn_.intercepting_ && qtName == conn_.interceptorName_;
    std::vector<BoundSql> wanted;
    for (const BoundSql& r : reads) {
        if (intercepted) {
            if (std::optional<Rows> rows = conn_.interceptor_->read(r)) {
                conn_.readAhead_rows_.push_back({qtName, r, std::move(*rows)});
                continue;
            }
        }
        bool held = false;
        for (const Connection::Ahead& a : conn_.readAhead_rows_)
            held = held || (a.qtName == qtName && a.read.sql == r.sql && native::sameParams(a.read.params, r.params));
        for (const BoundSql& w : wanted) held = held || (w.sql == r.sql && native::sameParams(w.params, r.params));
        if (!held) wanted.push_back(r);
    }
    if (wanted.empty()) return;
    std::vector<Rows> rows = openTogether(wanted);
    for (size_t k = 0; k < wanted.size(); ++k) conn_.readAhead_rows_.push_back({qtName, wanted[k], std::move(rows[k])});
}

} // namespace tarvelo

namespace tarvelo {

namespace {

// Roughly how many tables a statement names: the server takes a few hundred in one statement.
int tablesNamed(const QString& sql) {
    static const QRegularExpression kWord("\\b(from|join|update|into)\\b", QRegularExpression::CaseInsensitiveOption);
    int n = 1;
    for (auto it = kWord.globalMatch(sql); it.hasNext(); it.next()) ++n;
    return n;
}

// The markers of a block of groups: a row with "#" = groupStart(g) opens group g of the block,
// one with writesDone(g) follows each run of its writes; a read's rows carry its place.
int groupStart(int g) { return -2 * g - 1; }
int writesDone(int g) { return -2 * g - 2; }

// Builds the block of the steps [from, to), whole groups: each group opens with its marker, its
// reads return their rows, and each run of its writes is undone whole when one of them fails;
// nothing when a type cannot be declared.
std::optional<Block> buildGroups(const std::vector<BlockStep>& steps, const std::vector<Described>& d, size_t from,
                                 size_t to) {
    Builder b;
    std::vector<BoundSql> sql;
    std::string body;
    int g = -1;
    bool writing = false;
    auto endWrites = [&] {
        if (!writing) return;
        body += "  WHEN ANY DO EXCEPTION;\n  END\n  \"#\" = " + std::to_string(writesDone(g)) + "; SUSPEND;\n";
        writing = false;
    };
    for (size_t k = from; k < to; ++k) {
        if (k == from || steps[k].group != steps[k - 1].group) {
            endWrites();
            body += "  \"#\" = " + std::to_string(groupStart(++g)) + "; SUSPEND;\n";
        }
        const std::optional<std::string> text = b.statement(steps[k].sql, d[k].d, k);
        if (!text) return std::nullopt;
        if (!steps[k].read) {
            if (!writing) body += "  BEGIN\n";
            writing = true;
            body += "    " + *text + ";\n";
            continue;
        }
        endWrites();
        const std::optional<std::string> into = b.into(steps[k].sql, d[k].d);
        if (!into) return std::nullopt;
        body += "  \"#\" = " + std::to_string(k - from) + ";\n  FOR " + *text + " INTO " + *into + " DO SUSPEND;\n";
    }
    endWrites();
    return b.done(body, true);
}

// The end of the block of groups that starts at `from`: whole groups, as many as stay well inside
// the server's limits on a statement (its text, its messages, the tables it names).
size_t groupsEnd(const std::vector<BlockStep>& steps, const std::vector<Described>& d, size_t from) {
    constexpr int kMaxStatements = 256, kMaxText = 48000, kMaxMessage = 40000, kMaxTables = 200;
    int n = 0, text = 0, in = 0, out = 0, tables = 0;
    std::map<QString, bool> seen;
    size_t k = from;
    while (k < steps.size()) {
        size_t end = k;
        int gn = 0, gText = 0, gIn = 0, gOut = 0, gTables = 0;
        std::map<QString, bool> gSeen;
        for (; end < steps.size() && steps[end].group == steps[k].group; ++end) {
            const BlockStep& s = steps[end];
            ++gn;
            for (const Type& t : d[end].d.params) gIn += bytes(t);
            if (s.read && !seen.count(s.sql.sql) && !gSeen.count(s.sql.sql)) {
                for (const native::Column& c : d[end].d.columns) gOut += bytes(c.type);
                gText += 8 * static_cast<int>(d[end].d.columns.size()) + 40 * static_cast<int>(d[end].d.columns.size());
                gSeen[s.sql.sql] = true;
            } else if (s.read) {
                gText += 8 * static_cast<int>(d[end].d.columns.size());
            }
            gText += static_cast<int>(s.sql.sql.size()) + 45 * static_cast<int>(d[end].d.params.size()) + 40;
            gTables += tablesNamed(s.sql.sql);
        }
        if (k > from && (n + gn > kMaxStatements || text + gText > kMaxText || in + gIn > kMaxMessage ||
                         out + gOut > kMaxMessage || tables + gTables > kMaxTables))
            break;
        n += gn;
        text += gText;
        in += gIn;
        out += gOut;
        tables += gTables;
        seen.insert(gSeen.begin(), gSeen.end());
        k = end;
    }
    return k;
}

} // namespace

std::optional<BlockResult> QueryPair::runBlock(const std::vector<BlockStep>& steps) {
    BlockResult result;
    result.rows.resize(steps.size());
    if (steps.empty()) return result;
    if (!conn_.connected()) throw DatabaseError("Banco de dados não conectado");
    if (!conn_.openTransaction()) throw DatabaseError("as instruções de um bloco precisam de uma transação aberta");
    std::vector<Described> d;
    d.reserve(steps.size());
    for (const BlockStep& s : steps) d.push_back(description(conn_, s.sql.sql, !s.sql.params.empty()));
    for (size_t k = 0; k < steps.size(); ++k) {
        Rows& r = result.rows[k];
        if (!steps[k].read) continue;
        for (const native::Column& c : d[k].d.columns) {
            r.names.push_back(c.alias);
            r.scales.push_back(c.type.scale < 0 ? -c.type.scale : 0);
        }
    }
    std::vector<BoundSql> statements;
    statements.reserve(steps.size());
    for (const BlockStep& s : steps) statements.push_back(s.sql);
    // Every block is built before the first one runs: a type no block declares sends nothing.
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<Block> blocks;
    for (size_t from = 0; from < steps.size();) {
        const size_t to = groupsEnd(steps, d, from);
        std::optional<Block> b = buildGroups(steps, d, from, to);
        if (!b) return std::nullopt;
        blocks.push_back(std::move(*b));
        ranges.push_back({from, to});
        from = to;
    }
    for (size_t e = 0; e < blocks.size(); ++e) {
        const auto [from, to] = ranges[e];
        const Block& b = blocks[e];
        // The groups of this block, in order, by their marker.
        std::vector<int> groups;
        for (size_t k = from; k < to; ++k)
            if (k == from || steps[k].group != steps[k - 1].group) groups.push_back(steps[k].group);
        std::exception_ptr error;
        Rows all;
        int at = -1;              // the group of the block that opened last
        bool afterWrites = false; // its writes are done
        try {
            all = runTogether(statements, from, to, b.sql, b.params, true, namer(statements, b), &error);
        } catch (...) { error = std::current_exception(); }
        // Each read's place among the block's reads.
        std::vector<size_t> readIndex(to - from);
        for (size_t k = from, n = 0; k < to; ++k)
            if (steps[k].read) readIndex[k - from] = n++;
        for (const std::vector<QVariant>& row : all.rows_) {
            const int mark = row[0].toInt();
            if (mark < 0) {
                if ((-mark) % 2 == 1) {
                    at = (-mark - 1) / 2;
                    afterWrites = false;
                } else {
                    afterWrites = true;
                }
                continue;
            }
            const size_t k = from + static_cast<size_t>(mark);
            if (k >= to) continue;
            const int first = 1 + b.firstColumn[readIndex[k - from]];
            Rows& r = result.rows[k];
            r.rows_.emplace_back(row.begin() + first, row.begin() + first + static_cast<int>(r.names.size()));
        }
        if (!error) continue;
        // The group that was running failed: the ones before it are done. An error before the
        // block's first row (one it could not start) is its first group's.
        result.failedGroup = groups.at(static_cast<size_t>(std::max(at, 0)));
        result.failedAfterWrites = afterWrites;
        result.error = error;
        // The failed group's reads and the ones after it did not run.
        size_t k = from;
        while (k < to && steps[k].group != result.failedGroup) ++k;
        for (; k < steps.size(); ++k) result.rows[k].rows_.clear();
        return result;
    }
    return result;
}

void QueryPair::checkValues(const BoundSql& s) {
    if (!conn_.openTransaction()) throw DatabaseError("a conferência de uma instrução precisa de uma transação aberta");
    const Described d = description(conn_, s.sql, !s.params.empty());
    native::checkBind(d.d, s.params, [&s](size_t i) { return native::targetOf(s.sql, i); });
}

} // namespace tarvelo
