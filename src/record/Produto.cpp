/*
 * Derives the product kind flags from the class id and from case-sensitive text matches. Flags can
 * overlap: "BICICLETA ELETRICA" sets both ProdutoBikeEletrica and ProdutoBikeOuKit.
 */
#include "record/Produto.h"

namespace tarvelo {

namespace {
bool contains(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }
// Searching backwards from position 0 can match only at the start, so nothing further is scanned.
bool startsWith(const std::string& s, const char* w) { return s.rfind(w, 0) == 0; }
} // namespace

TipoProduto tipoProduto(long long classeId, const std::string& nome, const std::string& d) {
    TipoProduto t;
    t.ProdutoBikeUsada = classeId == kClasseBikeUsada;
    t.ProdutoBikeEletrica = contains(d, "BICICLETA") && contains(d, "ELETRICA");
    t.ProdutoBikeOuKit = contains(d, "BICICLETA") || contains(d, "KIT MONT");
    t.ProdutoGraxaOleo = contains(d, "GRAXA") || contains(d, "OLEO");
    t.ProdutoTinta = contains(d, "TINTA");
    t.ProdutoPneu = startsWith(nome, "PNEU");
    t.ProdutoCamara = startsWith(nome, "CAMARA");
    t.ProdutoPneuOuCamara = t.ProdutoPneu || t.ProdutoCamara;
    return t;
}

} // namespace tarvelo
