#pragma once
#include "FormBinding.h"
#include "TFormConfig.h"

#include <QDialog>

namespace tarvelo::qt {

// The column configuration screen over its model: the blue bar, the fields on the left, the
// purchase group, and the grid of the six price tables. The model's buttons (and Esc) close it.
class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    ConfigDialog(TFormConfig& model, QWidget* parent = nullptr);

    FormBinding& binding() { return binding_; }
    // Shows the dialog modally; true when the model closed it with Ok.
    static bool run(TFormConfig& model, QWidget* parent);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TFormConfig& model_;
    FormBinding binding_;
};

} // namespace tarvelo::qt
