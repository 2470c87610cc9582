// The data module: the one connection, one cached dataset per table, the
// handlers that number new rows and send every change at once.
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
inline const QString Contas =
    "select CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, "
    "DIGITOCONTA, TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA from CONTAS "
    "order by NUMCONTA";
inline const QString Saldos = "select CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL from SALDOS";
inline const QString FormaPad = "select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD";
inline const QString ContaPad =
    "select CODIGOCONTA, LOCALPAGTO1, LOCALPAGTO2, INSTRUCOES1, INSTRUCOES2, INSTRUCOES3, INSTRUCOES4, "
    "INSTRUCOES5, INSTRUCOES6, ESPDOCUM, ACEITE, OUTROSACRESCIMOS, NOMECLIENTE, ENDERECOCLIENTE, "
    "CEPCIDADEEST, "
    "CNPJCLIENTE, ESTACAOCORR, CODIGOCPRCORR from CONTAPAD";
inline const QString MaxContas = "Select MaX(CODIGOCTA) as MaiorCodCta from CONTAS";
inline const QString MaxSaldos = "Select MaX(CODIGOSALDO) as MaiorCodSaldo from SALDOS";
inline const QString MaxFormasPG = "Select MaX(CODIGOFP) as MaiorCodFP from FORMASPG";
} // namespace sql

class TDM {
  public:
    TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    Database SQLConnection1;

    Dataset CONTASPR;
    Dataset Usuarios;
    Dataset Estacoes;
    Dataset Contas;
    Dataset FP;
    Dataset FormasPG;
    Dataset FormaPad;
    Dataset CONTAPAD;
    Dataset Saldos;

    Query SQLQuery1;

    // The nine datasets, in the order of their declaration.
    QList<Dataset*> datasets();
    void setSeparators(const platform::Separators& s);

    // CODIGOCTA of the current account as decimal text; "0" when there is none.
    QString CODCONTA() const;

    void ContasBeforeInsert(Dataset&);
    void ContasAfterInsert(Dataset&);
    void SaldosBeforeInsert(Dataset&);
    void SaldosAfterInsert(Dataset&);
    void FormasPGBeforeInsert(Dataset&);
    void FormasPGAfterInsert(Dataset&);
    void CONTASPRBeforeClose(Dataset&);
    // AfterPost and AfterDelete of the edited datasets: send, then re-read.
    // Between the two, a change refused because another workstation changed or
    // deleted its row goes to the dataset's conflict resolver, when it has one.
    static void saveChanges(Dataset& ds);
    // Saves whatever `ds` holds that the server does not: posts the row being
    // typed, and sends again a change the server refused earlier. Raises when
    // something stays unsaved.
    static void save(Dataset& ds);
    // Who settles those conflicts for the five edited datasets; none (the
    // default) leaves them pending. Not owned.
    void setConflictResolver(ConflictResolver* resolver);

  private:
    qint64 largestKey(const QString& statement, const QString& alias);
    qint64 maiorCodCta_ = 0, maiorCodSaldo_ = 0, maiorCodFP_ = 0;
};

} // namespace data
