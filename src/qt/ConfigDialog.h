#pragma once
#include "qt/ModelDialog.h"
#include "batch/TFormConfig.h"

namespace tarvelo::qt {

// The column configuration screen over its model: the blue bar, the layouts, the fields on the
// left, the purchase group, and the grid of the six price tables. The model's buttons (and Esc)
// close it.
class ConfigDialog : public ModelDialog {
    Q_OBJECT
public:
    ConfigDialog(TFormConfig& model, QWidget* parent = nullptr);

    // Shows the dialog modally; true when the model closed it with Ok.
    static bool run(TFormConfig& model, QWidget* parent);
};

} // namespace tarvelo::qt
