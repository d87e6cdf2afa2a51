#pragma once
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo::test {

// Records what the screen shows for a moment: the progress texts and the status label.
struct Rastro : FormObserver {
    std::vector<std::string> progresso, status;
    void controlChanged(Control& c) override {
        if (c.name() == "Panel1" && c.visible() && (progresso.empty() || progresso.back() != c.caption()))
            progresso.push_back(c.caption());
        if (c.name() == "Label8" && !c.caption().empty()) status.push_back(c.caption());
    }
};

// The head store VELDRA and the store KORVANE with the same families, a support database
// with the clerk's permissions, and dbconfig.ini pointing at them. Every test starts from the
// same rows:
//   1000001: every variant (5000001 12,00, 6000001 15,00, 7000001 14,00, 8000001 12,00,
//            9000001 10,00), quantity breaks 3/6/12/24, flags 3, 12, 4, 5, 6, 7, "B";
//   1000010: 5000010 at 12,00 and 8000010 at 11,99;
//   1000020: no variants and no flags;
//   1000030: 6000030 whose promotion row cannot be deleted and 9000030 whose row cannot be
//            inserted (KORVANE only).
class PromocoesDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new DbFolder;
        veldra = dbs->create("veldra.fdb");
        korvane = dbs->create("korvane.fdb");
        suporte = createSuporte(*dbs);
        execSql(korvane, {"alter table Tabela add constraint ck_teste_insercao check (Codigo <> 9000030)",
                          "create exception e_teste_remocao 'linha protegida'",
                          "create trigger tabela_teste_remocao for Tabela before delete as begin "
                          "if (old.Codigo = 6000030) then exception e_teste_remocao; end"});
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }

    static QString produto(long long codigo, long long ref, double v1) {
        return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Filo, Estoque_Atual, "
                       "Veldra1, Veldra2, Veldra3, Veldra4, Quant1, Quant2, Quant3, Quant4) values "
                       "(%1, %2, 'PNEU %1', 'VIPAL', 'M', 10, %3, %4, %5, %6, 3, 6, 12, 24)")
            .arg(codigo)
            .arg(ref)
            .arg(v1, 0, 'f', 2)
            .arg(v1 + 1, 0, 'f', 2)
            .arg(v1 + 2, 0, 'f', 2)
            .arg(v1 + 3, 0, 'f', 2);
    }

    PromocoesDb() : s(dialogs, clock, {home.path(), {}}) {
        for (const QString& db : {veldra, korvane}) {
            execSql(db, {"delete from Tabela where Codigo <> 6000030", "delete from N_Promocao", "delete from Produtos",
                         produto(1000001, 1000001, 20), produto(5000001, 1000001, 12), produto(6000001, 1000001, 15),
                         produto(7000001, 1000001, 14), produto(8000001, 1000001, 12), produto(9000001, 1000001, 10),
                         produto(1000010, 1000010, 20), produto(5000010, 1000010, 12), produto(8000010, 1000010, 11.99),
                         produto(1000020, 1000020, 20), produto(1000030, 1000030, 20), produto(6000030, 1000030, 15),
                         produto(9000030, 1000030, 10),
                         "insert into N_Promocao (Produto, Flag1, Flag2, Flag3, Flag4, Flag5, Flag6, Flag_Abc) "
                         "values (1000001, 3, 12, 4, 5, 6, 7, 'B')"});
        }
        // The undeletable row stays from one test to the next; KORVANE alone has it.
        execSql(korvane, {"update or insert into Tabela (ID, Codigo, Promocao, Loja) values (-1, 6000030, '60000', "
                          "'BRESSAL') matching (ID)"});
        writeDbConfig(home.path(), *dbs, {{"VELDRA", veldra}, {"KORVANE", korvane}}, suporte);
        s.chCalculado.setChecked(false); // the load leaves the stored figures alone
        EXPECT_TRUE(
            s.start("Tarvelo", 1, veldra.toStdString(), testUser().toStdString(), testPassword().toStdString()));
        s.activate();
        s.setObserver(&rastro);
    }
    ~PromocoesDb() override { s.setObserver(nullptr); }

    // Loads a product the user's way at a store.
    void carrega(const std::string& loja, const std::string& codigo) {
        if (s.eLojas.text() != loja) s.chooseStore(loja);
        s.userFocus(s.eCodigo);
        s.eCodigo.setText(codigo);
        s.userKey(Key::Enter);
        // The head store shows its origin hints; nothing else may show.
        for (const auto& d : dialogs.shown) ASSERT_EQ(d.text.rfind("ORIGEM DO PRODUTO", 0), 0u) << d.text;
        dialogs.shown.clear();
        rastro.progresso.clear();
    }
    // A click on a promotion box as the mouse makes it: press, then click.
    void marca(CheckBox& c) {
        s.userPress(c);
        s.userClick(c);
    }
    // The promotion rows of a code at the selected store: "table loja valor1 q1 q2 q3 q4 codref".
    std::vector<std::string> linhas(long long codigo) {
        Rows r = s.Qry_Geral.open("select Promocao, Loja, Valor1, Valor2, Valor3, Valor4, Quant1, Quant2, Quant3, "
                                  "Quant4, CodRef from Tabela where Codigo = :c order by ID",
                                  {{":c", codigo}});
        std::vector<std::string> out;
        for (int i = 0; i < r.size(); ++i) {
            QString l = r.text(i, "Promocao") + " " + r.text(i, "Loja");
            for (const char* v : {"Valor1", "Valor2", "Valor3", "Valor4"})
                l += " " + QString::number(r.number(i, v), 'f', 2);
            for (const char* q : {"Quant1", "Quant2", "Quant3", "Quant4", "CodRef"})
                l += " " + QString::number(r.integer(i, q));
            out.push_back(l.toStdString());
        }
        return out;
    }
    long long linhasDaFamilia(long long ref) {
        return s.Qry_Geral
            .open("select count(*) as n from Tabela where CodRef = :r or Codigo in "
                  "(select Codigo from Produtos where Codigo_Referencia = :r)",
                  {{":r", ref}})
            .integer(0, "n");
    }
    std::string quantidades(long long codigo) {
        Rows r = s.Qry_Geral.open("select Quant1, Quant2, Quant3, Quant4 from Produtos where Codigo = :c",
                                  {{":c", codigo}});
        return QString("%1 %2 %3 %4")
            .arg(r.integer(0, "Quant1"))
            .arg(r.integer(0, "Quant2"))
            .arg(r.integer(0, "Quant3"))
            .arg(r.integer(0, "Quant4"))
            .toStdString();
    }
    QString errorLog() const { return readErrorLog(home.path()); }

    static inline DbFolder* dbs = nullptr;
    static inline QString veldra, korvane, suporte;
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(9, 0))};
    TFormPrincipal s;
    Rastro rastro;
};

} // namespace tarvelo::test
