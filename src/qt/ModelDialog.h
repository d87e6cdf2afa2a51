#pragma once
#include "qt/FormBinding.h"

#include <QDialog>

namespace tarvelo::qt {

// A modal screen's dialog over its model: a fixed box with no title-bar buttons, the widget
// focus where the model's is when it shows. The model's buttons (and Esc) close it.
class ModelDialog : public QDialog {
    Q_OBJECT
public:
    ModelDialog(Form& model, QWidget* parent);
    FormBinding& binding() { return binding_; }
    // Runs the dialog until the model closes; true when it closed with Ok.
    bool runModel();

protected:
    void showEvent(QShowEvent* e) override;
    // A list screen's window: its object name, numbers aligned right, and a button to maximize it.
    void setUpListWindow(const char* objectName);
    Form& model_;
    FormBinding binding_;
};

} // namespace tarvelo::qt
