/* Demo data: the financial tables of a small compounding pharmacy.
   Kept in UTF-8 here; scripts/demo.sh converts it to Windows-1252 before
   loading, so the accents are stored as the suite stores them. The workstation
   row of the user who runs the demo is added by scripts/demo.sh. */

/* Payment means, listed by ORDEM (not in the order they were entered). */
insert into FP (FORMAPAGTO, ORDEM) values ('Cheque', 2);
insert into FP (FORMAPAGTO, ORDEM) values ('Dinheiro', 1);
insert into FP (FORMAPAGTO, ORDEM) values ('Boleto', 5);
insert into FP (FORMAPAGTO, ORDEM) values ('Cartão', 3);
insert into FP (FORMAPAGTO, ORDEM) values ('Vale', 4);

/* Cash and bank accounts. */
insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, DIGITOCONTA,
                    TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA)
  values (1, 'Caixa', null, null, null, null, 'CAIXA', null,
          'Caixa da loja', null, null, null, null);
insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, DIGITOCONTA,
                    TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA)
  values (2, 'Banco', 1, 'Banco do Brasil', 3374, 'Centro - Campinas', '45210', 7,
          'Farmácia Boa Saúde Manipulação Ltda', 10, 5000.00, 30, 2.85);
insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, DIGITOCONTA,
                    TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA)
  values (3, 'Banco', 341, 'Itaú Unibanco', 482, 'Av. Brasil', '18877', 3,
          'Farmácia Boa Saúde Manipulação Ltda', 15, 3000.00, 28, 3.10);
insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, DIGITOCONTA,
                    TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA)
  values (4, 'Banco', 104, 'Caixa Econômica Federal', 2150, 'Taquaral', '3021', 9,
          'Farmácia Boa Saúde Manipulação Ltda', 5, 0.00, 30, 1.90);

/* Initial balances; CODCONTA is the account's CODIGOCTA written as text. */
insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (1, '1', '2025-01-02', 850.00);
insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (2, '2', '2025-01-02', 12345.67);
insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (3, '3', '2025-01-02', 4200.00);
insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (4, '4', '2025-01-02', 1530.40);
insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (5, '2', '2025-07-01', 15890.12);

/* Payment conditions. CTABANCO holds an account number, FORMAPAG a payment means. */
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (1, 'Dias Corridos', 'À vista', '0', 1, 0.00, 0.00, 'CAIXA', 'Dinheiro', 'S');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (2, 'Dias Corridos', '30 dias', '30', 1, 0.00, 0.00, '45210', 'Boleto', 'N');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (3, 'Dias Corridos', '15 e 45 dias sem entrada', '15, 45', 2, 0.00, 0.00, '45210', 'Cheque', 'N');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (4, 'Dia Fixo', '2 parc. sem entrada', '0 + 2', 2, 3.49, 0.00, '18877', 'Cartão', 'S');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (5, 'Sinal/Quitação', 'Sinal e Quitação', '1 + 1', 2, 0.00, 0.00, 'CAIXA', 'Dinheiro', 'N');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (6, 'Dias Corridos', '30, 60 e 90 dias', '30, 60, 90', 3, 4.99, 0.00, '18877', 'Cartão', 'S');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (7, 'Dia Fixo', 'Entrada mais 3 parcelas', '1 + 3', 4, 0.00, 0.00, '45210', 'Cheque', 'N');
insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2, CTABANCO, FORMAPAG, QAUT)
  values (8, 'Dias Corridos', 'Vale funcionário', '30', 1, 0.00, 0.00, 'CAIXA', 'Vale', 'S');

/* Defaults for new instalments and new payment conditions. */
insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dias Corridos', 'Cartão', '45210');

/* Boleto data: the beneficiary account is the Banco do Brasil account. */
insert into CONTAPAD (CODIGOCONTA, LOCALPAGTO1, LOCALPAGTO2, INSTRUCOES1, INSTRUCOES2, INSTRUCOES3,
                      INSTRUCOES4, INSTRUCOES5, INSTRUCOES6, ESPDOCUM, ACEITE, OUTROSACRESCIMOS,
                      NOMECLIENTE, ENDERECOCLIENTE, CEPCIDADEEST, CNPJCLIENTE, ESTACAOCORR, CODIGOCPRCORR)
  values (2, 'Pagável em qualquer banco até o vencimento', 'Após o vencimento, somente no Banco do Brasil',
          'Não receber após 30 dias do vencimento', 'Após o vencimento cobrar multa de 2%',
          'Juros de mora de 0,033% ao dia', 'Sujeito a protesto após 10 dias do vencimento',
          'Em caso de dúvida ligue (19) 3232-4455', null, 'DM', 'N', null,
          null, null, null, null, null, null);

/* Payables (P) and receivables (R); CONDPAGTO names a payment condition. */
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (1, '01', 'R', 'Fórmula manipulada - pedido 1021', 86.40, '2025-09-02', 'À vista', 1021, '0001021',
          null, 37, 'Maria Aparecida Souza', '(19) 99812-3344', null, null, '2025-09-02', '09:14:05', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (2, '01', 'R', 'Cápsulas de vitamina D - pedido 1022', 142.00, '2025-09-02', '2 parc. sem entrada', 1022,
          '0001022', null, 52, 'José Carlos Pereira', '(19) 3241-7788', null, null, '2025-09-02', '10:32:47', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (3, '01', 'R', 'Creme dermatológico - pedido 1023', 98.75, '2025-09-03', 'Sinal e Quitação', 1023,
          '0001023', null, 61, 'Ana Beatriz Lima', '(19) 98877-1200', null, null, '2025-09-03', '14:05:10',
          'Sinal pago na encomenda');
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (4, '01', 'R', 'Floral - pedido 1024', 45.90, '2025-09-04', 'À vista', 1024, '0001024',
          null, 75, 'Luiz Fernando Rocha', null, null, null, '2025-09-04', '16:48:22', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (5, '01', 'R', 'Convênio Sindicato dos Comerciários - agosto', 1280.30, '2025-09-05', '30 dias', null, null,
          null, 12, 'Sindicato dos Comerciários', '(19) 3236-9000', '45.118.220/0001-09', null, '2025-09-05',
          '08:30:00', 'Fatura mensal do convênio');
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (6, '01', 'P', 'Matérias-primas - NF 55810', 2356.80, '2025-08-28', '15 e 45 dias sem entrada', null, null,
          '55810', 3, 'Química Paulista Insumos Ltda', '(11) 4004-2210', '12.345.678/0001-95', 'Insumos',
          '2025-08-28', '11:02:36', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (7, '01', 'P', 'Frascos e cápsulas vazias - NF 9043', 734.15, '2025-08-29', '30 dias', null, null,
          '9043', 8, 'Embalagens Vitória Ltda', '(19) 3879-5566', '23.456.789/0001-30', 'Embalagens',
          '2025-08-29', '15:20:11', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (8, '01', 'P', 'Aluguel da loja - setembro', 3500.00, '2025-09-01', 'À vista', null, null,
          null, 15, 'Imobiliária Jardim Ltda', '(19) 3251-1020', '34.567.890/0001-12', 'Ocupação',
          '2025-09-01', '09:00:00', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (9, '01', 'P', 'Energia elétrica - agosto', 412.66, '2025-09-10', '30 dias', null, null,
          null, 21, 'Companhia de Força e Luz', '0800 010 2570', '56.789.012/0001-44', 'Utilidades',
          '2025-09-10', '10:15:42', null);
insert into CONTASPR (CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO,
                      NFISCAL, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, CNPJCLIFOR, GRUPDESP, DATAREGISTRO, HORAREGISTRO,
                      OBSERVACAO)
  values (10, '01', 'P', 'Manutenção da capela de fluxo - NF 1188', 980.00, '2025-09-12', 'Sinal e Quitação', null,
          null, '1188', 27, 'Técnica Lab Equipamentos', '(19) 3212-8080', '67.890.123/0001-07', 'Manutenção',
          '2025-09-12', '17:40:03', 'Metade na aprovação do orçamento');

/* Users. USUARIO and SENHA hold the transformed upper-cased name and password:
   ADMIN / 123, whose access marks admit this program (7th character I for the
   initial A), and CAIXA / 456, whose marks do not (it would need K). */
insert into USUARIOS (USUARIO, CODIGO, SENHA, ACESSO, ARQUIVO, LOGADO, ESTACAO, CONSIST_INICIAL, DEFVIDEOQOR)
  values ('HCEKGKCCAK', '001', 'JJJBIJ', 'SSSSSSISSS', null, 'N', null, 'N', 0);
insert into USUARIOS (USUARIO, CODIGO, SENHA, ACESSO, ARQUIVO, LOGADO, ESTACAO, CONSIST_INICIAL, DEFVIDEOQOR)
  values ('AKMCEKAKBK', '002', 'LBKJKB', 'SSSSSSSSSS', null, 'N', null, 'N', 0);

commit;
