#!/usr/bin/env bash
# Builds the program and opens it on the demo data.
#
# The suite folder is demo/ at the top of the repository: the program, its
# TRIVANEL.INI, CaminhoGDS.txt and the database dados/trivanel.bd (made from
# db/schema.sql and db/demo.sql on the first run and kept afterwards). The
# settings leave the central server empty, so the program opens that database
# with Firebird's embedded engine: no server is needed.
#
# TF_BUILD_DIR chooses another build folder (default: build/).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TF_BUILD_DIR:-$repo/build}
suite=$repo/demo
database=$suite/dados/trivanel.bd

step() { echo "==> $*"; }

step "Installing missing packages"
"$repo/scripts/install-deps.sh"

step "Building the program (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" TabelasFinanceiras

step "Preparing the suite folder $suite/"
mkdir -p "$suite/dados"
# The program reads TRIVANEL.INI from the folder of its own (resolved) file,
# so it is copied, not linked.
cp -f "$build/src/TabelasFinanceiras" "$suite/TabelasFinanceiras"

step "Writing $suite/TRIVANEL.INI"
# One line per setting: the 48-character label, a blank, the value from
# position 50; Windows-1252 text with CR LF line ends. The central server is
# left empty: the program then uses the database in the suite folder.
write_settings() {
    local label value
    while IFS='|' read -r label value; do
        if [ ${#label} -ne 48 ]; then
            echo "demo: label of ${#label} characters: $label" >&2
            return 1
        fi
        printf '%s %s\r\n' "$label" "$value"
    done <<'EOF'
IP DO SERVIDOR CENTRAL.........................:|
IP DA ESTACAO DO USUARIO.......................:|127.0.0.1
IP DO BACKUP DO BD LOCAL (BKPPED)..............:|127.0.0.1
IP DO BACKUP DO BD CENTRAL.....................:|127.0.0.1
CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:|C:\TRIVANEL\BACKUP\
COR DE FUNDO DAS TELAS.........................:|15794160
LOG DE ATIVIDADES..............................:|N
TIT.COL 4 F.FARMACEUTICA..(Preco Min./% Lucro).:|Preço Mín.
PADRAO PRECO MINIMO............................:|12,00
BOTAO MANIPULACAO EM ABERTO/EFETUADA...........:|S
MODELO DA REQUISICAO...........................:|1
USAR F.C. NO PRECO DE VENDA....................:|S
ATENDENTE OBRIGATORIO..........................:|S
MOSTRAR PRESCRICAO COMPLETA NA REQUISICAO......:|S
MOSTRAR DESCONTO NA REQUISICAO.................:|S
USAR PRECO PADRAO DAS FORMULAS PREDEFINIDAS....:|N
LAGURA DA REQUISICAO (QDE TRACOS)..............:|48
MOSTRAR CONVENIO NA REQUISICAO.................:|S
SALTO FINAL APOS IMPRESSAO DA REQUISICAO.......:|5
LOG ATIVADO....................................:|N
USAR PRECO MINIMO POR FRASCO...................:|S
ARREDONDAMENTO DO PRECO (1, 5, 10, 50, 100)....:|10
MARGEM ESQUERDA DA REQUISICAO..................:|2
MOSTRAR POSOLOGIA NA REQUISICAO................:|S
LARGURA DA OM (QDE TRACOS).....................:|48
MARGEM ESQUERDA DA OM..........................:|2
EMBALAGEM OBRIGATORIA..........................:|S
MOSTRAR VALIDADE NA REQUISICAO.................:|S
FORMATA NOME DO CLIENTE........................:|S
MOSTRAR ENDERECO NA REQUISICAO.................:|S
REQUISICAO EM 1 OU 2 VIAS......................:|2
ALERTAR QUANDO VALIDADE MENOR QUE N (DIAS).....:|30
FORMA DE PAGAMENTO OBRIGATORIA.................:|S
INCLUIR OBSERVACAO NA REQUISICAO...............:|S
QDE DIAS PARA ENTREGA APOS SEXTA FEIRA.........:|3
QDE DIAS PARA ENTREGA APOS SEG A QUI...........:|1
USAR HOMEOPATIA E FLORAIS......................:|S
QDE GOTAS POR ML DO CONTA-GOTAS................:|20
CALCULAR PRECOS HOMEOPATIA PELA QDE DE GOTAS...:|N
HABILITAR BOTAO "REPETIR PEDIDO"...............:|S
PARA O PRODUTO MANIPULADO, USAR A VALIDADE.....:|MENOR DOS COMPONENTES
USAR NOME FORMULA PRE-DEFIN NA REQ E NO ROTULO.:|S
UNID USADA P/ COMPRIM E GLOBULOS NA HOMEOPATIA.:|G
MOSTRAR MATRICULA NA REQUISICAO................:|N
FORMATO DA VALIDADE DA FORMULA.................:|MM/AA
VALOR DA HORA DE MANIPULACAO...................:|0,00
ROTULO DADO AO CAMPO DE CUSTO DA FORMULA.......:|Custo
BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO.:|N
IMPRESSAO OBRIGATORIA DA REQUISICAO............:|S
MODELO ALTERNATIVO DE REQUISICAO...............:|N
IMPRIMIR NA REQ. CABECALHO PORTARIA 3492 ART.68:|N
ATUALIZAR DATAS SE FOR ALTER. O TIPO DO PEDIDO.:|S
TEXTO PADRAO DA POSOLOGIA......................:|Conforme prescrição médica
MOSTRAR CAMPO DE CODIGO DE ENTREGA.............:|N
PERMITIR PRODUTO DE REVENDA NA FORMULA.........:|N
MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS.....:|S
COR PADRAO DAS CAPSULAS........................:|Incolor
TEXTO DO CAMPO DE CONVENIO.....................:|Convênio
VISUALIZAR SITUACOES ESPECIAIS DOS COMPONENTES.:|S
LABORATORIO PADRAO.............................:|Laboratório próprio
POSOLOGIA OBRIGATORIA..........................:|N
NOME DO CONVENIO PADRAO........................:|Particular
USAR FAT. DILUICAO NO CALC. DO PRECO DE VENDA..:|S
OBRIGA ESPECIFICAR ROTA NAS ENTREGAS EM DOMIC..:|N
INCLUIR DADOS CLIENTE NA REQ. (ENTR. DOMICILIO):|S
PERMITE FORMULA HOM SEM ESTOQUE DINAM INFERIOR.:|N
ATIVAR MODO DE IMPLANTACAO DO SISTEMA..........:|N
IMPEDE DIGITACAO DO NOME DO ATENDENTE..........:|N
TEMPO PARA LOGOFF AUTOMATICO...................:|0
USAR REDUCAO FRASCOS PARA DOSE UNICA.(QDEDU)...:|N
EXIBIR BOTAO PLACEBO NA TELA DE HOMEOPATIA.....:|S
LIMITE DE REG MANTIDOS PARA QUIT AUTOMATICA....:|500
UTILIZAR TABELA DE ACRESCIMOS DA HOMEOPATIA....:|N
CALCULAR PRECOS FLORAIS COM BASE NA............:|QDE DE ESSENCIAS
PRECOS HOM COM ASSOCIACOES COM BASE............:|QDE DE COMPONENTES
COR DAS MENSAGENS DOS COMPONENTES..............:|255
COR USADA NAS MENSAGEM DE SITUACOES ESPECIAIS..:|128
INCLUIR EXCIPIENTES E VEICULOS NOS ROTULOS.....:|S
MOSTRAR PRECO NA OM E NA REQUISICAO............:|S
INCLUIR TEXTO "PEDIDO" OU "ORCAM" NA REQUISICAO:|S
MASCARA P/ FORMATACAO DO N.PEDIDO NA REQUISICAO:|000000
OCULTAR BOTAO "INSERIR" NA PESQUISA DE MEDICO..:|N
REPETIR MESMA OBS DA FORMULA AO REPETIR PEDIDO.:|S
IMPEDIR A REIMPRESSAO DA REQUISICAO............:|N
FORMA DE INCLUSAO DA EMBALAGEM DA FORMULA......:|AUTOMATICA
PREENCHIMENTO OBRIGATORIO DOS DADOS DO SNGPC...:|S
ECF UTILIZADO..................................:|NENHUM
MOSTRAR OS EXCIPIENTES IDENTIFICADOS NA FORMULA:|S
DEFINIR O EXCIPIENTE PELA DOSAGEM..............:|N
VALOR DESC. P/ FLORAIS COM APENAS UMA ESSENCIA.:|0,00
VAL DESC P/ FLORAIS C/ NO MAXIMO 20% DE BRANDY.:|0,00
MOSTRAR CAMPO DE SINAL NA TELA DE PEDIDOS......:|S
MOSTRAR NUM. DOCUMENTO DO CLIENTE NA REQUISICAO:|N
OBRIGATORIO NOME/TELEFONE DO CLIENTE NO PEDIDO.:|S
CONSERVANTE ADICION. NAS EMBALAGENS DE CAPSULAS:|Sachê de sílica gel dessecante
CAMINHO ARQ TEXTO PARA ECF CHART...............:|C:\TRIVANEL\ECF\
CAMINHO ARQ TEXTO PARA ECF ATS.................:|C:\TRIVANEL\ECF\
IP COMPUTADOR QUE GERA COD.SEQ. PARA ECF ATS...:|127.0.0.1
IP COMPUT. QUE GERA COD.SEQ. P/ ECF SOFTPHARMA.:|127.0.0.1
SUBST PR.TOT P/ PR.C/.DESC QDO DESC FOR NEGAT..:|N
VERSAO DO ECF CHART............................:|1
DAV/ECF ATIVO..................................:|N
LIMITE DA QUANTIDADE DIARIA DE FORMULAS........:|200
ORDENAR LIVRO RECEIT. PELO COD. LIVRO..........:|N
QDE PADRAO DE DIAS PARA PESQUISA DE PEDIDOS....:|30
TIPO DE IMPRESSORA DA REQUISICAO...............:|MATRICIAL
DEFINIR EXCIPIENTE PELA PRIORIDADE.............:|N
UTILIZA CREDIARIO..............................:|S
INCLUIR TAXA ENTREGA NO DAV DA ATS.............:|N
OBRIGATORIO INFORMAR PRAZO DURACAO DA FORMULA..:|N
EOF
}
write_settings >"$suite/TRIVANEL.INI.utf8"
iconv -f UTF-8 -t WINDOWS-1252 "$suite/TRIVANEL.INI.utf8" >"$suite/TRIVANEL.INI"
rm -f "$suite/TRIVANEL.INI.utf8"

step "Writing $suite/CaminhoGDS.txt (the folder of the Firebird client library)"
printf '%s\r\n' "/usr/lib/x86_64-linux-gnu/" >"$suite/CaminhoGDS.txt"

# isql-fb loses bytes above 127 typed on its standard input, so every script
# goes through a file.
run_isql() {
    isql-fb -q -b -user SYSDBA "$@"
}

if [ -f "$database" ]; then
    step "Reusing the demo database $database"
else
    step "Creating the demo database $database from db/schema.sql and db/demo.sql"
    tmp=$suite/dados/trivanel.bd.new
    script=$suite/dados/create.sql
    rm -f "$tmp"
    {
        echo "create database '${tmp//\'/\'\'}' user 'SYSDBA' page_size 8192;"
        cat "$repo/db/schema.sql"
        echo
        echo "commit;"
        # The demo data is kept in UTF-8; the suite stores Windows-1252.
        iconv -f UTF-8 -t WINDOWS-1252 "$repo/db/demo.sql"
    } >"$script"
    run_isql -i "$script"
    rm -f "$script"
    mv -f "$tmp" "$database"
fi

# The program finds the operator's workstation by the operating-system user
# name; give this user one unless the database already has it.
# Upper-casing maps a to z only, as the program's comparison does.
# shellcheck disable=SC2018,SC2019
user=$(id -un | LC_ALL=C tr 'a-z' 'A-Z')
step "Making sure user $user has a workstation in ESTACOES"
quoted=${user//\'/\'\'}
script=$suite/dados/station.sql
cat >"$script" <<EOF
insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO)
  select lpad(cast((select count(*) from ESTACOES) + 1 as varchar(3)), 2, '0'),
         'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'BALCAO', 'N', '$quoted'
  from RDB\$DATABASE
  where not exists (select 1 from ESTACOES where upper(USUARIO) = '$quoted');
commit;
select ESTACAO, USUARIO from ESTACOES where upper(USUARIO) = '$quoted';
EOF
run_isql -i "$script" "$database"
rm -f "$script"

step "Starting the program: TRIVANEL_DIR=$suite/ $suite/TabelasFinanceiras"
echo "    login: user ADMIN, password 123"
export TRIVANEL_DIR=$suite/
if [ -z "${DISPLAY:-}" ]; then
    echo "    no DISPLAY is set: running under a virtual X server (xvfb-run -a); the window is not visible"
    exec xvfb-run -a "$suite/TabelasFinanceiras"
fi
exec "$suite/TabelasFinanceiras"
