#pragma once
#include "FormBinding.h"
#include "TFormFlags.h"

#include <QDialog>

namespace tarvelo::qt {

// The flags dialog over its model: a fixed box centred on its parent, no title-bar buttons.
// The model's buttons (and Esc) close it.
class FlagsDialog : public QDialog {
    Q_OBJECT
public:
    FlagsDialog(TFormFlags& model, QWidget* parent = nullptr);

    FormBinding& binding() { return binding_; }
    // Shows the dialog modally; true when the model closed it with Ok.
    static bool run(TFormFlags& model, QWidget* parent);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TFormFlags& model_;
    FormBinding binding_;
};

} // namespace tarvelo::qt
