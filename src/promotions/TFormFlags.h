#pragma once
#include "record/Controls.h"
#include "record/Form.h"

#include <array>
#include <string>

namespace tarvelo {

// The flags dialog: the six numeric promotion flags of a product family and its ABC letter,
// edited together. It closes through its two buttons (or Esc, as Cancelar).
class TFormFlags : public Form {
public:
    TFormFlags(Dialogs& dialogs, const Clock& clock);
    const char* formClass() const override { return "TFormFlags"; }

    // What the dialog hands back: the six flags and the letter ("" for none).
    struct Valores {
        std::array<long long, 6> flag{0, 0, 0, 0, 0, 0};
        std::string abc;
    };
    // Shows the stored values (the letter selected when it is one of the items) and puts the
    // focus on the first flag.
    void mostra(const Valores& v);
    // The values as the dialog shows them: an empty or unreadable flag reads 0, the empty item
    // (or no selection) reads as no letter.
    Valores valores() const;

    std::array<Edit*, 6> flags{};

    Edit eFlag1{*this, "eFlag1"};
    Edit eFlag2{*this, "eFlag2"};
    Edit eFlag3{*this, "eFlag3"};
    Edit eFlag4{*this, "eFlag4"};
    Edit eFlag5{*this, "eFlag5"};
    Edit eFlag6{*this, "eFlag6"};
    ComboBox eFlagAbc{*this, "eFlagAbc"};
    Button btOk{*this, "btOk", "Ok"};
    Button Button2{*this, "Button2", "Cancelar"};

    static constexpr size_t kMaxDigitos = 3;

protected:
    bool formKey(Key k) override;
};

} // namespace tarvelo
