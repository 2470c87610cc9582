// The data module: the one connection, one cached dataset per table, the
// handlers that number new rows, and the edited tables' policy of sending
// each change at once.
#pragma once

#include "data/database.h"
#include "data/dataset.h"
#include "data/query.h"

namespace data {

namespace sql {
inline const QString ContasPR =
    "select CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO, "
    "CODIGOCOMPRA, NFISCAL, ESTACAOCLIFOR, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, ENDERECOCLIFOR, "
    "CEPBAICIDESTCLIFOR, CNPJCLIFOR, FABRICANTE, FAMILIA, GRUPDESP, CCUSTO, DATAREGISTRO, HORAREGISTRO, "
    "OBSERVACAO from CONTASPR order by CODIGOPEDIDO";
inline const QString Usuarios = "select USUARIO, CODIGO, SENHA, ACESSO, ARQUIVO, LOGADO, ESTACAO, "
                                "CONSIST_INICIAL, DEFVIDEOQOR from USUARIOS order by USUARIO";
inline const QString Estacoes =
    "select ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
    "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO, CNPJ from "
    "ESTACOES";
inline const QString FormasPG =
    "select CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, "
    "FORMAPAG, QAUT from FORMASPG order by CODIGOFP";
inline const QString FP = "select FORMAPAGTO, ORDEM from FP order by ORDEM";
inline const QString ContasColumns =
    "CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, "
    "DIGITOCONTA, TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA";
inline const QString Contas = "select " + ContasColumns + " from CONTAS order by NUMCONTA";
// The bank accounts only, which the boleto data picks from.
inline const QString ContasBanco =
    "Select " + ContasColumns + " from CONTAS where TIPOCONTA = 'Banco' order by CODIGOCTA";
inline const QString Saldos = "select CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL from SALDOS";
inline const QString FormaPad = "select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD";
inline const QString ContaPad =
    "select CODIGOCONTA, LOCALPAGTO1, LOCALPAGTO2, INSTRUCOES1, INSTRUCOES2, INSTRUCOES3, INSTRUCOES4, "
    "INSTRUCOES5, INSTRUCOES6, ESPDOCUM, ACEITE, OUTROSACRESCIMOS, NOMECLIENTE, ENDERECOCLIENTE, "
    "CEPCIDADEEST, "
    "CNPJCLIENTE, ESTACAOCORR, CODIGOCPRCORR from CONTAPAD";
// The account of a balance about to be added, locked until the save commits
// (compared as text: a balance keeps its account's number as text).
inline const QString LockAccountForBalance =
    "select CODIGOCTA from CONTAS where cast(CODIGOCTA as varchar(15)) = ? with lock";
inline const QString MaxContas = "Select MaX(CODIGOCTA) as MaiorCodCta from CONTAS";
inline const QString MaxSaldos = "Select MaX(CODIGOSALDO) as MaiorCodSaldo from SALDOS";
inline const QString MaxFormasPG = "Select MaX(CODIGOFP) as MaiorCodFP from FORMASPG";
// The workstation of a network user, the name given as a parameter so that one holding a quote finds its row.
inline const QString EstacaoDoUsuario =
    "Select ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
    "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO, CNPJ  from "
    "ESTACOES where upper(USUARIO) = ?";
// Whether a payable or receivable names a payment condition. The server compares blank-padded; the
// length makes the match exact, as the suite's lookup is.
inline const QString CondicaoEmUso =
    "select first 1 1 from CONTASPR where CONDPAGTO = ? and octet_length(CONDPAGTO) = ?";
} // namespace sql

class DataModule {
  public:
    DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    Database connection;

    // One dataset per table, named for what its rows are.
    Dataset payablesReceivables; // CONTASPR
    Dataset users;               // USUARIOS
    Dataset workstations;        // ESTACOES
    Dataset accounts;            // CONTAS
    Dataset paymentMethods;      // FP: the suite's forms of payment, in their order
    Dataset paymentConditions;   // FORMASPG
    Dataset paymentDefaults;     // FORMAPAD: the default means and account per kind
    Dataset boletoData;          // CONTAPAD: the default bank account and the boleto's texts
    Dataset balances;            // SALDOS: initial balances

    // Reads the largest key before a new row is numbered.
    Query keyQuery;

    // The nine datasets, in the order of their declaration.
    QList<Dataset*> datasets();
    void setSeparators(const platform::Separators& s);

    // CODIGOCTA of the current account as decimal text; "0" when there is none.
    QString currentAccountCode() const;

    void readLargestAccountKey(Dataset&);
    void numberNewAccount(Dataset&);
    void readLargestBalanceKey(Dataset&);
    void numberNewBalance(Dataset&);
    void readLargestConditionKey(Dataset&);
    void numberNewCondition(Dataset&);
    void closePaymentConditions(Dataset&);
    // Who settles those conflicts for the five edited datasets; none (the
    // default) leaves them pending. Not owned.
    void setConflictResolver(ConflictResolver* resolver);

    // Lookups (lookups.cpp). Whether a payable or receivable names payment
    // condition `description`, byte for byte; false for a text that cannot be stored.
    bool conditionInUse(const QString& description);
    // Opens `workstations` on the row of network user `upperName` (compared in
    // upper case). A name that cannot be stored in Windows-1252 has no row: the
    // dataset stays closed and the answer is false.
    bool openWorkstationOf(const QString& upperName);

  private:
    qint64 largestKey(const QString& statement, const QString& alias);
    qint64 largestAccountKey_ = 0, largestBalanceKey_ = 0, largestConditionKey_ = 0;
};

} // namespace data
