#include "record/CodeRanges.h"

namespace tarvelo {

namespace {
constexpr PriceTableInfo kTables[] = {
    {PriceTable::Normal, 1000000, 4999999, "NORMAL", "NORMAL", "NR", ""},
    {PriceTable::T50, 5000000, 5999999, "50000", "50.000", "50", "50000"},
    {PriceTable::T60, 6000000, 6999999, "60000", "60.000", "60", "60000"},
    {PriceTable::T70, 7000000, 7999999, "70000", "70.000", "70", "70000"},
    {PriceTable::T80, 8000000, 8999999, "80000", "80.000", "80", "80000"},
    {PriceTable::T90, 9000000, 9999999, "90000", "90.000", "90", "90000"},
};
constexpr PriceTableInfo kNone{PriceTable::None, 0, 0, "", "", "", ""};
} // namespace

const PriceTableInfo* priceTableInfo(long long code) {
    for (const auto& t : kTables)
        if (code >= t.first && code <= t.last) return &t;
    return nullptr;
}

PriceTable priceTableOf(long long code) {
    const PriceTableInfo* t = priceTableInfo(code);
    return t ? t->table : PriceTable::None;
}

const PriceTableInfo& priceTableInfo(PriceTable t) {
    for (const auto& i : kTables)
        if (i.table == t) return i;
    return kNone;
}

} // namespace tarvelo
