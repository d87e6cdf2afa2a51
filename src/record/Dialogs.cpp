#include "record/Dialogs.h"

#include <QElapsedTimer>

namespace tarvelo {

qint64 Clock::msecs() const {
    static QElapsedTimer desde = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return desde.elapsed();
}

const char* dialogKindName(Dialogs::Kind k) {
    switch (k) {
    case Dialogs::Kind::Message: return "message";
    case Dialogs::Kind::Information: return "information";
    case Dialogs::Kind::Error: return "error";
    case Dialogs::Kind::Confirm: return "confirm";
    case Dialogs::Kind::Input: return "input";
    case Dialogs::Kind::File: return "file";
    }
    return "message";
}

const char* dialogCaption(Dialogs::Kind k) {
    switch (k) {
    case Dialogs::Kind::Information: return "Informação";
    case Dialogs::Kind::Error: return "Erro";
    case Dialogs::Kind::Confirm: return "Confirmação";
    default: return "";
    }
}

void ScriptedDialogs::show(Kind k, std::string caption, const std::string& text, bool unanswered) {
    shown.push_back({k, std::move(caption), text, unanswered});
    if (onShown) onShown(shown.back());
}

// Scopes are searched per kind: if the inner one holds only an input, a confirmation still takes
// the outer answer. When all are empty, out keeps the caller's value.
template <class T>
bool ScriptedDialogs::take(std::deque<T> Queues::*q, T& out) {
    for (auto it = nested_.rbegin(); it != nested_.rend(); ++it) {
        if (((*it).*q).empty()) continue;
        out = std::move(((*it).*q).front());
        ((*it).*q).pop_front();
        return true;
    }
    if ((queued.*q).empty()) return false;
    out = std::move((queued.*q).front());
    (queued.*q).pop_front();
    return true;
}

// Shown before the answer is taken, so onShown can still queue the reply to this very box.
bool ScriptedDialogs::confirm(const std::string& text) {
    show(Kind::Confirm, dialogCaption(Kind::Confirm), text);
    bool a = false;
    take(&Queues::answers, a);
    return a;
}

std::optional<std::string> ScriptedDialogs::input(const std::string& caption, const std::string& prompt,
                                                  const std::string& initial) {
    std::optional<std::string> a;
    // Taken before showing because the record needs the flag; a reply queued from onShown serves a
    // later box. A queued nullopt cancels yet counts as answered.
    const bool answered = take(&Queues::inputs, a);
    show(Kind::Input, caption, prompt, !answered);
    return a;
}

std::optional<std::string> ScriptedDialogs::openFile(const FileOptions& options) {
    fileDialogs.push_back(options);
    std::optional<std::string> a;
    const bool answered = take(&Queues::files, a);
    show(Kind::File, options.caption, options.filter, !answered);
    return a;
}

bool ScriptedDialogs::runModal(Form& form) {
    if (onModal) return onModal(form);
    return false;
}

} // namespace tarvelo
