/* ZEB store and support database: the tables, indexes, triggers and the
   procedure Tarvelo reads and writes. Firebird 3, SQL dialect 3.
   Run on a freshly created database (default character set UTF8), e.g.
     isql-fb -q -bail -i schema/zeb.sql /abs/path/zeb.fdb
   Prices, costs and rates the plug-in computes are DOUBLE PRECISION (it writes
   derived prices unrounded); money written by the back office (sales,
   receipts) is NUMERIC(15,4). One-letter flags are VARCHAR(1): a UTF8 CHAR
   comes back to Qt padded to four bytes ("N   "). */

SET SQL DIALECT 3;
/* One transaction for the whole schema: all of it or nothing, and quick. */
SET AUTODDL OFF;

/* One row per product code: the normal (reference) product of a family and
   each promotional variant (50/60/70/80/90 thousand ranges) as a row of its
   own, Codigo_Referencia pointing at the normal code. */
CREATE TABLE Produtos (
    Codigo                  INTEGER NOT NULL,
    Codigo_Referencia       INTEGER NOT NULL,
    Nome                    VARCHAR(120),
    Tipo                    VARCHAR(60),
    Cor                     VARCHAR(40),
    Cor_id                  INTEGER,
    Classe                  VARCHAR(60),
    Classe_id               INTEGER,
    Fabricante              VARCHAR(60),
    Fabricante_id           INTEGER,
    Unidade                 VARCHAR(6),
    EAN                     VARCHAR(14),
    Cest                    VARCHAR(9),
    NCM                     VARCHAR(10),
    Tabela                  VARCHAR(2),          /* NR, 50, 60, 70, 80, 90 */
    Filo                    VARCHAR(2),          /* product line: M moto, B bicycle, A accessories */
    Origem_Produto          SMALLINT DEFAULT 0,  /* 0 national, 1 imported, 2 imported bought here */
    Embalagem               INTEGER DEFAULT 1,
    Estoque_Atual           INTEGER DEFAULT 0,
    Estoque_Maximo          INTEGER DEFAULT 0,
    Obs                     VARCHAR(250),
    Novidades               VARCHAR(1),
    Ultima_Chegada          DATE,
    cfop_dentro_uf          VARCHAR(5),
    cfop_fora_uf            VARCHAR(5),
    icms_fuf_cpf            DOUBLE PRECISION,
    icms_fuf_cnpj           DOUBLE PRECISION,
    icms_duf_cpf            DOUBLE PRECISION,
    icms_duf_cnpj           DOUBLE PRECISION,
    cst_icms                VARCHAR(3),
    cst_ipi                 VARCHAR(3),
    cst_pis                 VARCHAR(3),
    cst_cofins              VARCHAR(3),
    Ipi                     DOUBLE PRECISION DEFAULT 0,
    Pis                     DOUBLE PRECISION DEFAULT 0,
    Cofins                  DOUBLE PRECISION DEFAULT 0,
    Veldra1                 DOUBLE PRECISION DEFAULT 0,
    Veldra2                 DOUBLE PRECISION DEFAULT 0,
    Veldra3                 DOUBLE PRECISION DEFAULT 0,
    Veldra4                 DOUBLE PRECISION DEFAULT 0,
    Veldra5                 DOUBLE PRECISION DEFAULT 0,
    Veldra6                 DOUBLE PRECISION DEFAULT 0,
    VeldraAnt1              DOUBLE PRECISION DEFAULT 0,
    VeldraAnt2              DOUBLE PRECISION DEFAULT 0,
    VeldraAnt3              DOUBLE PRECISION DEFAULT 0,
    VeldraAnt4              DOUBLE PRECISION DEFAULT 0,
    Oltrena1                DOUBLE PRECISION DEFAULT 0,
    Oltrena2                DOUBLE PRECISION DEFAULT 0,
    Oltrena3                DOUBLE PRECISION DEFAULT 0,
    Oltrena4                DOUBLE PRECISION DEFAULT 0,
    Quant1                  INTEGER DEFAULT 0,
    Quant2                  INTEGER DEFAULT 0,
    Quant3                  INTEGER DEFAULT 0,
    Quant4                  INTEGER DEFAULT 0,
    Cat                     INTEGER,
    Custo_Filial            DOUBLE PRECISION DEFAULT 0,
    Custo_Saida             DOUBLE PRECISION DEFAULT 0,
    Despesa                 DOUBLE PRECISION DEFAULT 0,
    Preco_Fabrica           DOUBLE PRECISION DEFAULT 0,
    Desconto                DOUBLE PRECISION DEFAULT 0,
    Comissao                DOUBLE PRECISION DEFAULT 0,
    Dolar_Entrada           DOUBLE PRECISION DEFAULT 0,
    Dolar_Entrada_Calculado DOUBLE PRECISION DEFAULT 0,
    Calc_Auto               VARCHAR(3),          /* SIM / NAO */
    Site                    VARCHAR(1),          /* S / N: sold on the web shop */
    CONSTRAINT pk_produtos PRIMARY KEY (Codigo)
);
CREATE INDEX ix_produtos_referencia ON Produtos (Codigo_Referencia);
CREATE INDEX ix_produtos_tabela ON Produtos (Tabela);
/* A family's variant of one range (reference code and a code range, as the product
   load joins them) in one index scan, whatever the index statistics say. */
CREATE INDEX ix_produtos_referencia_codigo ON Produtos (Codigo_Referencia, Codigo);

/* Last calculation per product code (update-or-insert matching Codigo). */
CREATE TABLE Calculo (
    Codigo            INTEGER NOT NULL,
    Codigo_Referencia INTEGER,
    Data              TIMESTAMP,
    Hora              TIME,
    Usuario           VARCHAR(60),
    Novo_Calculo      VARCHAR(1),
    Calculo_Lote      VARCHAR(1),
    Arquivo           VARCHAR(500),
    ST_Pago           VARCHAR(1),
    ICMS_Pago         VARCHAR(1),
    Dt_Entrada        TIMESTAMP,
    Dola_Negociado    DOUBLE PRECISION,
    Dola_Calculado    DOUBLE PRECISION,
    Dola_Pago         DOUBLE PRECISION,
    Dola_Recalculado  DOUBLE PRECISION,
    Dola_Dt_Negociado   TIMESTAMP,
    Dola_Dt_Calculado   TIMESTAMP,
    Dola_Dt_Pago        TIMESTAMP,
    Dola_Dt_Recalculado TIMESTAMP,
    Nota_Fiscal       DOUBLE PRECISION,
    Pedido            DOUBLE PRECISION,
    IPI               DOUBLE PRECISION,
    Vlr_IPI           DOUBLE PRECISION,
    Substituicao      DOUBLE PRECISION,
    Vlr_Financeiro    DOUBLE PRECISION,
    Pis               DOUBLE PRECISION,
    Vlr_PIS           DOUBLE PRECISION,
    Cofins            DOUBLE PRECISION,
    Vlr_Cofins        DOUBLE PRECISION,
    Frete             DOUBLE PRECISION,
    Vlr_Frete         DOUBLE PRECISION,
    ICM_Entrada       DOUBLE PRECISION,
    Vlr_ICME          DOUBLE PRECISION,
    Valor_Fabrica     DOUBLE PRECISION,
    Vlr_Filial        DOUBLE PRECISION,
    CAT               INTEGER,
    IPI_Saida         DOUBLE PRECISION,
    Vlr_IPI_Saida     DOUBLE PRECISION,
    ICM_Saida         DOUBLE PRECISION,
    Vlr_ICMS          DOUBLE PRECISION,
    Pis_Saida         DOUBLE PRECISION,
    Vlr_Pis_Saida     DOUBLE PRECISION,
    Cofins_Saida      DOUBLE PRECISION,
    Vlr_Cofins_Saida  DOUBLE PRECISION,
    IRPJ              DOUBLE PRECISION,
    Vlr_IRPJ          DOUBLE PRECISION,
    CSLL              DOUBLE PRECISION,
    Vlr_CSLL          DOUBLE PRECISION,
    Despesa           DOUBLE PRECISION,
    Vlr_Despesa       DOUBLE PRECISION,
    Previdencia       DOUBLE PRECISION,
    Vlr_Previdencia   DOUBLE PRECISION,
    FGTS              DOUBLE PRECISION,
    Vlr_FGTS          DOUBLE PRECISION,
    Custo_Saida       DOUBLE PRECISION,
    Lucro             DOUBLE PRECISION,
    Vlr_AVista        DOUBLE PRECISION,
    Vlr_30dd          DOUBLE PRECISION,
    Vlr_3060dd        DOUBLE PRECISION,
    Vlr_306090dd      DOUBLE PRECISION,
    Vlr_Balcao1       DOUBLE PRECISION,
    Vlr_Balcao2       DOUBLE PRECISION,
    CONSTRAINT pk_calculo PRIMARY KEY (Codigo)
);
CREATE INDEX ix_calculo_referencia ON Calculo (Codigo_Referencia);

/* Calculation history: one row per saved calculation, written by the trigger
   on Calculo below; the plug-in only reads it. */
CREATE TABLE log_calculo (
    ID                INTEGER GENERATED BY DEFAULT AS IDENTITY,
    Data_Hora         TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
    Codigo            INTEGER NOT NULL,
    Codigo_Referencia INTEGER,
    Data              TIMESTAMP,
    Hora              TIME,
    Usuario           VARCHAR(60),
    Novo_Calculo      VARCHAR(1),
    Calculo_Lote      VARCHAR(1),
    Arquivo           VARCHAR(500),
    ST_Pago           VARCHAR(1),
    ICMS_Pago         VARCHAR(1),
    Dt_Entrada        TIMESTAMP,
    Dola_Negociado    DOUBLE PRECISION,
    Dola_Calculado    DOUBLE PRECISION,
    Dola_Pago         DOUBLE PRECISION,
    Dola_Recalculado  DOUBLE PRECISION,
    Dola_Dt_Negociado   TIMESTAMP,
    Dola_Dt_Calculado   TIMESTAMP,
    Dola_Dt_Pago        TIMESTAMP,
    Dola_Dt_Recalculado TIMESTAMP,
    Nota_Fiscal       DOUBLE PRECISION,
    Pedido            DOUBLE PRECISION,
    IPI               DOUBLE PRECISION,
    Vlr_IPI           DOUBLE PRECISION,
    Substituicao      DOUBLE PRECISION,
    Vlr_Financeiro    DOUBLE PRECISION,
    Pis               DOUBLE PRECISION,
    Vlr_PIS           DOUBLE PRECISION,
    Cofins            DOUBLE PRECISION,
    Vlr_Cofins        DOUBLE PRECISION,
    Frete             DOUBLE PRECISION,
    Vlr_Frete         DOUBLE PRECISION,
    ICM_Entrada       DOUBLE PRECISION,
    Vlr_ICME          DOUBLE PRECISION,
    Valor_Fabrica     DOUBLE PRECISION,
    Vlr_Filial        DOUBLE PRECISION,
    CAT               INTEGER,
    IPI_Saida         DOUBLE PRECISION,
    Vlr_IPI_Saida     DOUBLE PRECISION,
    ICM_Saida         DOUBLE PRECISION,
    Vlr_ICMS          DOUBLE PRECISION,
    Pis_Saida         DOUBLE PRECISION,
    Vlr_Pis_Saida     DOUBLE PRECISION,
    Cofins_Saida      DOUBLE PRECISION,
    Vlr_Cofins_Saida  DOUBLE PRECISION,
    IRPJ              DOUBLE PRECISION,
    Vlr_IRPJ          DOUBLE PRECISION,
    CSLL              DOUBLE PRECISION,
    Vlr_CSLL          DOUBLE PRECISION,
    Despesa           DOUBLE PRECISION,
    Vlr_Despesa       DOUBLE PRECISION,
    Previdencia       DOUBLE PRECISION,
    Vlr_Previdencia   DOUBLE PRECISION,
    FGTS              DOUBLE PRECISION,
    Vlr_FGTS          DOUBLE PRECISION,
    Custo_Saida       DOUBLE PRECISION,
    Lucro             DOUBLE PRECISION,
    Vlr_AVista        DOUBLE PRECISION,
    Vlr_30dd          DOUBLE PRECISION,
    Vlr_3060dd        DOUBLE PRECISION,
    Vlr_306090dd      DOUBLE PRECISION,
    Vlr_Balcao1       DOUBLE PRECISION,
    Vlr_Balcao2       DOUBLE PRECISION,
    CONSTRAINT pk_log_calculo PRIMARY KEY (ID)
);
CREATE INDEX ix_log_calculo_codigo ON log_calculo (Codigo, Data_Hora);
CREATE DESCENDING INDEX ix_log_calculo_codigo_desc ON log_calculo (Codigo, Data_Hora);

/* Promotion tables: a variant is "in" its table while a row holds its code.
   Promocao: 50000 ... 90000, NULO (placeholder), INDICAR (proposed). */
CREATE TABLE Tabela (
    ID        INTEGER GENERATED BY DEFAULT AS IDENTITY,
    Codigo    INTEGER NOT NULL,
    Promocao  VARCHAR(10),
    Loja      VARCHAR(20),
    Valor1    DOUBLE PRECISION,
    Valor2    DOUBLE PRECISION,
    Valor3    DOUBLE PRECISION,
    Valor4    DOUBLE PRECISION,
    Quant1    INTEGER,
    Quant2    INTEGER,
    Quant3    INTEGER,
    Quant4    INTEGER,
    CodRef    INTEGER,
    Classe    VARCHAR(60),
    Nome      VARCHAR(120),
    Filo      VARCHAR(2),
    Titulo    VARCHAR(60),
    Data_Inclusao TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    CONSTRAINT pk_tabela PRIMARY KEY (ID)
);
CREATE INDEX ix_tabela_codigo ON Tabela (Codigo);
CREATE INDEX ix_tabela_codref ON Tabela (CodRef);
CREATE INDEX ix_tabela_promocao ON Tabela (Promocao);
/* A code's rows in the promotion tables (code and table name): keeps the look-up on the
   code instead of scanning every row of the five tables through ix_tabela_promocao. */
CREATE INDEX ix_tabela_codigo_promocao ON Tabela (Codigo, Promocao);

/* Promotion flags per product family (key: reference code). */
CREATE TABLE N_Promocao (
    Produto  INTEGER NOT NULL,
    Flag1    INTEGER,
    Flag2    INTEGER,
    Flag3    INTEGER,
    Flag4    INTEGER,
    Flag5    INTEGER,
    Flag6    INTEGER,
    Flag_Abc VARCHAR(1),
    CONSTRAINT pk_n_promocao PRIMARY KEY (Produto)
);

/* Purchase flags per product family (key: reference code). */
CREATE TABLE n_compras (
    Produto    INTEGER NOT NULL,
    Flag1      VARCHAR(10),
    Flag2      VARCHAR(10),
    Flag3      VARCHAR(10),
    Observacao VARCHAR(250),
    CONSTRAINT pk_n_compras PRIMARY KEY (Produto)
);

/* Prices a product code had the last time they were kept (batch run). */
CREATE TABLE preco_anterior (
    Codigo_Promocional INTEGER NOT NULL,
    Produto            INTEGER,
    Data               DATE,
    Tabela             VARCHAR(2),
    Promocao_N         INTEGER,
    Preco1             DOUBLE PRECISION,
    Preco2             DOUBLE PRECISION,
    Preco3             DOUBLE PRECISION,
    Preco4             DOUBLE PRECISION,
    Preco5             DOUBLE PRECISION,
    Preco6             DOUBLE PRECISION,
    Custo_Saida        DOUBLE PRECISION,
    Custo_Filial       DOUBLE PRECISION,
    Preco_Fabrica      DOUBLE PRECISION,
    Estoque            INTEGER,
    CONSTRAINT pk_preco_anterior PRIMARY KEY (Codigo_Promocional)
);
CREATE INDEX ix_preco_anterior_produto ON preco_anterior (Produto);

/* Minimum prices per product family: Valor for price 1, Valor2 for the others. */
CREATE TABLE produtos_preco_minimo (
    Produto INTEGER NOT NULL,
    Valor   DOUBLE PRECISION,
    Valor2  DOUBLE PRECISION,
    CONSTRAINT pk_produtos_preco_minimo PRIMARY KEY (Produto)
);

/* Named settings of the support database (permissions and others). */
CREATE TABLE Propriedade (
    ID    INTEGER GENERATED BY DEFAULT AS IDENTITY,
    Nome  VARCHAR(100) NOT NULL,
    Valor VARCHAR(2000),
    CONSTRAINT pk_propriedade PRIMARY KEY (ID)
);
CREATE INDEX ix_propriedade_nome ON Propriedade (Nome);

/* Standard prices that calculated prices snap to; duplicates are harmless. */
CREATE TABLE VALORES_PADRAO (
    ID    INTEGER GENERATED BY DEFAULT AS IDENTITY,
    Valor NUMERIC(15,2) NOT NULL,
    CONSTRAINT pk_valores_padrao PRIMARY KEY (ID)
);
CREATE INDEX ix_valores_padrao_valor ON VALORES_PADRAO (Valor);

/* Goods receipts: one row per received line (Codpro = reference code). */
CREATE TABLE entradas (
    ID             INTEGER GENERATED BY DEFAULT AS IDENTITY,
    Codpro         INTEGER NOT NULL,
    Data           DATE NOT NULL,
    Quant          INTEGER NOT NULL,
    Valor_Unitario NUMERIC(15,4),
    Nota_Fiscal    INTEGER,
    Obs            VARCHAR(100),
    Fornecedor     VARCHAR(100),
    Cod_Fornecedor INTEGER,
    CONSTRAINT pk_entradas PRIMARY KEY (ID)
);
CREATE INDEX ix_entradas_codpro ON entradas (Codpro, Data);

/* Last receipt per product code, with the stock before it. */
CREATE TABLE entradaresumo (
    ID               INTEGER NOT NULL,
    Data             DATE NOT NULL,
    Quantidade       INTEGER NOT NULL,
    Estoque_Anterior INTEGER,
    CONSTRAINT pk_entradaresumo PRIMARY KEY (ID)
);

/* Sales orders and their lines. Tipo_Pedido VENDA or TRANSFERENCIA;
   Tipo_Pagamento 1 = cash. */
CREATE TABLE pedidos_mestre (
    Pedido      INTEGER NOT NULL,
    Data        DATE NOT NULL,
    Tipo_Pedido VARCHAR(20),
    Cliente     VARCHAR(100),
    Vendedor    VARCHAR(60),
    Valor_Total NUMERIC(15,4),
    CONSTRAINT pk_pedidos_mestre PRIMARY KEY (Pedido)
);
CREATE INDEX ix_pedidos_mestre_data ON pedidos_mestre (Data);

CREATE TABLE pedidos_produtos (
    ID                INTEGER GENERATED BY DEFAULT AS IDENTITY,
    Cod_Pedido        INTEGER NOT NULL,
    Codigo            INTEGER NOT NULL,
    Codigo_Referencia INTEGER NOT NULL,
    Quantidade        INTEGER NOT NULL,
    Valor_Unitario    NUMERIC(15,4) NOT NULL,
    Custo             NUMERIC(15,4) NOT NULL,
    Tipo_Pagamento    SMALLINT,
    CONSTRAINT pk_pedidos_produtos PRIMARY KEY (ID)
);
CREATE INDEX ix_pedidos_produtos_pedido ON pedidos_produtos (Cod_Pedido);
CREATE INDEX ix_pedidos_produtos_referencia ON pedidos_produtos (Codigo_Referencia);

SET TERM ^ ;

/* Every new calculation (insert, or an update that changes its date, time,
   user or prices) is copied into the history; marking ST/ICMS as paid is not. */
CREATE TRIGGER calculo_historico FOR Calculo ACTIVE AFTER INSERT OR UPDATE POSITION 0
AS
BEGIN
    IF (INSERTING OR new.Data IS DISTINCT FROM old.Data OR new.Hora IS DISTINCT FROM old.Hora
        OR new.Usuario IS DISTINCT FROM old.Usuario OR new.Vlr_AVista IS DISTINCT FROM old.Vlr_AVista
        OR new.Custo_Saida IS DISTINCT FROM old.Custo_Saida) THEN
        INSERT INTO log_calculo (Data_Hora, Codigo, Codigo_Referencia, Data, Hora, Usuario,
            Novo_Calculo, Calculo_Lote, Arquivo, ST_Pago, ICMS_Pago, Dt_Entrada,
            Dola_Negociado, Dola_Calculado, Dola_Pago, Dola_Recalculado,
            Dola_Dt_Negociado, Dola_Dt_Calculado, Dola_Dt_Pago, Dola_Dt_Recalculado,
            Nota_Fiscal, Pedido, IPI, Vlr_IPI, Substituicao, Vlr_Financeiro, Pis, Vlr_PIS,
            Cofins, Vlr_Cofins, Frete, Vlr_Frete, ICM_Entrada, Vlr_ICME, Valor_Fabrica,
            Vlr_Filial, CAT, IPI_Saida, Vlr_IPI_Saida, ICM_Saida, Vlr_ICMS, Pis_Saida,
            Vlr_Pis_Saida, Cofins_Saida, Vlr_Cofins_Saida, IRPJ, Vlr_IRPJ, CSLL, Vlr_CSLL,
            Despesa, Vlr_Despesa, Previdencia, Vlr_Previdencia, FGTS, Vlr_FGTS,
            Custo_Saida, Lucro, Vlr_AVista, Vlr_30dd, Vlr_3060dd, Vlr_306090dd,
            Vlr_Balcao1, Vlr_Balcao2)
        VALUES (COALESCE(CAST(new.Data AS DATE) + COALESCE(new.Hora, TIME '00:00:00'), CURRENT_TIMESTAMP),
            new.Codigo, new.Codigo_Referencia, new.Data, new.Hora, new.Usuario,
            new.Novo_Calculo, new.Calculo_Lote, new.Arquivo, new.ST_Pago, new.ICMS_Pago, new.Dt_Entrada,
            new.Dola_Negociado, new.Dola_Calculado, new.Dola_Pago, new.Dola_Recalculado,
            new.Dola_Dt_Negociado, new.Dola_Dt_Calculado, new.Dola_Dt_Pago, new.Dola_Dt_Recalculado,
            new.Nota_Fiscal, new.Pedido, new.IPI, new.Vlr_IPI, new.Substituicao, new.Vlr_Financeiro,
            new.Pis, new.Vlr_PIS, new.Cofins, new.Vlr_Cofins, new.Frete, new.Vlr_Frete,
            new.ICM_Entrada, new.Vlr_ICME, new.Valor_Fabrica, new.Vlr_Filial, new.CAT,
            new.IPI_Saida, new.Vlr_IPI_Saida, new.ICM_Saida, new.Vlr_ICMS, new.Pis_Saida,
            new.Vlr_Pis_Saida, new.Cofins_Saida, new.Vlr_Cofins_Saida, new.IRPJ, new.Vlr_IRPJ,
            new.CSLL, new.Vlr_CSLL, new.Despesa, new.Vlr_Despesa, new.Previdencia,
            new.Vlr_Previdencia, new.FGTS, new.Vlr_FGTS, new.Custo_Saida, new.Lucro,
            new.Vlr_AVista, new.Vlr_30dd, new.Vlr_3060dd, new.Vlr_306090dd,
            new.Vlr_Balcao1, new.Vlr_Balcao2);
END^

/* Quantity breaks of one product code, as the head store publishes them: the
   product row and the promotion-table rows of that code. */
CREATE PROCEDURE produtos_atualiza_quant (
    codigo INTEGER, quant1 INTEGER, quant2 INTEGER, quant3 INTEGER, quant4 INTEGER)
AS
BEGIN
    UPDATE Produtos SET Quant1 = :quant1, Quant2 = :quant2, Quant3 = :quant3, Quant4 = :quant4
        WHERE Codigo = :codigo;
    UPDATE Tabela SET Quant1 = :quant1, Quant2 = :quant2, Quant3 = :quant3, Quant4 = :quant4
        WHERE Codigo = :codigo;
END^

SET TERM ; ^

/* Embedded connections enforce SQL grants: let every user name work. */
GRANT ALL ON Produtos TO PUBLIC;
GRANT ALL ON Calculo TO PUBLIC;
GRANT ALL ON log_calculo TO PUBLIC;
GRANT ALL ON Tabela TO PUBLIC;
GRANT ALL ON N_Promocao TO PUBLIC;
GRANT ALL ON n_compras TO PUBLIC;
GRANT ALL ON preco_anterior TO PUBLIC;
GRANT ALL ON produtos_preco_minimo TO PUBLIC;
GRANT ALL ON Propriedade TO PUBLIC;
GRANT ALL ON VALORES_PADRAO TO PUBLIC;
GRANT ALL ON entradas TO PUBLIC;
GRANT ALL ON entradaresumo TO PUBLIC;
GRANT ALL ON pedidos_mestre TO PUBLIC;
GRANT ALL ON pedidos_produtos TO PUBLIC;
GRANT INSERT ON log_calculo TO TRIGGER calculo_historico;
GRANT UPDATE, SELECT ON Produtos TO PROCEDURE produtos_atualiza_quant;
GRANT UPDATE, SELECT ON Tabela TO PROCEDURE produtos_atualiza_quant;
GRANT EXECUTE ON PROCEDURE produtos_atualiza_quant TO PUBLIC;

COMMIT;
