#include "promotions/TFormFlags.h"

#include "record/Numeric.h"

namespace tarvelo {

TFormFlags::TFormFlags(Dialogs& dialogs, const Clock& clock) : Form(dialogs, clock) {
    caption = "Flags";
    flags = {&eFlag1, &eFlag2, &eFlag3, &eFlag4, &eFlag5, &eFlag6};
    std::vector<std::string> letras{""};
    for (char c = 'A'; c <= 'Z'; ++c) letras.emplace_back(1, c);
    eFlagAbc.setItems(std::move(letras));
    eFlagAbc.setCaption("Flag ABC");

    for (size_t i = 0; i < flags.size(); ++i) {
        Edit* e = flags[i];
        e->setCaption("Flag " + std::to_string(i + 1));
        // Digits only, at most three of them; Enter moves on.
        e->filter = digitsOnly;
        e->maxLength = static_cast<int>(kMaxDigitos);
        e->OnKeyPress = [this](char& ch) {
            if (ch == '\r') {
                ch = 0;
                selectNext(true);
            }
        };
    }
    eFlagAbc.OnKeyPress = [this](char& ch) {
        if (ch == '\r') {
            ch = 0;
            selectNext(true);
        }
    };
    btOk.OnClick = [this] { closeModal(true); };
    Button2.OnClick = [this] { closeModal(false); };
    setTabOrder({&eFlag1, &eFlag2, &eFlag3, &eFlag4, &eFlag5, &eFlag6, &eFlagAbc, &btOk, &Button2});
}

void TFormFlags::mostra(const Valores& v) {
    for (size_t i = 0; i < flags.size(); ++i) flags[i]->setText(std::to_string(v.flag[i]));
    // No selection when the stored letter is not one of the items (an empty one selects the
    // empty item).
    int idx = -1;
    for (size_t i = 0; i < eFlagAbc.items().size(); ++i)
        if (eFlagAbc.items()[i] == v.abc) idx = static_cast<int>(i);
    eFlagAbc.setItemIndex(idx);
    focus(eFlag1);
    eFlag1.selectAll(); // typing replaces the shown value, as on a field just entered
}

TFormFlags::Valores TFormFlags::valores() const {
    Valores v;
    for (size_t i = 0; i < flags.size(); ++i) v.flag[i] = toIntDef(flags[i]->text(), 0);
    v.abc = eFlagAbc.itemIndex() > 0 ? eFlagAbc.text() : std::string();
    return v;
}

bool TFormFlags::formKey(Key k) { return modalDialogKey(k); }

} // namespace tarvelo
