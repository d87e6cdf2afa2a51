#pragma once
#include <string>

namespace tarvelo {

// The price table a product code belongs to, by its range.
enum class PriceTable { None, Normal, T50, T60, T70, T80, T90 };

struct PriceTableInfo {
    PriceTable table;
    long long first;
    long long last;
    const char* label;        // in logs, expenses and promotion rows
    const char* messageLabel; // in messages
    const char* produtosTabela;
    const char* promocao;     // Tabela.Promocao, empty for normal
};

const PriceTableInfo* priceTableInfo(long long code); // nullptr outside every range
PriceTable priceTableOf(long long code);
const PriceTableInfo& priceTableInfo(PriceTable t);

} // namespace tarvelo
