/*
 * Runs a script of JSON lines, one command per line, against the main screen and the modals it
 * opens, and writes dialogs and requested values as JSON lines to out_. After start() has brought
 * the screen up, runAll() feeds the lines to run(), and command() turns a command into a user
 * event, a field change, a routine call or a queued reply. Dialog replies and modal steps are
 * queued ahead, because a modal runs inside the command that opens it: runModal() then calls
 * command() again for the modal's form. Hooks registered for a form class get the first chance at
 * its commands and dumps. A bad step inside a modal reaches run() through modalStepError.
 */
#include "sim/Sim.h"

#include "engine/Engine.h"
#include "record/Numeric.h"
#include "data/Stores.h"
#include "batch/ListFile.h"
#include "batch/Importacao.h"
#include "batch/TFrmLote.h"
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <map>
#include <utility>
#include <istream>
#include <QJsonArray>
#include <ostream>

namespace tarvelo {

// Escapes byte by byte. The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass
// through unchanged; as a signed char they would be negative, fall below 0x20 and be written as
// escapes.
std::string jsonString(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                o += buf;
            } else {
                o.push_back(static_cast<char>(c));
            }
        }
    }
    return o + "\"";
}

namespace {
// A static local is built on first use, so a registration made before main() starts would still
// find a constructed map.
std::map<std::string, Simulator::ScreenHooks>& screenHooks() {
    static std::map<std::string, Simulator::ScreenHooks> h;
    return h;
}
} // namespace

void Simulator::registerScreen(const std::string& formClass, ScreenHooks hooks) {
    // A second registration for the same class replaces both hooks of the first.
    screenHooks()[formClass] = std::move(hooks);
}

namespace {
// A bad modal step: the screen that opened the modal runs it under its error guard, which
// would take it for a screen error. The step's message waits here, the modal closes as
// cancelled, and the line that opened it fails once the screen has returned.
std::string modalStepError;
} // namespace

Simulator::Simulator(const Options& o, std::ostream& out)
    : opt_(o), out_(out), clock_(std::make_unique<SimClock>(o.now)) {
    instalaPromocoes();
    // Has to come before the screen is built, since it affects the main screens built from then
    // on.
    instalaGravacao();
    screen_ = std::make_unique<TFormPrincipal>(dialogs_, *clock_, Folders{o.home, listFolder(o.lists)});
    instalaLote();
    instalaImportacao();
    registerListScreenHooks();
    registerHistoryHooks();
    // The replies are played by the script, so each dialog shown is reported as one line and
    // flushed at once; a reader at the other end of a pipe sees it before the command ends.
    dialogs_.onShown = [this](const ScriptedDialogs::Shown& s) {
        if (s.kind == Dialogs::Kind::File) {
            // A file dialog says nothing when its answer was queued.
            if (s.unanswered) out_ << "{\"dialog\": \"file\", \"closed\": \"cancel\"}\n";
            out_.flush();
            return;
        }
        out_ << "{\"dialog\": " << jsonString(dialogKindName(s.kind)) << ", \"caption\": " << jsonString(s.caption)
             << ", \"text\": " << jsonString(s.text) << "}\n";
        out_.flush();
    };
    // The return value is what the code that opened the modal sees as its result: true for OK,
    // false for a modal that was cancelled or left unfinished.
    dialogs_.onModal = [this](Form& f) { return runModal(f); };
}

Simulator::~Simulator() = default;

// Without a database the screen is started but not activated here; a script can do that with the
// activate command. With one, false means that the start failed, and the screen is then not
// activated either.
bool Simulator::start() {
    if (opt_.noDb) {
        screen_->startWithoutDatabase("Tarvelo", opt_.user.toStdString());
        return true;
    }
    if (!screen_->start("Tarvelo", 0, opt_.database.toStdString(), opt_.user.toStdString(),
                        opt_.password.toStdString()))
        return false;
    screen_->activate(); // the screen is shown and becomes the active window
    return true;
}

// Stops at the first SimError with exit code 2, leaving the rest of the input unread; what earlier
// lines changed or printed stays. Other exceptions are not caught here.
int Simulator::runAll(std::istream& in, std::ostream& err) {
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so that the number in an error message matches
        // the line in the script.
        ++n;
        // The \r lets a blank line of a file with Windows line ends count as blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            run(line);
        } catch (const SimError& e) {
            err << "tarvelo-sim: line " << n << ": " << e.what() << "\n";
            return 2;
        }
    }
    return 0;
}

namespace {
// A line as an error message quotes it: its first 120 bytes, then how long it was.
std::string quoted(const std::string& line) {
    constexpr size_t kMax = 120;
    if (line.size() <= kMax) return line;
    // line[n] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut would
    // split a character, so n moves back to that character's first byte. With a two-byte character
    // at 119 and 120, line[120] is a continuation byte, n becomes 119 and 119 bytes are kept.
    size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n; // whole UTF-8 characters
    return line.substr(0, n) + "… (" + std::to_string(line.size()) + " bytes)";
}
} // namespace

// Throws SimError for a line that can't be read or a command that fails. When command() throws,
// settle() is skipped.
void Simulator::run(const std::string& line) {
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) throw SimError("malformed line: " + quoted(line));
    QJsonObject o = doc.object();
    // QJsonObject does not keep the order in which keys were written, so two commands in one
    // object would have no reliable sequence.
    if (o.size() != 1) throw SimError("a line holds exactly one command: " + quoted(line));
    command(*screen_, o.begin().key(), o.begin().value());
    // Fields set directly are followed by what the screen shows of them, as after a user step.
    screen_->settle();
    // Checked last, once the screen that opened the modal has returned. The exchange empties the
    // message as it is thrown; left in place, it would fail the next line as well.
    if (!modalStepError.empty()) throw SimError(std::exchange(modalStepError, {}));
}

// Throws for an unknown name, so callers can use the reference without a null check.
Control& Simulator::control(Form& form, const QString& name) {
    Control* c = form.find(name.toStdString());
    if (!c) throw SimError("unknown control: " + quoted(name.toStdString()));
    return *c;
}

namespace {
double number(const QJsonValue& v, const QString& what) {
    if (!v.isDouble()) throw SimError("a number is expected for " + what.toStdString());
    return v.toDouble();
}

// Null, lists and objects give an empty text, so setting an edit field to null passes it an empty
// text.
std::string text(const QJsonValue& v) {
    if (v.isString()) return v.toString().toStdString();
    if (v.isDouble()) return formatFixed(v.toDouble(), 0, false);
    if (v.isBool()) return v.toBool() ? "true" : "false";
    return {};
}

// Absent fields become zero or empty. The codes go through QVariant, so they can be given as a
// number or as a text of digits; Origem and Ipi_Saida take a JSON number, and a text there gives
// 0.
Produto productFrom(const QJsonObject& o) {
    Produto p;
    p.Codigo = o.value("Codigo").toVariant().toLongLong();
    // The fallback to Codigo depends on the key being absent: a Codigo_Referencia present as null
    // gives 0.
    p.Codigo_Referencia = o.contains("Codigo_Referencia") ? o.value("Codigo_Referencia").toVariant().toLongLong()
                                                          : p.Codigo;
    p.Nome = o.value("Nome").toString().toStdString();
    p.Fabricante = o.value("Fabricante").toString().toStdString();
    p.Classe_id = o.value("Classe_id").toVariant().toLongLong();
    p.Origem = o.value("Origem").toInt();
    p.Filo = o.value("Filo").toString().toStdString();
    p.CST_ICMS = o.value("CST_ICMS").toString().toStdString();
    p.Ipi_Saida = o.value("Ipi_Saida").toDouble();
    return p;
}

// A grid as a list of rows, one object per row, column title → cell text (or whether the
// cell is marked).
std::string gridJson(const Grid& g, bool marks) {
    // With marks set, the cells' marked flags are written as bare true/false in place of their
    // texts. A row shorter than the column list ends at its last cell, and a grid without rows
    // gives [].
    std::string o = "[";
    for (size_t r = 0; r < g.rows().size(); ++r) {
        o += r ? ", {" : "{";
        const Grid::Row& row = g.rows()[r];
        for (size_t c = 0; c < g.columns().size() && c < row.size(); ++c) {
            o += (c ? ", " : "") + jsonString(g.columns()[c]) + ": ";
            o += marks ? std::string(row[c].marked ? "true" : "false") : jsonString(row[c].text);
        }
        o += "}";
    }
    return o + "]";
}

// Returns null for a colour without a name here; valueOf() then falls back to hexColor().
const char* colorName(uint32_t c) {
    switch (c) {
    case color::Red: return "red";
    case color::Blue: return "blue";
    case color::Black: return "black";
    default: return nullptr;
    }
}

// Tab, Shift+Tab, Up/Down and the page keys; Left, Right, Home and End are among the editing keys.
std::optional<Key> movementKey(const std::string& k) {
    // The match is exact, capitals included. An empty result lets command() go on to the editing
    // keys and then to plain characters.
    static const std::pair<const char*, Key> kKeys[] = {
        {"Tab", Key::Tab},   {"Shift+Tab", Key::BackTab}, {"Up", Key::Up},
        {"Down", Key::Down}, {"PageUp", Key::PageUp},     {"PageDown", Key::PageDown},
    };
    for (const auto& [name, key] : kKeys)
        if (k == name) return key;
    return std::nullopt;
}

// The keys that move the caret, select and edit at it in a text field.
std::optional<Key> editingKey(const std::string& k) {
    static const std::pair<const char*, Key> kKeys[] = {
        {"Delete", Key::Delete},
        {"Home", Key::Home},
        {"End", Key::End},
        {"Left", Key::Left},
        {"Right", Key::Right},
        {"Shift+Home", Key::ShiftHome},
        {"Shift+End", Key::ShiftEnd},
        {"Shift+Left", Key::ShiftLeft},
        {"Shift+Right", Key::ShiftRight},
        {"Ctrl+A", Key::SelectAll},
        {"Ctrl+X", Key::Cut},
        {"Ctrl+C", Key::Copy},
        {"Ctrl+V", Key::Paste},
    };
    for (const auto& [name, key] : kKeys)
        if (k == name) return key;
    return std::nullopt;
}

// Pads to at least six digits, so 0xFF gives #0000FF.
std::string hexColor(uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", c);
    return buf;
}
} // namespace

// Runs one command on the given form, which is the main screen for a script line and the modal for
// a modal's step. Anything it can't carry out throws SimError.
void Simulator::command(Form& form, const QString& name, const QJsonValue& arg) {
    // Null on a modal. needMain() turns that into an error in the commands that need the main
    // screen, while the others work on either kind of form.
    auto* main = dynamic_cast<TFormPrincipal*>(&form);
    auto needMain = [&]() -> TFormPrincipal& {
        if (!main) throw SimError(name.toStdString() + " works on the main screen only");
        return *main;
    };
    // The hook comes before the built-in commands, so it can replace one of them for its form
    // class. Returning false hands the command on to the chain below.
    if (auto h = screenHooks().find(form.formClass());
        h != screenHooks().end() && h->second.command && h->second.command(*this, form, name, arg))
        return;
    if (name == "store") {
        TFormPrincipal& m = needMain();
        if (opt_.noDb) {
            m.cancelTypeAhead();
            // Without a database only the selection and the band-store flag change, so that a
            // replayed record is not reset by the store change.
            m.eLojas.setText(text(arg));
            // Reads the field back instead of using the argument, so that the flag and
            // LojaAnterior agree with what the field holds after setText().
            m.LojaBalcaoPorFaixa = isBandStore(m.eLojas.text());
            m.LojaAnterior = m.eLojas.text();
        } else {
            m.chooseStore(text(arg));
        }
    } else if (name == "product") {
        if (!opt_.noDb) throw SimError("product is for --no-db mode; load a product through eCodigo");
        if (!arg.isObject()) throw SimError("product takes an object");
        TFormPrincipal& m = needMain();
        // Run under the screen's guard, as the routines of the call command are, so that an
        // exception there is handled by the screen and not by runAll().
        m.guarded([&] { m.MostraProduto(productFrom(arg.toObject())); });
    } else if (name == "standard_prices") {
        if (!arg.isArray()) throw SimError("standard_prices takes a list of numbers");
        std::vector<double> list;
        for (const QJsonValue& v : arg.toArray()) list.push_back(number(v, "standard_prices"));
        // unique() drops only neighbouring duplicates, so the sort has to come first: 9.9, 5, 9.9
        // becomes 5, 9.9, 9.9 and then 5, 9.9. The result replaces the whole previous list, and an
        // empty list clears it.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        TFormPrincipal& m = needMain();
        m.precosPadrao = list;
    } else if (name == "set" || name == "write") {
        if (!arg.isObject()) throw SimError(name.toStdString() + " takes an object");
        const QJsonObject o = arg.toObject();
        // Fields are changed in the order of QJsonObject's keys, not in the script's; when the
        // order matters, use separate lines. If one field is refused, those before it keep their
        // new values.
        for (auto it = o.begin(); it != o.end(); ++it) {
            Control& c = control(form, it.key());
            // write hands a number to a numeric edit field through setValue(), where set goes
            // through setText() with a text.
            if (name == "write") {
                if (c.type() != ControlType::Edit || !static_cast<Edit&>(c).numeric())
                    throw SimError("write needs a numeric field: " + it.key().toStdString());
                static_cast<Edit&>(c).setValue(number(it.value(), it.key()));
                continue;
            }
            switch (c.type()) {
            case ControlType::Edit: static_cast<Edit&>(c).setText(text(it.value())); break;
            case ControlType::CheckBox:
                if (!it.value().isBool()) throw SimError("a check box takes true/false: " + it.key().toStdString());
                static_cast<CheckBox&>(c).setChecked(it.value().toBool());
                break;
            case ControlType::RadioButton: static_cast<RadioButton&>(c).setChecked(it.value().toBool()); break;
            case ControlType::ComboBox: static_cast<ComboBox&>(c).setText(text(it.value())); break;
            // Control types without a case of their own get the text as their caption, which is
            // also what valueOf() reads back for a label-like control.
            default: c.setCaption(text(it.value())); break;
            }
        }
    } else if (name == "enter" || name == "exit" || name == "focus" || name == "press" || name == "click") {
        if (!arg.isString()) throw SimError(name.toStdString() + " takes the name of a control, as a text");
        Control& c = control(form, arg.toString());
        if (name == "enter") form.userEnter(c);
        else if (name == "exit") form.userExit(c);
        else if (name == "focus") form.userFocus(c);
        else if (name == "press") form.userPress(c);
        else form.userClick(c);
    } else if (name == "key") {
        // Since text() converts the argument, the number 5 types the character 5. Named keys are
        // compared first, and a text that is neither a name nor a single character is refused.
        const std::string k = text(arg);
        if (k == "Enter") form.userKey(Key::Enter);
        else if (k == "Esc") form.userKey(Key::Esc);
        else if (k == "Backspace") form.userKey(Key::Backspace);
        else if (k == "F5") form.userKey(Key::F5);
        else if (k == "F6") form.userKey(Key::F6);
        else if (k == "F7") form.userKey(Key::F7);
        else if (k == "F8") form.userKey(Key::F8);
        else if (k == "F9") form.userKey(Key::F9);
        else if (auto m = movementKey(k)) form.userKey(*m);
        else if (auto e = editingKey(k)) form.userKey(*e);
        else if (QString::fromStdString(k).size() == 1) {
            // The test above counts UTF-16 units, while this loop sends UTF-8 bytes: é is one
            // character there and arrives here as two Key::Char calls, 0xC3 and 0xA9.
            for (char ch : k) form.userKey(Key::Char, ch);
        } else {
            throw SimError("unknown key: " + k);
        }
    } else if (name == "select") {
        // The caret and selection a click or a drag of the mouse leaves, without any event.
        if (!arg.isObject()) throw SimError("select takes {FIELD: [START, LENGTH]}");
        const QJsonObject o = arg.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            Control& c = control(form, it.key());
            if (c.type() != ControlType::Edit) throw SimError("select needs an edit field: " + it.key().toStdString());
            // A bare position is shorthand for an empty selection: 3 becomes [3, 0], the caret at
            // 3 with nothing selected.
            const QJsonArray a = it.value().isArray() ? it.value().toArray() : QJsonArray{it.value(), 0};
            if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
                throw SimError("select takes a position or [START, LENGTH]: " + it.key().toStdString());
            static_cast<Edit&>(c).setSelection(a[0].toInt(), a[1].toInt());
        }
    } else if (name == "clipboard") {
        form.clipboard().setText(text(arg));
    } else if (name == "call") {
        TFormPrincipal& m = needMain();
        const std::string routine = text(arg);
        // The routines work on a Registro, and the main screen is passed as one, so they read and
        // change the screen's own record. A new routine needs an entry here to be callable from a
        // script.
        static const std::pair<const char*, void (*)(Registro&)> kRoutines[] = {
            {"Calcular", Calcular},           {"DerivaPrecos", DerivaPrecos},
            {"DerivaPrecosA", DerivaPrecosA}, {"DerivaPrecosB", DerivaPrecosB},
            {"DerivaFora", DerivaFora},       {"CalculaLucroBalcao", CalculaLucroBalcao},
        };
        auto it = std::find_if(std::begin(kRoutines), std::end(kRoutines),
                               [&](const auto& r) { return routine == r.first; });
        if (it == std::end(kRoutines)) throw SimError("unknown routine: " + routine);
        m.guarded([&] { it->second(m); });
    } else if (name == "answer") {
        const std::string a = text(arg);
        if (a != "yes" && a != "no") throw SimError("answer is \"yes\" or \"no\"");
        dialogs_.queueAnswer(a == "yes");
    } else if (name == "modal") {
        if (!arg.isObject()) throw SimError("modal takes {\"form\": CLASS, \"steps\": [...]}");
        // Has to be sent before the command that opens the modal, because the steps run while that
        // command is still in progress. The entry goes to the innermost scope: sent as a step of a
        // modal, it is dropped when that modal ends without having used it.
        modals_.back().push_back({arg.toObject().value("form").toString(), arg.toObject().value("steps").toArray()});
    } else if (name == "file" || name == "input") {
        if (!arg.isString() && !arg.isNull()) throw SimError(name.toStdString() + " takes a text or null");
        // Null stays an empty optional and so remains distinct from "", which is a reply with an
        // empty text.
        std::optional<std::string> a;
        if (arg.isString()) a = arg.toString().toStdString();
        if (name == "file") dialogs_.queueFile(std::move(a));
        else dialogs_.queueInput(std::move(a));
    } else if (name == "dump") {
        dump(form, arg);
    } else if (name == "activate") {
        form.activate();
    } else if (name == "wait") {
        // The screen's time moves on by that much: an interval such as the type-ahead's passes.
        const double ms = number(arg, "wait");
        if (ms < 0) throw SimError("wait takes a number of milliseconds, not negative");
        // The clock moves before the form is told, so that the form sees the new time when it
        // looks for intervals that have run out. A fraction of a millisecond is cut off: 250.9
        // advances 250.
        clock_->advance(static_cast<qint64>(ms));
        form.userTimePassed();
    } else {
        throw SimError("unknown command: " + name.toStdString());
    }
}

// Searches from the innermost scope outwards and, within a scope, in the order queued, so two
// entries for the same class serve its first and second opening. A match is removed and used once.
// On false, steps is left as it was.
bool Simulator::takeModal(const QString& formClass, QJsonArray& steps) {
    for (auto scope = modals_.rbegin(); scope != modals_.rend(); ++scope) {
        for (auto it = scope->begin(); it != scope->end(); ++it) {
            if (it->form != formClass) continue;
            steps = it->steps;
            scope->erase(it);
            return true;
        }
    }
    return false;
}

// Closing runs under the form's guard, since it can run the form's own code. The line is written
// even if the form had already closed.
void Simulator::closeUnfinished(Form& form) {
    // Closed as by the window's close box, and said so.
    if (!form.closed()) form.guarded([&] { form.closeByUser(); });
    out_ << "{\"modal\": " << jsonString(form.formClass()) << ", \"closed\": \"cancel\"}\n";
}

// Called through dialogs_.onModal while the command that opened the form waits. A modal nobody
// queued steps for is closed at once as cancelled, so a script can't hang on it.
bool Simulator::runModal(Form& form) {
    QJsonArray steps;
    if (!takeModal(form.formClass(), steps)) {
        closeUnfinished(form);
        return false;
    }
    // What the steps queue serves what this modal opens, before anything queued outside it.
    modals_.emplace_back();
    dialogs_.pushScope();
    // The destructor drops both scopes on every way out, exceptions included, which keeps modals_
    // and the dialogs' scopes in step. Being declared outside the try, it outlives the closing of
    // the form below, so replies queued by the steps can still serve a question asked while
    // closing.
    struct Scope {
        Simulator& s;
        ~Scope() {
            s.modals_.pop_back();
            s.dialogs_.popScope();
        }
    } scope{*this};
    try {
        for (const QJsonValue& s : steps) {
            if (!s.isObject() || s.toObject().size() != 1) throw SimError("a modal step is one command object");
            command(form, s.toObject().begin().key(), s.toObject().begin().value());
            if (!modalStepError.empty()) break; // a modal opened by this one had a bad step
            // A step that closes the form ends the run; steps queued after it are dropped without
            // an error.
            if (form.closed()) break;
        }
    } catch (const SimError& e) {
        // Kept instead of rethrown, because the opener's guard would take it. An outer modal stops
        // on finding it set and adds nothing, so the message names the modal whose step was bad.
        modalStepError = std::string("in the modal ") + form.formClass() + ": " + e.what();
        if (!form.closed()) form.guarded([&] { form.closeByUser(); });
        return false;
    }
    if (form.closed()) return form.modalResultOk();
    // The steps ran out, or a nested modal failed, with the form still open.
    closeUnfinished(form);
    return false;
}

// Returns a piece of JSON ready to be put into the line: texts come back quoted, while numbers,
// booleans and lists are bare. A hook that returns no value leaves the request to the code below.
std::string Simulator::valueOf(Form& form, const QString& pedido) {
    if (auto h = screenHooks().find(form.formClass()); h != screenHooks().end() && h->second.dump)
        if (auto v = h->second.dump(form, pedido)) return *v;
    // Splits at the first colon: DBGrid1.Perc:visible gives the name DBGrid1.Perc and the
    // attribute visible. Without a colon the attribute is empty, which asks for the control's main
    // value.
    const QString name = pedido.section(':', 0, 0);
    const QString attr = pedido.section(':', 1);
    // A control that is itself named clipboard takes precedence over the form's clipboard.
    if (pedido == "clipboard" && !form.find("clipboard")) return jsonString(form.clipboard().text());
    // A grid column: "DBGrid1.Perc:visible".
    if (name.contains('.')) {
        Control& g = control(form, name.section('.', 0, 0));
        // A control that is not a data grid ends in the same error as a column that doesn't exist.
        GridColumn* col = g.type() == ControlType::DataGrid
                              ? static_cast<DataGrid&>(g).column(name.section('.', 1).toStdString())
                              : nullptr;
        if (!col) throw SimError("unknown grid column: " + name.toStdString());
        if (attr == "visible") return col->visible ? "true" : "false";
        if (attr.isEmpty()) return jsonString(col->title);
        throw SimError("unknown attribute: " + pedido.toStdString());
    }
    Control& c = control(form, name);
    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    if (attr.isEmpty()) {
        switch (c.type()) {
        case ControlType::Edit: return jsonString(static_cast<Edit&>(c).text());
        case ControlType::CheckBox: return boolean(static_cast<CheckBox&>(c).checked());
        case ControlType::RadioButton: return boolean(static_cast<RadioButton&>(c).checked());
        case ControlType::ComboBox: return jsonString(static_cast<ComboBox&>(c).text());
        case ControlType::Grid: return gridJson(static_cast<Grid&>(c), false);
        case ControlType::ProgressBar: return std::to_string(static_cast<ProgressBar&>(c).position());
        default: return jsonString(c.caption());
        }
    }
    if (c.type() == ControlType::Edit && attr == "caret") return std::to_string(static_cast<Edit&>(c).caret());
    if (c.type() == ControlType::Edit && attr == "selection") {
        const auto& e = static_cast<Edit&>(c);
        // The same [START, LENGTH] form that the select command takes, so a dumped selection can
        // be sent back.
        return "[" + std::to_string(e.selStart()) + ", " + std::to_string(e.selLength()) + "]";
    }
    if (attr == "marked" && c.type() == ControlType::Grid) return gridJson(static_cast<Grid&>(c), true);
    // A data grid's current row, 1-based; 0 when none.
    if (attr == "row" && c.type() == ControlType::DataGrid) {
        const GridData* d = static_cast<DataGrid&>(c).data();
        // currentRow() counts from 0, so the first row is shown as 1; a grid without data gives 0.
        return std::to_string(d ? d->currentRow() + 1 : 0);
    }
    // A drop-down's items in order, as a list of texts.
    if (attr == "items" && c.type() == ControlType::ComboBox) {
        std::string o = "[";
        // The size tells whether an item came before: o is just the bracket until the first one,
        // and even an empty item adds its two quotes.
        for (const std::string& item : static_cast<ComboBox&>(c).items())
            o += (o.size() > 1 ? ", " : "") + jsonString(item);
        return o + "]";
    }
    if (attr == "color") {
        const char* n = colorName(c.fontColor());
        return jsonString(n ? n : hexColor(c.fontColor()));
    }
    if (attr == "background") return jsonString(hexColor(c.color()));
    if (attr == "read") {
        // The footer's figures: whether they show a footer that was read.
        auto* m = dynamic_cast<TFormPrincipal*>(&form);
        // On a modal m is null, so the request is refused there as it is for a control outside the
        // footer.
        if (!m || !m->figuraDoRodape(c)) throw SimError("read is for the footer's figures: " + name.toStdString());
        return boolean(m->rodapeLido);
    }
    if (attr == "readonly") return boolean(c.readOnly());
    if (attr == "enabled") return boolean(c.enabled());
    if (attr == "visible") return boolean(c.shown()); // a control of a hidden group is not visible
    if (attr == "tabstop") return boolean(c.tabStop());
    if (attr == "focused") return boolean(form.focused() == &c);
    if (attr == "left") return std::to_string(c.left());
    if (attr == "top") return std::to_string(c.top());
    throw SimError("unknown attribute: " + pedido.toStdString());
}

// Values come out in the order asked for, unlike the fields of a set. The line is built whole
// before it is written, so an unknown name throws without leaving half a line in the output.
void Simulator::dump(Form& form, const QJsonValue& arg) {
    QJsonArray names;
    if (arg.isArray()) names = arg.toArray();
    else if (arg.isString()) names.append(arg);
    else throw SimError("dump takes a list of names");
    std::string line = "{";
    bool first = true;
    for (const QJsonValue& v : names) {
        const QString pedido = v.toString();
        std::string value = valueOf(form, pedido);
        if (!first) line += ", ";
        first = false;
        line += jsonString(pedido.toStdString()) + ": " + value;
    }
    out_ << line << "}\n";
    out_.flush();
}

} // namespace tarvelo
