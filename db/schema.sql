/* The nine tables of the suite that the financial tables program reads and
   writes. Text columns carry no character set (NONE): the suite stores
   Windows-1252 bytes and every program decodes them itself. */

create table CONTASPR (
  CODIGOCPR integer not null,
  ESTACAO varchar(2) not null,
  NATUREZA varchar(1),
  DESCRICAO varchar(50),
  VALORTOTAL numeric(15,2),
  DATA date,
  CONDPAGTO varchar(40),
  NPEDIDO integer,
  CODIGOPEDIDO varchar(10),
  CODIGOCOMPRA varchar(100),
  NFISCAL varchar(16),
  ESTACAOCLIFOR varchar(2),
  CODIGOCLIFOR integer,
  NOMECLIFOR varchar(40),
  FONECLIFOR varchar(40),
  ENDERECOCLIFOR varchar(60),
  CEPBAICIDESTCLIFOR varchar(60),
  CNPJCLIFOR varchar(18),
  FABRICANTE varchar(40),
  FAMILIA varchar(40),
  GRUPDESP varchar(20),
  CCUSTO varchar(20),
  DATAREGISTRO date,
  HORAREGISTRO time,
  OBSERVACAO varchar(60),
  constraint PK_CONTASPR primary key (CODIGOCPR, ESTACAO)
);
create index IX_CONTASPR_CONDPAGTO on CONTASPR (CONDPAGTO);

create table USUARIOS (
  USUARIO varchar(30) not null,
  CODIGO varchar(10),
  SENHA varchar(12),
  ACESSO varchar(100),
  ARQUIVO varchar(8),
  LOGADO varchar(1),
  ESTACAO varchar(15),
  CONSIST_INICIAL varchar(1),
  DEFVIDEOQOR integer,
  constraint PK_USUARIOS primary key (USUARIO)
);

create table ESTACOES (
  ESTACAO varchar(3) not null,
  DATBASNAM varchar(60),
  TIPO varchar(16),
  ATCAIXA varchar(60),
  ESVAZIAR varchar(3),
  EMUSO varchar(3),
  CAMINHOREQUISICAO varchar(80),
  CAMINHOOM varchar(80),
  CAMINHOECF varchar(80),
  CAMINHOSEQUENCIAL1 varchar(80),
  CAMINHO2 varchar(80),
  ROTULO1 varchar(80),
  ROTULO2 varchar(80),
  ROTULO3 varchar(80),
  ROTULO4 varchar(80),
  ROTULO5 varchar(80),
  ROTULO6 varchar(80),
  USUARIO varchar(60),
  CNPJ varchar(14),
  constraint PK_ESTACOES primary key (ESTACAO)
);

create table FORMASPG (
  CODIGOFP integer not null,
  TIPO varchar(15),
  DESCRICAO varchar(40),
  DIAS varchar(250),
  QDEPARCELAS integer,
  TAXA1 numeric(15,2),
  TAXA2 numeric(15,2),
  CTABANCO varchar(15),
  FORMAPAG varchar(15),
  QAUT varchar(1),
  constraint PK_FORMASPG primary key (CODIGOFP)
);

create table FP (
  FORMAPAGTO varchar(20),
  ORDEM integer
);

create table CONTAS (
  CODIGOCTA integer not null,
  TIPOCONTA varchar(10),
  NUMBCO integer,
  NOMEBCO varchar(40),
  NUMAGENCIA integer,
  NOMEAGENCIA varchar(40),
  NUMCONTA varchar(15),
  DIGITOCONTA integer,
  TITULARCTA varchar(60),
  DIAVENCIM integer,
  LIMITECREDITO numeric(15,2),
  PRAZOPAGTO integer,
  TARIFA numeric(15,2),
  constraint PK_CONTAS primary key (CODIGOCTA)
);

create table SALDOS (
  CODIGOSALDO integer not null,
  CODCONTA varchar(15),
  DATA date,
  SALDOINICIAL numeric(15,2),
  constraint PK_SALDOS primary key (CODIGOSALDO)
);

create table FORMAPAD (
  TIPOFORMA varchar(20),
  MEIOPADRAO varchar(20),
  CTAPADRAO varchar(20)
);

create table CONTAPAD (
  CODIGOCONTA integer,
  LOCALPAGTO1 varchar(60),
  LOCALPAGTO2 varchar(60),
  INSTRUCOES1 varchar(60),
  INSTRUCOES2 varchar(60),
  INSTRUCOES3 varchar(60),
  INSTRUCOES4 varchar(60),
  INSTRUCOES5 varchar(60),
  INSTRUCOES6 varchar(60),
  ESPDOCUM varchar(4),
  ACEITE varchar(3),
  OUTROSACRESCIMOS varchar(10),
  NOMECLIENTE varchar(60),
  ENDERECOCLIENTE varchar(60),
  CEPCIDADEEST varchar(60),
  CNPJCLIENTE varchar(40),
  ESTACAOCORR varchar(2),
  CODIGOCPRCORR integer
);
