#include "record/Dialogs.h"

namespace tarvelo {

const char* dialogKindName(Dialogs::Kind k) {
    switch (k) {
    case Dialogs::Kind::Message: return "message";
    case Dialogs::Kind::Information: return "information";
    case Dialogs::Kind::Error: return "error";
    case Dialogs::Kind::Confirm: return "confirm";
    }
    return "message";
}

void ScriptedDialogs::show(Kind k, std::string caption, const std::string& text) {
    shown.push_back({k, std::move(caption), text});
    if (onShown) onShown(shown.back());
}

bool ScriptedDialogs::confirm(const std::string& text) {
    show(Kind::Confirm, "Confirmação", text);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedDialogs::runModal(Form& form) {
    if (onModal) return onModal(form);
    return false;
}

} // namespace tarvelo
