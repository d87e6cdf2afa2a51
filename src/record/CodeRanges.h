#pragma once
#include <string>
#include <vector>

namespace tarvelo {

// The price table a product code belongs to, by its range.
enum class PriceTable { None, Normal, T50, T60, T70, T80, T90 };

struct PriceTableInfo {
    PriceTable table;
    long long first;
    long long last;
    const char* label;        // in logs, expenses and promotion rows
    const char* messageLabel; // in messages
    const char* promocao;     // Tabela.Promocao, empty for normal
};

// The only place that knows the ranges. A code is in the range that holds it, and nothing
// else; where a rule lets the top table go on upwards, priceTableOrTop says so.
const PriceTableInfo* priceTableInfo(long long code); // nullptr outside every range
PriceTable priceTableOf(long long code);              // None outside every range
// The one rule for codes above the last range: they belong to the last (90 000) table.
// Codes below the first range still have none.
PriceTable priceTableOrTop(long long code);
const PriceTableInfo& priceTableInfo(PriceTable t);
// The promotion tables 50 000 to 90 000, in order.
const std::vector<const PriceTableInfo*>& promotionTables();

} // namespace tarvelo
