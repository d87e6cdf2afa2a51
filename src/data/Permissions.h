#pragma once
#include <QString>
#include <QStringList>

#include <vector>

namespace tarvelo {

class QueryPair;
struct BoundSql;

// True when `user` is a possible user name: letters, digits and _ $ . - @ only.
bool isUserName(const QString& user);

// True when `user` stands in `list` as a whole name: bounded by the start, the end or a
// character that cannot belong to a user name. "PED" is not in "ANA;PEDRO"; a `user` that is
// not a possible user name ("ANA;PEDRO") is in no list.
bool containsWholeName(const QString& list, const QString& user);

// The users' part of a PERMISSAO_CALCULO_PROMOCOES value: what follows the "," that ends the
// locked promotions (the whole value when it holds none), after the label's ":"
// ("L: (12;34),U: ANA" gives " ANA"). Locked promotions and labels are never user names.
QString promotionUsers(const QString& valor);

// The locked numeric promotions held in a PERMISSAO_CALCULO_PROMOCOES value: the characters
// from 3 after the first ":" to 2 before the first ",", split at ";", empty items dropped.
QStringList lockedPromotions(const QString& valor);

struct PermissionFlags {
    bool podeCalcular = false;
    bool pode50000 = false;
    bool podePromocoes = false;
    bool podeNegativo = false;
    QStringList lockedPromotions;
};

// The reads evaluatePermissions() makes, in its order (so that they can be sent together first).
std::vector<BoundSql> permissionReads();

// Evaluates the four flags for `user` on the support database the query is connected to.
// A failing statement throws and leaves the flags not yet evaluated as they were.
void evaluatePermissions(QueryPair& q, const QString& user, PermissionFlags& flags);

} // namespace tarvelo
