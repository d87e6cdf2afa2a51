#include "data/Permissions.h"

#include "data/Database.h"

namespace tarvelo {

namespace {
bool nameChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$' || c == '.' || c == '-' || c == '@'; }

// Delphi-style Copy(s, index, count) with 1-based index.
QString copy(const QString& s, int index, int count) {
    if (index < 1) index = 1;
    if (count <= 0 || index > s.size()) return {};
    return s.mid(index - 1, count);
}

const char* const kPropriedade = "Select ID, VALOR From Propriedade Where NOME = :nome";
// The settings in the order they are evaluated.
const char* const kSettings[] = {"PERMISSAO_CALCULO_50000", "PERMISSAO_CALCULO", "PERMISSAO_CALCULO_PROMOCOES",
                                 "PERMISSAO_CALCULO_NEGATIVO"};

bool userListGrants(QueryPair& q, const char* setting, const QString& user) {
    Rows r = q.open(kPropriedade, {{":nome", QString(setting)}});
    for (int i = 0; i < r.size(); ++i)
        if (r.integer(i, "ID") > 0 && containsWholeName(r.text(i, "VALOR"), user)) return true;
    return false;
}
} // namespace

bool isUserName(const QString& user) {
    if (user.isEmpty()) return false;
    for (QChar c : user)
        if (!nameChar(c)) return false;
    return true;
}

QString promotionUsers(const QString& v) {
    // When the value holds locked promotions, the users follow the "," that ends them; then the
    // label of the users ("U:") is dropped.
    const qsizetype p = v.indexOf(':') + 1, q = v.indexOf(',') + 1; // 1-based, 0 when absent
    QString users = p > 0 && q > 0 && q - 2 >= p + 3 ? v.mid(q) : v;
    const qsizetype colon = users.indexOf(':');
    return colon >= 0 ? users.mid(colon + 1) : users;
}

bool containsWholeName(const QString& list, const QString& user) {
    // A name holding a separator or a blank could match across two names of the list.
    if (!isUserName(user)) return false;
    qsizetype from = 0;
    while (true) {
        qsizetype at = list.indexOf(user, from, Qt::CaseSensitive);
        if (at < 0) return false;
        qsizetype end = at + user.size();
        bool startOk = at == 0 || !nameChar(list[at - 1]);
        bool endOk = end == list.size() || !nameChar(list[end]);
        if (startOk && endOk) return true;
        // A partial hit does not end the search: for "ANA" in "ANAB;ANA" the hit at 0 fails on the
        // "B", and the one at 5 counts.
        from = at + 1;
    }
}

QStringList lockedPromotions(const QString& v) {
    int p = static_cast<int>(v.indexOf(':')) + 1; // 1-based, 0 when absent
    int q = static_cast<int>(v.indexOf(',')) + 1;
    // For "L: (12;34),U: ANA", p is 2 and q is 11, so characters 5 to 9 give "12;34". Without a
    // comma, last is -2 and copy returns nothing.
    int first = p + 3, last = q - 2;
    QStringList out;
    for (const QString& item : copy(v, first, last - first + 1).split(';'))
        if (!item.isEmpty()) out << item;
    return out;
}

std::vector<BoundSql> permissionReads() {
    std::vector<BoundSql> reads;
    for (const char* s : kSettings) reads.push_back({kPropriedade, {{":nome", QString(s)}}});
    return reads;
}

void evaluatePermissions(QueryPair& q, const QString& user, PermissionFlags& flags) {
    flags.pode50000 = userListGrants(q, kSettings[0], user);
    flags.podeCalcular = userListGrants(q, kSettings[1], user);
    Rows r = q.open(kPropriedade, {{":nome", QString(kSettings[2])}});
    if (r.empty()) {
        flags.podePromocoes = true;
        flags.lockedPromotions.clear();
    } else {
        const QString v = r.text(0, "VALOR");
        flags.lockedPromotions = lockedPromotions(v);
        flags.podePromocoes = containsWholeName(promotionUsers(v), user);
    }
    flags.podeNegativo = userListGrants(q, kSettings[3], user);
}

} // namespace tarvelo
