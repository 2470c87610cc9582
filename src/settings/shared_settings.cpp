/*
 * Loads the shared settings file TRIVANEL.INI from the program folder into a table with one value
 * per known label. Each line goes through LineReader, which keeps at most 109 bytes, and counts
 * only when its start equals one of the labels byte for byte. The value is the rest from index 49,
 * stripped of spaces, read as CP1252 and cut to 30 characters (60 for one label). The background
 * colour label is parsed as a 32-bit integer instead, and a bad number ends the load with an
 * error. load clears all state first, and a later line with the same label overwrites an earlier
 * one.
 */
#include "shared_settings.h"

#include "data/error_text.h"
#include "line_reader.h"
#include "platform/codec.h"
#include "platform/messages.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace settings {

namespace {

// The order is the file's numbering: label N sits at index N - 1. The index constants below and
// the slots of values_ depend on this order.
constexpr std::array<std::string_view, SharedSettings::kLabelCount> kLabels = {
    "IP DO SERVIDOR CENTRAL.........................:",     // 1
    "IP DA ESTACAO DO USUARIO.......................:",     // 2
    "IP DO BACKUP DO BD LOCAL (BKPPED)..............:",     // 3
    "IP DO BACKUP DO BD CENTRAL.....................:",     // 4
    "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:",     // 5
    "COR DE FUNDO DAS TELAS.........................:",     // 6
    "LOG DE ATIVIDADES..............................:",     // 7
    "TIT.COL 4 F.FARMACEUTICA..(Preco Min./% Lucro).:",     // 8
    "PADRAO PRECO MINIMO............................:",     // 9
    "BOTAO MANIPULACAO EM ABERTO/EFETUADA...........:",     // 10
    "MODELO DA REQUISICAO...........................:",     // 11
    "USAR F.C. NO PRECO DE VENDA....................:",     // 12
    "ATENDENTE OBRIGATORIO..........................:",     // 13
    "MOSTRAR PRESCRICAO COMPLETA NA REQUISICAO......:",     // 14
    "MOSTRAR DESCONTO NA REQUISICAO.................:",     // 15
    "USAR PRECO PADRAO DAS FORMULAS PREDEFINIDAS....:",     // 16
    "LAGURA DA REQUISICAO (QDE TRACOS)..............:",     // 17
    "MOSTRAR CONVENIO NA REQUISICAO.................:",     // 18
    "SALTO FINAL APOS IMPRESSAO DA REQUISICAO.......:",     // 19
    "LOG ATIVADO....................................:",     // 20
    "USAR PRECO MINIMO POR FRASCO...................:",     // 21
    "ARREDONDAMENTO DO PRECO (1, 5, 10, 50, 100)....:",     // 22
    "MARGEM ESQUERDA DA REQUISICAO..................:",     // 23
    "MOSTRAR POSOLOGIA NA REQUISICAO................:",     // 24
    "LARGURA DA OM (QDE TRACOS).....................:",     // 25
    "MARGEM ESQUERDA DA OM..........................:",     // 26
    "EMBALAGEM OBRIGATORIA..........................:",     // 27
    "MOSTRAR VALIDADE NA REQUISICAO.................:",     // 28
    "FORMATA NOME DO CLIENTE........................:",     // 29
    "MOSTRAR ENDERECO NA REQUISICAO.................:",     // 30
    "REQUISICAO EM 1 OU 2 VIAS......................:",     // 31
    "ALERTAR QUANDO VALIDADE MENOR QUE N (DIAS).....:",     // 32
    "FORMA DE PAGAMENTO OBRIGATORIA.................:",     // 33
    "INCLUIR OBSERVACAO NA REQUISICAO...............:",     // 34
    "QDE DIAS PARA ENTREGA APOS SEXTA FEIRA.........:",     // 35
    "QDE DIAS PARA ENTREGA APOS SEG A QUI...........:",     // 36
    "USAR HOMEOPATIA E FLORAIS......................:",     // 37
    "QDE GOTAS POR ML DO CONTA-GOTAS................:",     // 38
    "CALCULAR PRECOS HOMEOPATIA PELA QDE DE GOTAS...:",     // 39
    "HABILITAR BOTAO \"REPETIR PEDIDO\"...............:",   // 40
    "PARA O PRODUTO MANIPULADO, USAR A VALIDADE.....:",     // 41
    "USAR NOME FORMULA PRE-DEFIN NA REQ E NO ROTULO.:",     // 42
    "UNID USADA P/ COMPRIM E GLOBULOS NA HOMEOPATIA.:",     // 43
    "MOSTRAR MATRICULA NA REQUISICAO................:",     // 44
    "FORMATO DA VALIDADE DA FORMULA.................:",     // 45
    "VALOR DA HORA DE MANIPULACAO...................:",     // 46
    "ROTULO DADO AO CAMPO DE CUSTO DA FORMULA.......:",     // 47
    "BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO.:",     // 48
    "IMPRESSAO OBRIGATORIA DA REQUISICAO............:",     // 49
    "MODELO ALTERNATIVO DE REQUISICAO...............:",     // 50
    "IMPRIMIR NA REQ. CABECALHO PORTARIA 3492 ART.68:",     // 51
    "ATUALIZAR DATAS SE FOR ALTER. O TIPO DO PEDIDO.:",     // 52
    "TEXTO PADRAO DA POSOLOGIA......................:",     // 53
    "MOSTRAR CAMPO DE CODIGO DE ENTREGA.............:",     // 54
    "PERMITIR PRODUTO DE REVENDA NA FORMULA.........:",     // 55
    "MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS.....:",     // 56
    "COR PADRAO DAS CAPSULAS........................:",     // 57
    "TEXTO DO CAMPO DE CONVENIO.....................:",     // 58
    "VISUALIZAR SITUACOES ESPECIAIS DOS COMPONENTES.:",     // 59
    "LABORATORIO PADRAO.............................:",     // 60
    "POSOLOGIA OBRIGATORIA..........................:",     // 61
    "NOME DO CONVENIO PADRAO........................:",     // 62
    "USAR FAT. DILUICAO NO CALC. DO PRECO DE VENDA..:",     // 63
    "OBRIGA ESPECIFICAR ROTA NAS ENTREGAS EM DOMIC..:",     // 64
    "INCLUIR DADOS CLIENTE NA REQ. (ENTR. DOMICILIO):",     // 65
    "PERMITE FORMULA HOM SEM ESTOQUE DINAM INFERIOR.:",     // 66
    "ATIVAR MODO DE IMPLANTACAO DO SISTEMA..........:",     // 67
    "IMPEDE DIGITACAO DO NOME DO ATENDENTE..........:",     // 68
    "TEMPO PARA LOGOFF AUTOMATICO...................:",     // 69
    "USAR REDUCAO FRASCOS PARA DOSE UNICA.(QDEDU)...:",     // 70
    "EXIBIR BOTAO PLACEBO NA TELA DE HOMEOPATIA.....:",     // 71
    "LIMITE DE REG MANTIDOS PARA QUIT AUTOMATICA....:",     // 72
    "UTILIZAR TABELA DE ACRESCIMOS DA HOMEOPATIA....:",     // 73
    "CALCULAR PRECOS FLORAIS COM BASE NA............:",     // 74
    "PRECOS HOM COM ASSOCIACOES COM BASE............:",     // 75
    "COR DAS MENSAGENS DOS COMPONENTES..............:",     // 76
    "COR USADA NAS MENSAGEM DE SITUACOES ESPECIAIS..:",     // 77
    "INCLUIR EXCIPIENTES E VEICULOS NOS ROTULOS.....:",     // 78
    "MOSTRAR PRECO NA OM E NA REQUISICAO............:",     // 79
    "INCLUIR TEXTO \"PEDIDO\" OU \"ORCAM\" NA REQUISICAO:", // 80
    "MASCARA P/ FORMATACAO DO N.PEDIDO NA REQUISICAO:",     // 81
    "OCULTAR BOTAO \"INSERIR\" NA PESQUISA DE MEDICO..:",   // 82
    "REPETIR MESMA OBS DA FORMULA AO REPETIR PEDIDO.:",     // 83
    "IMPEDIR A REIMPRESSAO DA REQUISICAO............:",     // 84
    "FORMA DE INCLUSAO DA EMBALAGEM DA FORMULA......:",     // 85
    "PREENCHIMENTO OBRIGATORIO DOS DADOS DO SNGPC...:",     // 86
    "ECF UTILIZADO..................................:",     // 87
    "MOSTRAR OS EXCIPIENTES IDENTIFICADOS NA FORMULA:",     // 88
    "DEFINIR O EXCIPIENTE PELA DOSAGEM..............:",     // 89
    "VALOR DESC. P/ FLORAIS COM APENAS UMA ESSENCIA.:",     // 90
    "VAL DESC P/ FLORAIS C/ NO MAXIMO 20% DE BRANDY.:",     // 91
    "MOSTRAR CAMPO DE SINAL NA TELA DE PEDIDOS......:",     // 92
    "MOSTRAR NUM. DOCUMENTO DO CLIENTE NA REQUISICAO:",     // 93
    "OBRIGATORIO NOME/TELEFONE DO CLIENTE NO PEDIDO.:",     // 94
    "CONSERVANTE ADICION. NAS EMBALAGENS DE CAPSULAS:",     // 95
    "CAMINHO ARQ TEXTO PARA ECF CHART...............:",     // 96
    "CAMINHO ARQ TEXTO PARA ECF ATS.................:",     // 97
    "IP COMPUTADOR QUE GERA COD.SEQ. PARA ECF ATS...:",     // 98
    "IP COMPUT. QUE GERA COD.SEQ. P/ ECF SOFTPHARMA.:",     // 99
    "SUBST PR.TOT P/ PR.C/.DESC QDO DESC FOR NEGAT..:",     // 100
    "VERSAO DO ECF CHART............................:",     // 101
    "DAV/ECF ATIVO..................................:",     // 102
    "LIMITE DA QUANTIDADE DIARIA DE FORMULAS........:",     // 103
    "ORDENAR LIVRO RECEIT. PELO COD. LIVRO..........:",     // 104
    "QDE PADRAO DE DIAS PARA PESQUISA DE PEDIDOS....:",     // 105
    "TIPO DE IMPRESSORA DA REQUISICAO...............:",     // 106
    "DEFINIR EXCIPIENTE PELA PRIORIDADE.............:",     // 107
    "UTILIZA CREDIARIO..............................:",     // 108
    "INCLUIR TAXA ENTREGA NO DAV DA ATS.............:",     // 109
    "OBRIGATORIO INFORMAR PRAZO DURACAO DA FORMULA..:",     // 110
};

// Checked at compile time. Because every label has the same length and ends with ':', comparing
// the first kLabelLength bytes of a line is enough to recognise a label.
static_assert(std::all_of(kLabels.begin(), kLabels.end(), [](std::string_view l) {
    return l.size() == SharedSettings::kLabelLength && l.back() == ':';
}));

constexpr int kCentralServer = 0;    // label 1
constexpr int kBackgroundColour = 5; // label 6
// With values starting at index 49 and lines kept to 109 bytes, at most 60 bytes of value ever
// reach this label.
constexpr int kPreservative = 94;    // label 95, the one value of 60 characters

// The folder is cut to this many characters before "TRIVANEL.INI" is appended.
constexpr qsizetype kFolderCapacity = 100;
constexpr qsizetype kValueStart = 49; // position 50
// Passed to LineReader as the number of bytes kept per line, so a value can hold 109 - 49 = 60
// bytes at most before stripping.
constexpr qsizetype kLineEnd = 109;   // positions past 109 are ignored
constexpr qsizetype kValueCapacity = 30;
constexpr qsizetype kLongValueCapacity = 60;

// Linear search by exact bytes over all labels; -1 when the line starts with no known label.
int indexOf(std::string_view key) {
    const auto it = std::find(kLabels.begin(), kLabels.end(), key);
    return it == kLabels.end() ? -1 : static_cast<int>(it - kLabels.begin());
}

// Removes the space character, and only it, from both ends.
std::string_view stripBlanks(std::string_view s) {
    // Tabs and other blanks stay. "  12 " gives "12"; an empty or all-space value gives an empty
    // view.
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Decimal digits with an optional sign, within the signed 32-bit range.
std::optional<int32_t> toInt32(std::string_view s) {
    // A lone "+" or "-" leaves an empty string and is refused just below, as is an empty value.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Stopping at INT32_MAX + 1 keeps the int64 from overflowing on long digit strings and
        // still lets "-2147483648" through.
        if (magnitude > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    const int64_t v = negative ? -magnitude : magnitude;
    // "2147483648" reaches here with magnitude 2147483648 and no sign, and is refused; negated,
    // the same magnitude fits.
    if (v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

} // namespace

const std::array<std::string_view, SharedSettings::kLabelCount>& SharedSettings::labels() {
    return kLabels;
}

// Must run before value() or centralServer(). A missing file, a failure to open it or a bad colour
// leaves the values empty or only partly filled.
SettingsLoad SharedSettings::load(const QString& programFolder) {
    // Trailing text past 100 characters is dropped, as with the client folder.
    programFolder_ = programFolder.left(kFolderCapacity);
    values_ = {};
    backgroundColour_ = 0;

    SettingsLoad result;
    const QString path = programFolder_ + "TRIVANEL.INI";
    // A missing file is not an error: fileFound stays false, error stays empty and every value is
    // empty.
    if (!QFileInfo::exists(path)) return result;
    result.fileFound = true;

    QFile file(path);
    // Here the file exists, so fileFound is already true when the open error is returned.
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = "Erro ao abrir o arquivo " + path + "." + platform::forSupport("\r" + file.errorString());
        return result;
    }
    LineReader reader(file, kLineEnd);
    QByteArray line;
    try {
        while (reader.next(line)) {
            // Lines shorter than a label cannot match one and are skipped, as are lines that start
            // with no known label.
            if (line.size() < kLabelLength) continue;
            const std::string_view bytes(line.constData(), static_cast<std::size_t>(line.size()));
            const int index = indexOf(bytes.substr(0, kLabelLength));
            if (index < 0) continue;
            // A line that ends at or before index 49 gives an empty value, which still overwrites
            // the label's slot.
            const std::string_view raw =
                bytes.size() > kValueStart ? bytes.substr(kValueStart) : std::string_view{};
            const std::string_view value = stripBlanks(raw);
            if (index == kBackgroundColour) {
                const auto number = toInt32(value);
                // Returns at once: values read before this line are kept, and later lines are not
                // read.
                if (!number) {
                    result.error = data::notAnInteger(platform::fromCp1252(value));
                    return result;
                }
                backgroundColour_ = *number;
            } else {
                // Capacity is counted in decoded characters, after the CP1252 conversion.
                const qsizetype capacity = index == kPreservative ? kLongValueCapacity : kValueCapacity;
                values_[static_cast<std::size_t>(index)] = platform::fromCp1252(value).left(capacity);
            }
        }
    } catch (const std::runtime_error& e) {
        // A read failure from LineReader keeps the values already read; its text already names the
        // file.
        result.error = QString::fromStdString(e.what());
    }
    return result;
}

// The label must be given in full, dots and colon included, and compares as Latin-1 text; an
// unknown label gives an empty string.
QString SharedSettings::value(const QString& label) const {
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        if (label == QLatin1StringView(kLabels[i].data(), qsizetype(kLabels[i].size()))) return values_[i];
    }
    return {};
}

// The value of label 1, empty until load has read it.
QString SharedSettings::centralServer() const {
    return values_[kCentralServer];
}

} // namespace settings
