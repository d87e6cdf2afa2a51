/*
 * Maps product codes to price tables through one constant list of ranges. The lookups by code, by
 * table and for the promotions all read that list, so a changed range reaches each of them.
 */
#include "record/CodeRanges.h"

#include <iterator>

namespace tarvelo {

namespace {
// Both ends are inclusive and the rows adjoin in ascending order: 5999999 is T50 and 6000000 is
// T60. The last row must stay the highest, because priceTableOrTop takes it as the top.
constexpr PriceTableInfo kTables[] = {
    {PriceTable::Normal, 1000000, 4999999, "NORMAL", "NORMAL", ""},
    {PriceTable::T50, 5000000, 5999999, "50000", "50.000", "50000"},
    {PriceTable::T60, 6000000, 6999999, "60000", "60.000", "60000"},
    {PriceTable::T70, 7000000, 7999999, "70000", "70.000", "70000"},
    {PriceTable::T80, 8000000, 8999999, "80000", "80.000", "80000"},
    {PriceTable::T90, 9000000, 9999999, "90000", "90.000", "90000"},
};
constexpr PriceTableInfo kNone{PriceTable::None, 0, 0, "", "", ""};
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

// 10000000 lies above 9999999 and gives T90, while 999999 lies below the first range and gives
// None.
PriceTable priceTableOrTop(long long code) {
    const PriceTableInfo& top = kTables[std::size(kTables) - 1];
    return code > top.last ? top.table : priceTableOf(code);
}

// Built once, with pointers into the constant list, so they stay valid for the whole run.
const std::vector<const PriceTableInfo*>& promotionTables() {
    static const std::vector<const PriceTableInfo*> v = [] {
        std::vector<const PriceTableInfo*> out;
        for (const auto& t : kTables)
            if (t.table != PriceTable::Normal) out.push_back(&t);
        return out;
    }();
    return v;
}

const PriceTableInfo& priceTableInfo(PriceTable t) {
    for (const auto& i : kTables)
        if (i.table == t) return i;
    return kNone;
}

} // namespace tarvelo
