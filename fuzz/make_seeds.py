#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/: valid inputs and each edge case of the wire and validation rules, small
MO catalogs compiled with msgfmt, a real certificate made with openssl, and the shipped desktop copy with variants.
Run again only to change the seeds; the files it writes are kept in the repository. Needs msgfmt and openssl."""

import json
import pathlib
import shutil
import subprocess
import tempfile

FUZZ = pathlib.Path(__file__).resolve().parent
ROOT = FUZZ.parent
CORPUS = FUZZ / "corpus"

TOKEN = "q1Zt9wVJ3pQe8yqk7tK0mFZ2xN6cR4bH5sL1uA9dE3g"
ID = "3f2b6c1e-8a4d-4e7b-9c0a-1d2e3f4a5b6c"


def line(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode() + b"\n"


def event(text, kind="scan", id=ID, **extra):
    return line({"v": 1, "type": kind, "id": id, "text": text, **extra})


def padded_scan(total):
    """A valid scan line of exactly `total` bytes, line feed included, padded by an ignored member."""
    base = len(line({"v": 1, "type": "scan", "id": ID, "text": "x", "pad": ""}))
    return line({"v": 1, "type": "scan", "id": ID, "text": "x", "pad": "p" * (total - base)})


def wire_seeds():
    hello = line({"v": 1, "type": "hello", "token": TOKEN, "device": "Pixel 8"})
    ping = line({"v": 1, "type": "ping"})
    seeds = {
        # valid messages and a whole session
        "hello": hello,
        "hello-without-device": line({"v": 1, "type": "hello", "token": TOKEN}),
        "ping": ping,
        "scan": event("4006381333931"),
        "test": event("Hello, world", kind="test"),
        "session": hello + ping + event("A-1") + event("Grüße 😀", kind="test") + ping,
        # framing
        "empty-stream": b"",
        "line-16384-bytes": padded_scan(16384),
        "line-16385-bytes": padded_scan(16385),
        "16385-bytes-without-line-feed": b"p" * 16385,
        "ends-in-mid-line": ping + b'{"v":1,"type":"pi',
        "only-line-feed": b"\n",
        "carriage-return-before-line-feed": b'{"v":1,"type":"ping"}\r\n',
        "white-space-around-object": b' \t{ "v" : 1 , "type" : "ping" } \r\n',
        "invalid-utf8": b'{"v":1,"type":"scan","id":"' + ID.encode() + b'","text":"\xff\xfe"}\n',
        "overlong-utf8": b'{"v":1,"type":"ping","x":"\xc0\xaf"}\n',
        "encoded-surrogate": b'{"v":1,"type":"ping","x":"\xed\xa0\x80"}\n',
        "syntax-error": b'{"v":1,"type":"ping",}\n',
        "nul-byte": b'{"v":1,"type":"ping"}\x00\n',
        # version and shape
        "array": b"[1,2,3]\n",
        "string": b'"ping"\n',
        "number": b"1\n",
        "no-version": b'{"type":"ping"}\n',
        "version-2": b'{"v":2,"type":"ping"}\n',
        "version-text": b'{"v":"1","type":"ping"}\n',
        "version-1.0": b'{"v":1.0,"type":"ping"}\n',
        "version-1e0": b'{"v":1e0,"type":"ping"}\n',
        "version-true": b'{"v":true,"type":"ping"}\n',
        "duplicate-version-last-wins": b'{"v":2,"type":"ping","v":1}\n',
        "duplicate-text-last-wins": b'{"v":1,"type":"scan","id":"' + ID.encode() + b'","text":"\\t","text":"ok"}\n',
        # nesting: the outer object is level 1
        "nesting-64-levels": b'{"v":1,"x":' + b"[" * 63 + b"]" * 63 + b"}\n",
        "nesting-65-levels": b'{"v":1,"x":' + b"[" * 64 + b"]" * 64 + b"}\n",
        "nesting-unclosed": b"[" * 200 + b"\n",
        # numbers and escapes
        "numbers": b'{"v":1,"a":-0,"b":18446744073709551615,"c":-9223372036854775808,"d":1e400,"e":-1e-400,'
        b'"f":0.5e+3,"g":123456789012345678901234567890}\n',
        "bad-numbers": b'{"v":1,"a":01}\n{"v":1,"a":1.}\n{"v":1,"a":-}\n{"v":1,"a":1e}\n{"v":1,"a":.5}\n',
        "escapes": b'{"v":1,"type":"scan","id":"' + ID.encode() + b'","text":"\\"\\\\\\/\\u00e9\\ud83d\\ude00"}\n',
        "bad-escapes": b'{"v":1,"x":"\\x"}\n{"v":1,"x":"\\u12"}\n{"v":1,"x":"\\u12g4"}\n{"v":1,"x":"\\',
        "lone-high-surrogate": b'{"v":1,"type":"scan","id":"' + ID.encode() + b'","text":"a\\ud800b"}\n',
        "lone-low-surrogate": b'{"v":1,"type":"scan","id":"' + ID.encode() + b'","text":"\\udc00"}\n',
        "high-surrogate-then-non-low": b'{"v":1,"type":"scan","id":"' + ID.encode() + b'","text":"\\ud800\\u0041"}\n',
        "literals": b'{"v":1,"a":true,"b":false,"c":null,"d":[],"e":{}}\n{"v":1,"a":tru}\n{"v":1,"a":nul}\n',
        # validation: kind
        "kind-upper-case": event("x", kind="Scan"),
        "kind-missing": line({"v": 1, "id": ID, "text": "x"}),
        "kind-not-text": line({"v": 1, "type": 1, "id": ID, "text": "x"}),
        "kind-hello-as-event": line({"v": 1, "type": "hello", "id": ID, "text": "x"}),
        # validation: ID
        "id-all-zero": event("x", id="00000000-0000-0000-0000-000000000000"),
        "id-upper-case": event("x", id=ID.upper()),
        "id-without-hyphens": event("x", id=ID.replace("-", "")),
        "id-in-braces": event("x", id="{" + ID + "}"),
        "id-urn": event("x", id="urn:uuid:" + ID),
        "id-hyphens-elsewhere": event("x", id="3f2b6c1e8-a4d-4e7b-9c0a-1d2e3f4a5b6c"),
        "id-too-short": event("x", id=ID[:-1]),
        "id-not-uuid": event("x", id="not-a-uuid"),
        "id-not-text": line({"v": 1, "type": "scan", "id": 42, "text": "x"}),
        "id-missing": line({"v": 1, "type": "scan", "text": "x"}),
        # validation: text
        "text-2048": event("a" * 2048),
        "text-2049": event("a" * 2049),
        "text-2048-astral": event("😀" * 2048),
        "text-2049-astral": event("😀" * 2049),
        "text-empty": event(""),
        "text-missing": line({"v": 1, "type": "scan", "id": ID}),
        "text-not-text": line({"v": 1, "type": "scan", "id": ID, "text": ["x"]}),
        "pairing-prefix": event("ostrelle://pair?v=1&host=10.0.0.7"),
        "pairing-prefix-mixed-case": event("OsTrElLe://PaIr?v=1"),
        "pairing-prefix-later": event("see ostrelle://pair?v=1"),
        "text-tab": event("a\tb"),
        "text-line-feed": event("a\nb"),
        "text-carriage-return": event("a\rb"),
        "text-delete": event("a\x7fb"),
        "text-next-line-u0085": event("a\u0085b"),
        "text-no-break-space-u00a0": event("a\u00a0b"),
        "text-replacement-character": event("\ufffd"),
        "text-replacement-character-inside": event("ab\ufffdcd"),
        "extra-members-ignored": event("x", extra={"nested": [1, {"a": None}]}, n=3.5),
    }
    return seeds


WIRE_DICT = [
    '"v"', '"type"', '"id"', '"text"', '"token"', '"device"', '"hello"', '"ping"', '"scan"', '"test"',
    '"status"', '"' + ID + '"', '"ostrelle://pair?"', '"urn:uuid:"', "\\u", "\\ud800", "\\udc00", "\\ufffd",
    "\\u0085", "true", "false", "null", "1e0", "1.0", '{"v":1,', "\r\n",
]


def mo_seeds(work):
    catalogs = {
        "utf8-with-placeholders": (
            'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
            'msgid "T1044"\nmsgstr "Verbunden: {name}"\n\n'
            'msgid "T1047"\nmsgstr "{kind} {status}: {value} Zeichen — {{ok}}"\n\n'
            'msgid "T1048"\nmsgstr "Sitzung beendet: {error}"\n\n'
            'msgid "T0002"\nmsgstr "Größe 😀"\n'
        ),
        "ascii-without-charset": 'msgid "T1050"\nmsgstr "Ready"\n\nmsgid "T1051"\nmsgstr "Input is off"\n',
        "plural-and-context": (
            'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n'
            'Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n'
            'msgid "T1099"\nmsgid_plural "T1099s"\nmsgstr[0] "{value} event"\nmsgstr[1] "{value} events"\n\n'
            'msgctxt "menu"\nmsgid "T1053"\nmsgstr "None"\n'
        ),
        "bad-placeholders": (
            'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
            'msgid "T1001"\nmsgstr "{missing}"\n\nmsgid "T1002"\nmsgstr "lone { brace"\n\n'
            'msgid "T1003"\nmsgstr "{0} and {}"\n\nmsgid "T1004"\nmsgstr "}"\n'
        ),
        "latin1-declared": (
            'msgid ""\nmsgstr "Content-Type: text/plain; charset=ISO-8859-1\\n"\n\nmsgid "T1050"\nmsgstr "Prêt"\n'
        ),
    }
    seeds = {}
    for name, po in catalogs.items():
        po_file = work / (name + ".po")
        po_file.write_bytes(po.encode("latin-1" if "8859" in po else "utf-8"))
        for endianness in ("little", "big"):
            mo_file = work / f"{name}-{endianness}.mo"
            subprocess.run(["msgfmt", f"--endianness={endianness}", "-o", mo_file, po_file], check=True)
            seeds[f"{name}-{endianness}"] = mo_file.read_bytes()
    english = work / "en.mo"
    subprocess.run(["msgfmt", "-o", english, ROOT / "locales" / "en.po"], check=True)
    seeds["english-catalog"] = english.read_bytes()
    seeds["truncated-header"] = seeds["utf8-with-placeholders-little"][:20]
    seeds["truncated-strings"] = seeds["utf8-with-placeholders-little"][:-7]
    return seeds


def pem_seeds(work):
    key, certificate = work / "key.pem", work / "certificate.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-keyout", key, "-out", certificate,
                    "-days", "3650", "-subj", "/CN=Ostrelle Receiver", "-sha256"], check=True, capture_output=True)
    pem = certificate.read_bytes()
    header, footer = b"-----BEGIN CERTIFICATE-----", b"-----END CERTIFICATE-----"
    body = pem[len(header):pem.rindex(footer)]
    flat = b"".join(body.split())
    return {
        "certificate": pem,
        "certificate-crlf": pem.replace(b"\n", b"\r\n"),
        "certificate-trailing-white-space": pem + b" \t\n\n",
        "certificate-no-final-line-feed": pem.rstrip(),
        "certificate-one-line-body": header + flat + footer,
        "certificate-junk-in-body": header + body.replace(b"A", b"A*").replace(b"\n", b"\n# ") + footer + b"\n",
        "certificate-then-key": pem + key.read_bytes(),
        "two-certificates": pem + pem,
        "text-before-header": b"subject=CN=Ostrelle Receiver\n" + pem,
        "missing-footer": pem[: pem.rindex(footer)],
        "header-only": header + b"\n",
        "header-shares-dashes-with-footer": b"-----BEGIN CERTIFICATE-----END CERTIFICATE-----",
        "padding-one": header + b"\nQUJDRA==\n" + footer,
        "padding-two": header + b"\nQUJDREU=\n" + footer,
        "data-after-padding": header + b"\nQUJDRA==QUJD\n" + footer,
        "one-digit-too-many": header + b"\nQUJDR\n" + footer,
        "incorrect-padding": header + b"\nQUJ=D\n" + footer,
        "non-ascii-body": header + b"\nQUJD\xc3\xa9\n" + footer,
    }


def desktop_seeds():
    shipped = (ROOT / "desktop-copy.json").read_bytes()
    copy = json.loads(shipped)
    without_german = {code: texts for code, texts in copy.items() if code != "de"}
    without_key = {code: {k: v for k, v in texts.items() if k != "help"} for code, texts in copy.items()}
    wrong_types = {code: {k: 7 for k in texts} for code, texts in copy.items()}
    wrong_types["fr"] = "not an object"
    return {
        "shipped": shipped,
        "compact": json.dumps(copy, ensure_ascii=False, separators=(",", ":")).encode(),
        "ascii-escaped": json.dumps(copy).encode(),
        "byte-order-mark": b"\xef\xbb\xbf" + shipped,
        "language-missing": json.dumps(without_german, ensure_ascii=False).encode(),
        "key-missing": json.dumps(without_key, ensure_ascii=False).encode(),
        "texts-not-strings": json.dumps(wrong_types).encode(),
        "not-an-object": b'["en", "de"]',
        "empty": b"",
        "invalid-utf8": shipped.replace(b"e", b"\xe9", 1),
        "truncated": shipped[: len(shipped) // 2],
        "duplicate-language": b'{"en":{"help":"a"},"en":{"help":"b","access":"c","help_label":"d",'
        b'"startup_error":"e"}}',
    }


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def main():
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        write("wire", wire_seeds())
        write("mo_catalog", mo_seeds(work))
        write("pem", pem_seeds(work))
    write("desktop_copy", desktop_seeds())
    # libFuzzer's dictionary format: one quoted token per line, with backslash escapes.
    escaped = (token.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\x0d").replace("\n", "\\x0a")
               for token in WIRE_DICT)
    (FUZZ / "wire.dict").write_text("".join(f'"{token}"\n' for token in escaped))


if __name__ == "__main__":
    main()
