/*
 * Lets the simulator drive the TFrmLote screen and read its state back as JSON. One hook turns a
 * named step into calls on the form's grid, the other turns the list or the import report into
 * text. Both cast the plain Form to TFrmLote, so they must be registered under that screen name
 * alone. Bad arguments are thrown as SimError, while an unknown name comes back as false or
 * nullopt.
 */
#include "sim/Sim.h"

#include "batch/TFrmLote.h"

#include <QJsonDocument>

namespace tarvelo {

namespace {

// A null field must be filtered out before this call: std::get throws when the variant holds
// monostate.
std::string jsonValue(const FieldValue& v) {
    if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return shortestDouble(*d);
    return jsonString(std::get<std::string>(v));
}

} // namespace

// Returns the pairs without braces. The separator depends on what is already written, not on f, so
// a line whose first field is null gets no leading comma.
std::string jsonFields(const BatchLine& l) {
    std::string out;
    for (int f = 0; f < l.fields().size(); ++f) {
        if (std::holds_alternative<std::monostate>(l.value(f))) continue;
        if (!out.empty()) out += ", ";
        out += jsonString(l.fields()[f].name) + ": " + jsonValue(l.value(f));
    }
    return out;
}

namespace {

std::string dumpList(const BatchList& list) {
    std::string out = "[";
    for (int r = 0; r < list.count(); ++r) {
        if (r) out += ", ";
        out += "{" + jsonFields(list.line(r)) + "}";
    }
    return out + "]";
}

int lineNumber(const QJsonValue& v, const TFrmLote& lote, const char* what) {
    if (!v.isDouble() || v.toDouble() != static_cast<int>(v.toDouble()))
        throw SimError(std::string(what) + " takes a line number (1-based)");
    const int n = static_cast<int>(v.toDouble());
    if (n < 1 || n > lote.csDados.count())
        throw SimError("the list has no line " + std::to_string(n) + " (it has " +
                       std::to_string(lote.csDados.count()) + ")");
    return n - 1;
}

bool command(Simulator&, Form& form, const QString& name, const QJsonValue& arg) {
    auto& lote = static_cast<TFrmLote&>(form);
    if (name == "row") {
        lote.userSelectRow(lote.DBGrid1, lineNumber(arg, lote, "row"));
        return true;
    }
    if (name != "cell") return false;
    const QJsonObject o = arg.toObject();
    if (!arg.isObject() || !o.contains("row") || !o.contains("field") || !o.contains("value"))
        throw SimError("cell takes {\"row\": N, \"field\": FIELD, \"value\": TEXT}");
    const int row = lineNumber(o.value("row"), lote, "cell");
    const std::string field = o.value("field").toString().toStdString();
    const GridColumn* col = lote.DBGrid1.column(field);
    if (!col) throw SimError("the grid has no column " + field);
    if (col->readOnly) throw SimError("the column " + field + " is read-only in the grid");
    // A JSON null leaves the text empty, and a number is written with a decimal comma: 2.5 becomes
    // "2,5".
    const QJsonValue v = o.value("value");
    std::string text;
    if (v.isString()) text = v.toString().toStdString();
    else if (v.isDouble()) text = QString::number(v.toDouble(), 'g', 17).replace('.', ',').toStdString();
    else if (!v.isNull()) throw SimError("a cell value is a text or a number");
    lote.userEditCell(lote.DBGrid1, row, field, text);
    return true;
}

std::optional<std::string> dump(Form& form, const QString& name) {
    if (name == "relatorioImportacao")
        return QJsonDocument(static_cast<TFrmLote&>(form).relatorio.json())
            .toJson(QJsonDocument::Compact)
            .toStdString();
    if (name != "csDados") return std::nullopt;
    return dumpList(static_cast<TFrmLote&>(form).csDados);
}

} // namespace

void registerListScreenHooks() { Simulator::registerScreen("TFrmLote", {command, dump}); }

} // namespace tarvelo
