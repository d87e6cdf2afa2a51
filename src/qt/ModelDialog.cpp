/*
 * Ties a modal dialog to a form model: the model supplies the title, the focused control and the
 * result, while the binding works between model and widgets.
 */
#include "qt/ModelDialog.h"

namespace tarvelo::qt {

ModelDialog::ModelDialog(Form& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(model),
      binding_(model, this) {
    setWindowTitle(QString::fromStdString(model.caption));
}

void ModelDialog::setUpListWindow(const char* objectName) {
    setObjectName(objectName);
    binding_.setNumericRightAligned(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
}

void ModelDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    binding_.focusChanged(model_.focused());
}

bool ModelDialog::runModel() {
    exec(); // ends when the binding hides the dialog of a closed model
    // The return code of exec() is not used: a dialog that ended with its model still open counts
    // as not Ok.
    return model_.closed() && model_.modalResultOk();
}

} // namespace tarvelo::qt
