#pragma once
#include "qt/ModelDialog.h"
#include "promotions/TFormFlags.h"

namespace tarvelo::qt {

// The flags dialog over its model: a fixed box centred on its parent, no title-bar buttons.
// The model's buttons (and Esc) close it.
class FlagsDialog : public ModelDialog {
    Q_OBJECT
public:
    FlagsDialog(TFormFlags& model, QWidget* parent = nullptr);

    // Shows the dialog modally; true when the model closed it with Ok.
    static bool run(TFormFlags& model, QWidget* parent);
};

} // namespace tarvelo::qt
