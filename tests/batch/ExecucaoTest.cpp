/*
 * Checks how a batch line turns into database statements and how a list of lines is vetted before
 * the first write, with no database involved. The cases build BatchLine objects from column names
 * and values, then pass them to comandoFlags and comandoCompras for the two upserts, or gather
 * them in a BatchList for conferirLinhas, where a predicate stands in for the lookup of the code
 * in the store. Refusals come back with a line number that starts at 1 and a reason, which
 * mensagemRecusa copies into the final message.
 */
#include "batch/Execucao.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace tarvelo;

namespace {

// Sets just the columns given, so a column left out keeps what a new BatchLine holds. For ABC and
// Obs that is an empty text, which counts as a value to write; a case that wants them left alone
// has to say "-".
BatchLine linha(const std::map<std::string, std::string>& campos) {
    BatchLine l;
    for (const auto& [campo, valor] : campos) l.set(campo, valor);
    return l;
}

// Puts names, values and types in one string, in the order the command holds its parameters. A
// trailing ' marks a text value: :flag1=3 was bound as a number and :flag1=10' as text, so a
// change of type fails the comparison too.
std::string params(const Comando& c) {
    std::string s;
    for (const auto& [nome, valor] : c.params)
        s += (s.empty() ? "" : " ") + nome.toStdString() + "=" + valor.toString().toStdString() +
             (valor.metaType().id() == QMetaType::QString ? "'" : "");
    return s;
}

// The reason each of the first `n` lines was refused, "" for a line that fits.
std::vector<std::string> motivos(const std::vector<LinhaRecusada>& recusadas, size_t n) {
    std::vector<std::string> v(n);
    for (const LinhaRecusada& r : recusadas) {
        // A number outside 1..n is added at the end instead of used as an index: the vector grows
        // longer than expected, so the comparison fails and shows the number. The test for less
        // than 1 catches 0, which would otherwise index v[-1].
        if (r.linha < 1 || static_cast<size_t>(r.linha) > n) v.push_back("line " + std::to_string(r.linha));
        else v[r.linha - 1] = r.motivo;
    }
    return v;
}

} // namespace

TEST(ComandosLote, FlagsAndPurchasesNameOnlyTheColumnsTheLineCarries) {
    struct Caso {
        std::map<std::string, std::string> campos;
        const char* flags; // statement F, "" when none
        const char* flagsParams;
        const char* compras; // statement C, "" when none
        const char* comprasParams;
    };
    // Flags are bound as numbers after trimming (" 3" gives 3), purchases as the text that was
    // typed ("2,5" stays 2,5). Both tables call their columns flag: Flag2 goes to flag2 of
    // n_promocao, Compras3 to flag3 of n_compras.
    const Caso casos[] = {
        // An imported line that read nothing: "-" in ABC and Obs, nothing to write.
        {{{"Codigo", "1000001"}, {"ABC", "-"}, {"Obs", "-"}}, "", "", "", ""},
        {{{"Codigo", "1000001"}, {"Flag2", "12"}, {"Flag6", "7"}, {"ABC", "-"}, {"Compras3", "S"}, {"Obs", "-"}},
         "Update or Insert into n_promocao (produto , flag2, flag6) Values (:produto, :flag2, :flag6) Matching "
         "(Produto) ",
         ":produto=1000001 :flag2=12 :flag6=7",
         "Update or Insert into n_compras (produto , flag3) Values (:produto, :flag3) Matching (Produto) ",
         ":produto=1000001 :flag3=S'"},
        {{{"Codigo", "1000002"},
          {"Flag1", " 3"},
          {"ABC", "B"},
          {"Compras1", "10"},
          {"Compras2", "2,5"},
          {"Obs", "COMPRAR EM MARÇO"}},
         "Update or Insert into n_promocao (produto , flag1, flag_abc) Values (:produto, :flag1, :flag_abc) "
         "Matching (Produto) ",
         ":produto=1000002 :flag1=3 :flag_abc=B'",
         "Update or Insert into n_compras (produto , flag1, flag2, observacao) Values (:produto, :flag1, :flag2, "
         ":observacao) Matching (Produto) ",
         ":produto=1000002 :flag1=10' :flag2=2,5' :observacao=COMPRAR EM MARÇO'"},
        // Empty ABC and Obs (typed empty into the grid): the empty values are written.
        {{{"Codigo", "1000003"}},
         "Update or Insert into n_promocao (produto , flag_abc) Values (:produto, :flag_abc) Matching (Produto) ",
         ":produto=1000003 :flag_abc='",
         "Update or Insert into n_compras (produto , observacao) Values (:produto, :observacao) Matching (Produto) ",
         ":produto=1000003 :observacao='"},
    };
    for (const Caso& c : casos) {
        const BatchLine l = linha(c.campos);
        const auto f = comandoFlags(l);
        const auto k = comandoCompras(l);
        // A missing command counts as empty SQL and empty parameters, so a case with "" expects no
        // statement for that table.
        EXPECT_EQ(f ? f->sql.toStdString() : "", c.flags);
        EXPECT_EQ(f ? params(*f) : "", c.flagsParams);
        EXPECT_EQ(k ? k->sql.toStdString() : "", c.compras);
        EXPECT_EQ(k ? params(*k) : "", c.comprasParams);
    }
}

TEST(ConferenciaLote, LinesWhoseValuesDoNotFitTheirColumnsAreListed) {
    struct Caso {
        std::map<std::string, std::string> campos;
        const char* motivo; // "" when the line fits
    };
    // The sign rule differs by column: Flag6 takes -3 but Quantidade refuses -2, though it takes 0
    // with blanks around it. Two reasons for one line are joined by "; ". A line without a code
    // gets just "sem código", not the unregistered reason as well.
    const Caso casos[] = {
        {{{"Codigo", "1000001"},
          {"Flag1", "12"},
          {"Flag6", "-3"},
          {"ABC", "C"},
          {"Quantidade", "6"},
          {"Compras1", "ABC"},
          {"Obs", "-"},
          {"Origem", "7"}},
         ""},
        {{{"Codigo", "1000001"}, {"ABC", "-"}, {"Quantidade", " 0 "}}, ""},
        {{{"Codigo", "1000001"}, {"Flag2", "X"}, {"ABC", "-"}}, "Flag 2 \"X\" não é um número inteiro"},
        {{{"Codigo", "1000001"}, {"Flag5", "1,5"}}, "Flag 5 \"1,5\" não é um número inteiro"},
        {{{"Codigo", "1000001"}, {"Flag3", "999"}, {"Flag4", "1e3"}}, "Flag 4 \"1e3\" não é um número inteiro"},
        {{{"Codigo", "1000001"}, {"ABC", "b"}}, "ABC \"b\" não é uma letra de A a Z"},
        {{{"Codigo", "1000001"}, {"ABC", "1"}}, "ABC \"1\" não é uma letra de A a Z"},
        {{{"Codigo", "1000001"}, {"Quantidade", "1,5"}}, "Qtd. \"1,5\" não é uma quantidade inteira"},
        {{{"Codigo", "1000001"}, {"Quantidade", "-2"}}, "Qtd. \"-2\" não é uma quantidade inteira"},
        {{{"Codigo", "1000001"}, {"Quantidade", "dez"}}, "Qtd. \"dez\" não é uma quantidade inteira"},
        {{{"Codigo", "4999998"}}, "código não cadastrado na loja"},
        {{{"ABC", "-"}}, "sem código"},
        {{{"Codigo", "1000001"}, {"Flag1", "A"}, {"ABC", "ab"}},
         "Flag 1 \"A\" não é um número inteiro; ABC \"a\" não é uma letra de A a Z"},
    };
    BatchList lista;
    // Appending in table order ties case i to line i + 1, the number motivos() maps back to slot
    // i.
    for (const Caso& c : casos) lista.append(linha(c.campos));
    const std::set<long long> cadastrados = {1000001};
    const auto recusadas = conferirLinhas(lista, [&](long long c) { return cadastrados.count(c) > 0; });
    std::vector<std::string> esperados;
    for (const Caso& c : casos) esperados.push_back(c.motivo);
    EXPECT_EQ(motivos(recusadas, std::size(casos)), esperados);
}

TEST(ConferenciaLote, TextsLongerThanTheirColumnsInAListFileAreRefused) {
    // A list file brings its own widths: the columns' widths are what counts.
    auto campos = std::make_shared<FieldList>(std::vector<FieldDef>{{"Codigo", FieldType::Integer},
                                                                    {"Compras2", FieldType::Text, 20},
                                                                    {"Obs", FieldType::Text, 300}});
    // The limits count characters, not bytes: exactly 10 and 250 fit.
    struct Caso {
        std::string compras, obs;
        const char* motivo; // "" when the line fits
    };
    // 250 letters that take two bytes each in UTF-8, 500 bytes in all: a check by bytes would
    // refuse this text, a check by characters accepts it and refuses it with one letter more.
    std::string acentos;
    for (int i = 0; i < 250; ++i) acentos += "é";
    const Caso casos[] = {
        {"12345678901", std::string(251, 'x'),
         "Compras 2 \"12345678901\" passa de 10 caracteres; Obs passa de 250 caracteres"},
        {"1234567890", std::string(250, 'x'), ""},
        {"ÇÇÇÇÇÇÇÇÇÇ", acentos, ""},
        {"ÇÇÇÇÇÇÇÇÇÇÇ", acentos + "é", "Compras 2 \"ÇÇÇÇÇÇÇÇÇÇÇ\" passa de 10 caracteres; Obs passa de 250 caracteres"},
    };
    std::vector<BatchLine> linhas;
    for (const Caso& c : casos) {
        // The line takes its widths from campos, 20 and 300, so texts of 11 and 251 characters
        // reach the check uncut.
        BatchLine l(campos);
        l.set("Codigo", 1000001);
        l.set("Compras2", c.compras);
        l.set("Obs", c.obs);
        linhas.push_back(l);
    }
    BatchList lista;
    lista.replace(campos, linhas);
    const auto recusadas = conferirLinhas(lista, [](long long) { return true; });
    std::vector<std::string> esperados;
    for (const Caso& c : casos) esperados.push_back(c.motivo);
    EXPECT_EQ(motivos(recusadas, std::size(casos)), esperados);
}

// A list file may declare any width: a 1 MB flag or quantity is quoted by its first 40 characters.
TEST(ConferenciaLote, AHugeValueOfAListFileIsQuotedByItsFirstFortyCharacters) {
    auto campos = std::make_shared<FieldList>(std::vector<FieldDef>{{"Codigo", FieldType::Integer},
                                                                    {"Flag1", FieldType::Text, 2000000},
                                                                    {"Quantidade", FieldType::Text, 2000000}});
    BatchLine l(campos);
    l.set("Codigo", 1000001);
    // The value fits the declared width of 2 000 000, so all of it reaches the check; the reason
    // keeps 40 characters and states the full length.
    l.set("Flag1", std::string(1000000, 'F'));
    l.set("Quantidade", std::string(1000000, 'Q'));
    BatchList lista;
    lista.replace(campos, {l});
    const auto recusadas = conferirLinhas(lista, [](long long) { return true; });
    ASSERT_EQ(recusadas.size(), 1u);
    EXPECT_EQ(recusadas[0].motivo,
              "Flag 1 \"" + std::string(40, 'F') + "…\" (1 000 000 caracteres) não é um número inteiro; Qtd. \"" +
                  std::string(40, 'Q') + "…\" (1 000 000 caracteres) não é uma quantidade inteira");
    // The command builder refuses the same value on its own, by an exception, and that text must
    // stay short too: under 120 bytes for a flag of a million characters.
    try {
        comandoFlags(l);
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) { EXPECT_LT(std::string(e.what()).size(), 120u); }
}

// Without calculation the prices a line would write are held to the save's bounds before the
// first write; in price mode the save checks them itself.
TEST(ConferenciaLote, WithoutCalculationThePricesALineWouldWriteStayWithinTheSavesBounds) {
    // The limit is 99 999 999 999.99. With rule 1 a typed 1e12 is too large, and so is a current
    // second price of 2e11 beside a typed 50. With rule 0 the other levels grow from the first
    // price: 9.5e10 is below the limit itself yet refused, while 8e10 leaves room. In the last
    // case the current second price is 0 and the line writes nothing, so even 1e300 passes.
    struct Caso {
        const char* nome;
        int regra;
        double novo1, atual2;
        bool recusada;
    } casos[] = {
        {"1e300 typed", 1, 1e300, 10, true},
        {"a trillion typed", 1, 1e12, 10, true},
        {"the largest that fits", 1, 99999999999.99, 10, false},
        {"a current price too large", 1, 50, 2e11, true},
        {"one price whose levels grow past the limit", 0, 9.5e10, 0, true},
        {"one price whose levels fit", 0, 8e10, 0, false},
        {"a line that writes nothing", 1, 1e300, 0, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        BatchList lista;
        BatchLine l = lista.newLine();
        l.set("Codigo", 1000001);
        l.set("RegraPrecoCalculo", k.regra);
        l.set("NovoPreco1", k.novo1);
        // Preco2 takes the case's value and Preco3 to Preco6 a small 10, so the current prices can
        // pass the limit only through Preco2.
        for (int n = 2; n <= 6; ++n) l.set("Preco" + std::to_string(n), n == 2 ? k.atual2 : 10.0);
        l.set("ABC", "-");
        l.set("Obs", "-");
        lista.append(l);
        const auto existe = [](long long) { return true; };
        // SemCalculo as third argument turns the price check on; the same list without it, further
        // down, must give no refusal even for 1e300.
        const auto recusadas = conferirLinhas(lista, existe, SemCalculo{false});
        EXPECT_EQ(recusadas.size(), k.recusada ? 1u : 0u);
        if (!recusadas.empty())
            EXPECT_NE(recusadas[0].motivo.find("passa do maior valor que se pode gravar (99.999.999.999,99)"),
                      std::string::npos)
                << recusadas[0].motivo;
        EXPECT_TRUE(conferirLinhas(lista, existe).empty());
    }
}

TEST(ConferenciaLote, TheMessageSaysNothingWasWrittenAndListsTheLines) {
    std::vector<LinhaRecusada> r = {{2, 1000001, "Flag 1 \"A\" não é um número inteiro"}};
    EXPECT_EQ(mensagemRecusa(r), "O cálculo em lote não foi iniciado e nada foi gravado: uma linha tem valores que não "
                                 "cabem nas colunas do banco de dados.\nLinha 2 (código 1000001): Flag 1 \"A\" não é "
                                 "um número inteiro");
    r.clear();
    for (int i = 1; i <= 32; ++i) r.push_back({i, 1000000 + i, "sem código"});
    const std::string m = mensagemRecusa(r);
    EXPECT_EQ(m.rfind("O cálculo em lote não foi iniciado e nada foi gravado: 32 linhas têm valores", 0), 0u);
    EXPECT_NE(m.find("\nLinha 30 (código 1000030): sem código\n... e mais 2 linhas"), std::string::npos);
    EXPECT_EQ(m.find("Linha 31"), std::string::npos);
}
