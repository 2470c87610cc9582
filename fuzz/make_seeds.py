#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus/: small inputs of the kinds each
parser meets (a settings file, a CaminhoGDS.txt, typed dates and amounts in
both separators, status vectors as Firebird sends them). Run from anywhere;
the files are rewritten whole."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def cp(s):
    return s.encode("cp1252")


# ---- codec: bytes, and UTF-16 text (little-endian pairs)
put("codec", "accents", cp("Cartão de crédito Ç € “aspas”"))
put("codec", "all-bytes", bytes(range(256)))
put("codec", "c1-and-undefined", bytes(range(0x80, 0xA0)))
put("codec", "utf16-euro", "Cartão €".encode("utf-16-le"))
put("codec", "utf16-refused", "Ā ç ☃".encode("utf-16-le"))
put("codec", "utf16-c1", "\x81\x8d\x8f\x90\x9d".encode("utf-16-le"))

# ---- transform: bytes as typed, upper-cased
for name, data in [("abc", b"ABC"), ("password", b"SENHA1"), ("accent", cp("CONCEIÇÃO")),
                   ("nul", b"A\x00B"), ("31", b"X" * 31), ("32", b"X" * 32), ("33", b"Y" * 33)]:
    put("transform", name, data)


# ---- settings: TRIVANEL.INI lines, label in 1-48, value from 50
def line(label, value, sep=b" "):
    return cp(label) + sep + value + b"\r\n"


SERVER = "IP DO SERVIDOR CENTRAL.........................:"
COLOUR = "COR DE FUNDO DAS TELAS.........................:"
PRESERVATIVE = "CONSERVANTE ADICION. NAS EMBALAGENS DE CAPSULAS:"
put("settings", "usual", line(SERVER, b"192.168.0.10") + line(COLOUR, b"-16777201") +
    line("LOG DE ATIVIDADES..............................:", b"S") +
    line(PRESERVATIVE, b"   " + b"N" * 70))
put("settings", "colour-not-a-number", line(COLOUR, b"azul") + line(SERVER, b"servidor"))
put("settings", "nul-in-server", line(SERVER, b"\x00\x00\x00   servidor"))
put("settings", "lf-and-lone-cr", cp(SERVER) + b" srv\n" + cp(COLOUR) + b" 12\rresto\n")
put("settings", "short-and-unknown", b"\r\n" + cp(SERVER[:40]) + b"\r\n" + cp(SERVER.lower()) + b" x\r\n")
put("settings", "value-at-49", cp(SERVER) + cp("servidor") + b"\r\n" + line(SERVER, cp("São Paulo"), b"\t"))


# ---- location: server value length, server value, then CaminhoGDS.txt
def location(server, file):
    return bytes([len(server)]) + server + file


put("location", "usual", location(b"192.168.0.10", b"C:\\Arquivos de programas\\Firebird\\\r\n"))
put("location", "local", location(b"", b"/opt/firebird/lib\r\nsegunda linha\r\n"))
put("location", "nul-server", location(b"\x00\x00\x00\x00", b""))
put("location", "nul-folder", location(b"servidor/3050", b"/opt/fb\x00/lib\r\n"))
put("location", "long-line", location(b"x" * 30, b"/" + b"d" * 130 + b"\r\n"))
put("location", "colon-first", location(b":..", cp("C:\\Cartão\n")))

# ---- fields: separators (0 Brazilian, 1 American), column, way (0 typed, 1 value), rest
INTEGER, TEXT, MONEY, DECIMAL2, DECIMAL4, DECIMAL0, DATE, TIME = range(8)


def typed(locale, column, text):
    return bytes([locale, column, 0]) + text.encode("utf-8")


def value(locale, column, data):
    return bytes([locale, column, 1]) + data


for i, (loc, col, text) in enumerate([
        (0, DATE, "05/03/09"), (0, DATE, "31/12/80"), (0, DATE, "01/01/1970"), (0, DATE, "__/__/09"),
        (0, DATE, "31/02/09"), (1, DATE, "12/25/2026"), (0, MONEY, "1234,5"), (0, MONEY, "-0,01"),
        (1, MONEY, "1234.50"), (0, MONEY, "1.234,50"), (0, DECIMAL4, "0,12345000"),
        (0, MONEY, "999999999999999"), (0, INTEGER, "-2147483648"), (0, INTEGER, "2147483648"),
        (0, TIME, "23:59:59"), (1, TIME, "7:5"), (0, TEXT, "Cartão"), (0, INTEGER, "+12")]):
    put("fields", "typed-%02d" % i, typed(loc, col, text))
put("fields", "value-smallest-amount", value(0, MONEY, struct.pack(">q", -2**63)))
put("fields", "value-largest-amount", value(1, DECIMAL4, struct.pack(">q", 2**63 - 1)))
put("fields", "value-date-1970", value(0, DATE, struct.pack(">I", 719162)))
put("fields", "value-time", value(1, TIME, bytes([13, 7, 59])))

# ---- failures: message length and bytes, then entries (tag index, what it takes)
END, GDS, STRING, CSTRING, NUMBER, INTERPRETED, UNIX, WIN32, WARNING, SQLSTATE, VMS = range(11)
CODES = ["already_opened", "io_error", "network_error", "net_connect_err", "net_lookup_err",
         "net_read_err", "net_write_err", "lost_db_connection", "conn_lost", "att_shutdown", "shutdown",
         "login", "bad_db_format", "no_priv", "dsql_relation_err", "dsql_field_err",
         "unique_key_violation", "no_dup", "foreign_key", "update_conflict", "deadlock", "lock_conflict",
         "lock_timeout", "string_truncation", "trunc_limits", "numeric_out_of_range", "arith_except",
         "convert_error", "not_valid", "check_constraint", "sys_request", "dsql_error", "sqlerr", "random",
         "no_meta_update", "unavailable", "connect_reject", "foreign_key_references_present"]


def gds(code):
    return bytes([GDS, CODES.index(code)])


def string(s, tag=STRING):
    return bytes([tag, len(s)]) + s


def number(n, tag=NUMBER):
    return bytes([tag]) + struct.pack(">i", n)


def failure(message, *entries):
    return bytes([len(message)]) + message + b"".join(entries)


put("failures", "unique-key", failure(
    b"violation of PRIMARY or UNIQUE KEY constraint", gds("unique_key_violation"), string(b"PK_FORMASPG"),
    string(b"FORMASPG"), gds("random"), string(b"Problematic key value is (\"CODIGOFP\" = 7)"),
    string(b"23000", SQLSTATE), bytes([END])))
put("failures", "lost-connection", failure(
    b"connection lost to database", gds("net_read_err"), string(b"recv"), number(104, UNIX),
    string(b"08006", SQLSTATE), bytes([END])))
put("failures", "io-error", failure(
    b"I/O error during open", gds("io_error"), string(b"open"), string(b"/var/lib/trivanel/trivanel.fdb"),
    number(2, UNIX), bytes([END])))
put("failures", "truncation", failure(
    b"string right truncation", gds("arith_except"), gds("string_truncation"), gds("trunc_limits"),
    number(30), number(45), string(b"22001", SQLSTATE), bytes([END])))
put("failures", "no-priv", failure(
    b"no permission", gds("no_priv"), string(b"UPDATE"), string(b"TABLE"), string(b"CONTAS"),
    string(b"28000", SQLSTATE), bytes([END])))
put("failures", "cstring-and-warning", failure(
    b"", gds("dsql_error"), bytes([CSTRING, 6]) + b"SALDOS", gds("dsql_relation_err"),
    bytes([CSTRING, 255, 9]), bytes([WARNING, 3]), bytes([END])))
put("failures", "referenced-row", failure(
    b"violation of FOREIGN KEY constraint", gds("foreign_key"), string(b"FK_CONTAPAD_CONTA"),
    string(b"CONTAPAD"), gds("foreign_key_references_present"), string(b"CONTAS"),
    string(b"23000", SQLSTATE), bytes([END])))
# An odd message length: the vector is also cut inside its last argument.
put("failures", "no-end-tag", failure(b"x", gds("lock_conflict"), string(b"T")))
put("failures", "null-texts", failure(
    b"m", gds("check_constraint"), bytes([STRING, 255]), bytes([INTERPRETED, 255]), bytes([SQLSTATE, 255])))
