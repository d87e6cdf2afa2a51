/*
 * Expands one price into six levels by the rules of the code's price table, touching no screen
 * field and giving no value for a code outside the tables handled here.
 */
#include "record/CodeRanges.h"
#include "engine/Engine.h"
#include "record/Numeric.h"

namespace tarvelo {

std::optional<std::array<double, 6>> NiveisPrecoUnico(long long codigo, double x, bool lojaPorFaixa) {
    double l1 = 0, l3 = 0, l4 = 0;
    switch (priceTableOf(codigo)) {
    case PriceTable::Normal:
        l1 = x - x * 0.045;
        l3 = x + x * 0.025;
        l4 = x + x * 0.05;
        break;
    case PriceTable::T50:
        l1 = x * 0.97;
        l3 = x / 0.985;
        l4 = l3 / 0.985;
        break;
    case PriceTable::T70:
        l1 = x - x * 0.01;
        l3 = x * 1.01;
        l4 = l3 * 1.01;
        break;
    default: return std::nullopt;
    }
    // For 100 in the Normal table the levels are 95.50, 100, 102.50, 105, 105 and 110.25;
    // lojaPorFaixa turns the last two into 100 and 110.
    double l5 = l4, l6 = l4 * 1.05;
    if (lojaPorFaixa) {
        l5 = x * fatorBalcao(x);
        l6 = l5 * 1.1;
    }
    // Intermediate values stay at full double precision; only the written ones are rounded.
    std::array<double, 6> niveis{l1, x, l3, l4, l5, l6};
    for (double& v : niveis) v = roundToStep(v, 0.01);
    return niveis;
}

} // namespace tarvelo
