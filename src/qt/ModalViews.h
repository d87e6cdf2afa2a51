#pragma once
#include "record/Form.h"

#include <QWidget>

#include <functional>
#include <string>

namespace tarvelo::qt {

// Builds and runs the dialog of a modal screen over a parent; true when it closed with Ok.
using ModalView = std::function<bool(Form&, QWidget* parent)>;

// The dialog of each modal screen, by the screen's class name ("TFormFlags" ...).
void registerModalView(const std::string& formClass, ModalView view);
// Runs the form's dialog over the modal dialog that is showing, else over `parent`. A form
// without a dialog closes as cancelled.
bool runModalView(Form& form, QWidget* parent);

} // namespace tarvelo::qt
