#pragma once
#include "data/Database.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tarvelo {

class TFormPrincipal;

// One product row a save writes: code (0 for a variant that does not exist), table label,
// quantities, the six prices and the exit cost.
struct LinhaGravacao {
    long long codigo = 0;
    std::string tabela;
    std::array<long long, 4> q{};
    std::array<double, 6> p{};
    double custo = 0;
    bool promocao70 = false; // the 70 000 promotion row is written too
};

// The main screen's parts that live in libraries above the screen's own: the promotion panel
// with the flags (promotions/) and the save (saving/). Each library installs a factory in
// module(); a screen builds one part of each kind and reaches it only through these classes.
class PartePromocoes {
public:
    virtual ~PartePromocoes() = default;
    virtual void LimpaPainelPromocoes() = 0;   // every box unticked and disabled, the fields too
    virtual void LiberaPainelPromocoes() = 0;  // boxes, labels and fields enabled
    virtual void CarregaPainelPromocoes() = 0; // the loaded family's promotion rows in the panel
    // The read CarregaPainelPromocoes makes for the family of `referencia` (to be read ahead).
    virtual BoundSql LeituraPainel(long long referencia) const = 0;
};

class ParteGravacao {
public:
    virtual ~ParteGravacao() = default;
    virtual void GravarCalculo() = 0;
    // The rows the save would write for the screen as it stands, in the order it writes them.
    // Reads the screen only; throws ConversionError when a field it reads is not a number.
    virtual std::vector<LinhaGravacao> LinhasGravacao() const = 0;
};

} // namespace tarvelo
