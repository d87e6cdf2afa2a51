#pragma once
#include "qt/ModelDialog.h"
#include "UTarvelo/TFormMargem.h"

namespace tarvelo::qt {

// "Preço pela margem" over its model. The model's buttons, Enter and Esc close it.
class MargemDialog : public ModelDialog {
    Q_OBJECT
public:
    MargemDialog(TFormMargem& model, QWidget* parent = nullptr);

    // Shows the dialog modally; true when the model closed it with Aplicar.
    static bool run(TFormMargem& model, QWidget* parent) { return MargemDialog(model, parent).runModel(); }
};

} // namespace tarvelo::qt
