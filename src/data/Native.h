#pragma once
// The pieces of the statement layer (Transaction.cpp) that the statements sent together
// (Together.cpp) build on; not for use outside src/data.
#include "data/Database.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvelo::native {

// A parameter's or a column's type as the server describes it (the XSQLVAR fields, the null
// flag left out).
struct Type {
    short type = 0;
    short scale = 0;
    short subtype = 0;
    short length = 0;
};

struct Column {
    Type type;
    QString alias;
};

struct Description {
    std::vector<QString> names; // the parameter of each placeholder, in order
    std::vector<Type> params;   // one per placeholder
    std::vector<Column> columns;
};

// The statement's text with every ":Name" placeholder outside quoted text replaced by what
// `placeholder(n)` gives for the n-th one ("?" without it); `names` gets them in order.
std::string positional(const QString& sql, std::vector<QString>& names,
                       const std::function<std::string(size_t)>& placeholder = {});

// What placeholder `n` (0-based) of `sql` fills, as a message about its value names it.
std::string targetOf(const QString& sql, size_t n);

// The value bound to the placeholder `name`: the parameter of that name, or of that name in
// another case; null when there is none.
const QVariant* lookup(const Params& params, const QString& name);

// The same parameters: the same names and values, in the same order.
bool sameParams(const Params& a, const Params& b);

// Throws the error a statement of description `d` would throw before it runs for a value of
// `params` its parameter cannot take (a text too long), naming what placeholder i fills by
// `target(i)`.
void checkBind(const Description& d, const Params& params, const std::function<std::string(size_t)>& target);

// Prepares `sql` (its ":Name" placeholders as parameters when `bound`) in the connection's open
// Transaction, describes its parameters and columns, and frees it. Throws DatabaseError.
Description describe(Connection& c, const QString& sql, bool bound);

} // namespace tarvelo::native
