; The Windows installer of Tabelas Financeiras, made by scripts/windows-installer.sh
; with makensis, which defines:
;   VERSION   the program's version (1.0.0)
;   SOURCE    the Windows folder that scripts/windows.sh lays out
;   FILES     an include file with the folders and files to install
;   UNFILES   an include file that deletes those files and folders
;   SETTINGS  TRIVANEL.INI as a new workstation receives it (no central server)
;   REST      the same file without its first line, the central server's
;   ICON      the program's icon
;   OUTFILE   the installer to make
;
; Per machine, under Program Files, for every user of the computer; silent with
; /S, the central server given as /SERVIDOR=host or /SERVIDOR=host/port.
; TRIVANEL.INI is written only where there is none, and no upgrade or uninstall
; ever changes or removes it. The suite's own files (c:\trivanel\CaminhoGDS.txt,
; its data, a gds32.dll in the system folder) are never touched.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!include x64.nsh

!define PRODUCT "Tabelas Financeiras"
!define PUBLISHER "QOR SISTEMAS"
!define EXE "TabelasFinanceiras.exe"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TabelasFinanceiras"
!define SERVER_LABEL "IP DO SERVIDOR CENTRAL.........................:"
!define SUITE "C:\trivanel"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Copyright 2026 ${PUBLISHER}. Todos os direitos reservados."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Este assistente instala o ${PRODUCT} ${VERSION} neste computador, para todos os seus usuários, com um atalho no menu Iniciar.$\r$\n$\r$\nO programa usa a pasta da suíte, c:\trivanel, e o arquivo TRIVANEL.INI da sua própria pasta. Um TRIVANEL.INI que já exista não é alterado.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
Page custom ServerPage ServerPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Var Server
Var ServerBox
Var Refusal

; ---- the central server ----

; $Server from "/SERVIDOR=value" on the command line: the value runs to the next
; blank (or, when quoted, to the closing quote), slashes included.
Function ServerFromCommandLine
    Push $0
    Push $1
    Push $2
    Push $3
    StrLen $1 $CMDLINE
    StrCpy $0 0
    ${Do}
        ${If} $0 >= $1
            ${Break}
        ${EndIf}
        StrCpy $2 $CMDLINE 10 $0
        ${If} $2 == "/SERVIDOR="
            IntOp $0 $0 + 10
            StrCpy $2 $CMDLINE 1 $0
            StrCpy $3 " "
            ${If} $2 == '"'
                StrCpy $3 '"'
                IntOp $0 $0 + 1
            ${EndIf}
            ${Do}
                StrCpy $2 $CMDLINE 1 $0
                ${If} $2 == ""
                ${OrIf} $2 == $3
                    ${Break}
                ${EndIf}
                StrCpy $Server "$Server$2"
                IntOp $0 $0 + 1
            ${Loop}
            ${Break}
        ${EndIf}
        IntOp $0 $0 + 1
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; $Refusal is empty when $Server can be written as the central server: a host
; name or address, with "/port" after it, of at most 30 characters (what the
; program reads of the line).
Function CheckServer
    Push $0
    Push $1
    Push $2
    StrCpy $Refusal ""
    StrLen $1 $Server
    ${If} $1 > 30
        StrCpy $Refusal "O servidor central $\"$Server$\" tem $1 caracteres; o TRIVANEL.INI guarda no máximo 30."
    ${EndIf}
    StrCpy $0 0
    ${DoWhile} $0 < $1
        ${If} $Refusal != ""
            ${Break}
        ${EndIf}
        StrCpy $2 $Server 1 $0
        Push $2
        Call AllowedInServer
        Pop $2
        ${If} $2 != 1
            StrCpy $2 $Server 1 $0
            StrCpy $Refusal "O servidor central $\"$Server$\" tem o caractere $\"$2$\", que não cabe num nome ou endereço de servidor. Use letras sem acento, algarismos, ponto, hífen e, antes da porta, a barra (servidor/porta)."
        ${EndIf}
        IntOp $0 $0 + 1
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Pushes 1 when the character on the stack is allowed in a server's name, 0 otherwise.
Function AllowedInServer
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $1 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_/:[]"
    StrCpy $2 0
    StrCpy $3 0
    ${Do}
        StrCpy $4 $1 1 $2
        ${If} $4 == ""
            ${Break}
        ${EndIf}
        ; Case-insensitive, as StrCmp is.
        ${If} $4 == $0
            StrCpy $3 1
            ${Break}
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $3
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

Function ServerPage
    ${If} ${FileExists} "$INSTDIR\TRIVANEL.INI"
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Servidor central" "Onde está o banco de dados da suíte"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 48u "Nome ou endereço IP do servidor central do banco de dados, como no TRIVANEL.INI de outra estação (servidor/porta quando ele não atende na porta 3050). Ele é gravado no arquivo TRIVANEL.INI da pasta do programa."
    Pop $0
    ${NSD_CreateText} 0 52u 60% 12u "$Server"
    Pop $ServerBox
    nsDialogs::Show
FunctionEnd

Function ServerPageLeave
    ${NSD_GetText} $ServerBox $Server
    Call CheckServer
    ${If} $Refusal != ""
        MessageBox MB_ICONEXCLAMATION|MB_OK "$Refusal"
        Abort
    ${EndIf}
FunctionEnd

; ---- the program running ----

; Aborts, with a message, while the program in $INSTDIR runs: Windows keeps a
; running program's file from being written.
!macro RefuseWhileRunning what
    ${If} ${FileExists} "$INSTDIR\${EXE}"
        ClearErrors
        FileOpen $0 "$INSTDIR\${EXE}" a
        ${If} ${Errors}
            MessageBox MB_ICONSTOP|MB_OK "O ${PRODUCT} está aberto neste computador. Feche o programa (em todas as sessões de usuário) e ${what} de novo." /SD IDOK
            SetErrorLevel 3
            Quit
        ${EndIf}
        FileClose $0
    ${EndIf}
!macroend

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "O ${PRODUCT} é um programa de 64 bits e este Windows é de 32 bits." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    SetRegView 64
    ; An installed copy is upgraded where it lies.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
    Call ServerFromCommandLine
    ${If} $Server != ""
        Call CheckServer
        ${If} $Refusal != ""
            MessageBox MB_ICONSTOP|MB_OK "$Refusal" /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; ---- installing ----

; TRIVANEL.INI as a new workstation receives it, with the central server when one was given.
Function WriteSettings
    ${If} $Server == ""
        File "/oname=$INSTDIR\TRIVANEL.INI" "${SETTINGS}"
        Return
    ${EndIf}
    InitPluginsDir
    File "/oname=$PLUGINSDIR\rest.ini" "${REST}"
    ClearErrors
    FileOpen $0 "$INSTDIR\TRIVANEL.INI" w
    FileOpen $1 "$PLUGINSDIR\rest.ini" r
    ${If} ${Errors}
        MessageBox MB_ICONSTOP|MB_OK "Não foi possível gravar o arquivo $INSTDIR\TRIVANEL.INI." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    FileWrite $0 "${SERVER_LABEL} $Server$\r$\n"
    ; The other lines byte for byte (Windows-1252, whatever this computer's code page).
    ${Do}
        ClearErrors
        FileReadByte $1 $2
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        FileWriteByte $0 $2
    ${Loop}
    FileClose $1
    FileClose $0
FunctionEnd

; The suite folder, when the computer has none: the operators may create their
; files there (stamps, the file of unsaved changes) and replace them, but only
; administrators may change a file that someone else made, such as CaminhoGDS.txt.
Function MakeSuiteFolder
    ${If} ${FileExists} "${SUITE}\*.*"
        DetailPrint "A pasta ${SUITE} já existe: fica como está."
        Return
    ${EndIf}
    CreateDirectory "${SUITE}"
    ; SYSTEM and Administrators: everything. Users: read, create files and
    ; folders, delete files (a stamp is replaced by a new file); the creator
    ; of a file may change it.
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${SUITE}" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F "*S-1-5-32-545:(RX,WD,AD)" "*S-1-5-32-545:(OI)(CI)(IO)(RX,D)" "*S-1-3-0:(OI)(CI)(IO)M"'
    Pop $0
    ${If} $0 != 0
        DetailPrint "icacls terminou com o código $0: confira as permissões da pasta ${SUITE}."
    ${EndIf}
FunctionEnd

Section "Programa" Program
    SectionIn RO
    SetShellVarContext all
    !insertmacro RefuseWhileRunning "instale"
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    ${IfNot} ${FileExists} "$INSTDIR\TRIVANEL.INI"
        Call WriteSettings
    ${Else}
        DetailPrint "O arquivo $INSTDIR\TRIVANEL.INI já existe: fica como está."
    ${EndIf}
    Call MakeSuiteFolder

    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "Tabelas financeiras da suíte TRIVANEL"

    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; ---- uninstalling ----

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    !insertmacro RefuseWhileRunning "desinstale"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    !include "${UNFILES}"
    Delete "$INSTDIR\${UNINSTALLER}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The folder goes only when empty: TRIVANEL.INI stays.
    RMDir "$INSTDIR"
    ${If} ${FileExists} "$INSTDIR\TRIVANEL.INI"
        DetailPrint "O arquivo $INSTDIR\TRIVANEL.INI fica, com a pasta, para uma nova instalação."
    ${EndIf}
SectionEnd
