#!/usr/bin/python3
"""Rebuilds the seed corpora in fuzz/corpus/<Target>/ from the test fixtures.

The seeds are the inputs the tests already use: the vectors in tests/data and the
string literals of the test tables. Each seed is stored under the SHA-1 of its
content, as libFuzzer names its own corpus files. Run from anywhere:
    /usr/bin/python3 fuzz/seed-corpus.py
"""
import codecs
import hashlib
import json
import re
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests" / "DavivIved"
DATA = ROOT / "tests" / "data"
CORPUS = ROOT / "fuzz" / "corpus"


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    kept = set()
    for seed in seeds:
        data = seed.encode("utf-8", "surrogateescape") if isinstance(seed, str) else seed
        if len(data) > 65536 or data in kept:
            continue
        kept.add(data)
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
    print(f"{target}: {len(kept)} seeds")


def cpp_literals(path):
    """The plain and raw string literals of a C++ test source, unescaped."""
    source = path.read_text(encoding="utf-8")
    found = [m.group(1).encode("utf-8") for m in re.finditer(r'R"\((.*?)\)"', source, re.S)]
    for m in re.finditer(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"', source):
        # \u and \U escapes become UTF-8 first; the rest are C escapes.
        text = re.sub(r"\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})",
                      lambda u: chr(int(u.group(1) or u.group(2), 16)), m.group(1))
        try:
            found.append(codecs.escape_decode(text.encode("utf-8", "surrogatepass"))[0])
        except ValueError:
            continue
    return found


def read_json(path):
    return json.loads(path.read_text(encoding="utf-8"))


def enc_string_seeds():
    vectors = read_json(DATA / "crypto-vectors.json")
    seeds = [v["encString"] for v in vectors["encStrings"] + vectors["type0EncStrings"]]
    first = vectors["encStrings"][1]["encString"]
    iv, ct, mac = first[2:].split("|")
    seeds += ["+2." + first[2:], "-0." + iv + "|" + ct, "2." + iv + "|" + ct, "2.|" + ct + "|", "0.|", "1." + iv,
              "2." + iv + "|" + ct + "|" + mac + "=", "9223372036854775808.x", "2.*|*|*"]
    seeds += [s for s in cpp_literals(TESTS / "EncStringTests.cpp") if re.match(rb"^[-+0-9]*\.", s)]
    return seeds


def server_date_seeds():
    return [s for s in cpp_literals(TESTS / "ServerDateTests.cpp") if re.match(rb"^[0-9]{4}", s)]


def totp_seeds():
    seeds = []
    for line in (DATA / "totp-oathtool.txt").read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        algorithm, digits, period, _, seed, _ = line.split()
        seeds.append(seed)
        seeds.append(f"otpauth://totp/Test:me?secret={seed}&digits={digits}&period={period}&algorithm={algorithm.upper()}")
    literals = cpp_literals(TESTS / "TotpTests.cpp")
    seeds += [s for s in literals if s.lower().startswith(b"otpauth") or re.fullmatch(rb"[A-Z2-7 =\-\t\n]{2,}", s)
              or re.fullmatch(rb"[a-z2-7=]{2,}", s)]
    return seeds


def passkey_seeds():
    key = (DATA / "passkey" / "p256.pkcs8.b64u").read_text().strip()
    complete = {
        "credentialId": "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
        "keyValue": "@p256",
        "rpId": "example.com",
        "rpName": "Example",
        "userHandle": "AQIDBA",
        "userName": "alice@example.com",
        "userDisplayName": "Alice",
        "counter": "5",
        "discoverable": "true",
        "creationDate": "2024-05-06T07:08:09.123Z",
    }

    def entry(fields):
        return "".join(f"{name}={value}\n" for name, value in fields.items())

    seeds = [entry(complete), entry({**complete, "keyValue": "@sec1"}), entry({**complete, "keyValue": key})]
    minimal = {k: complete[k] for k in ("credentialId", "keyValue", "rpId")}
    seeds.append(entry(minimal))
    for other in sorted((DATA / "passkey").glob("*.b64u")):
        seeds.append(entry({**minimal, "keyValue": other.read_text().strip()}))
    variants = {
        "counter": ["+7", "-0", "-1", "4294967295", "4294967296", "abc", ""],
        "discoverable": ["TRUE", "True", "yes", "1"],
        "userHandle": ["", "not base64url!", "-_8"],
        "creationDate": ["2024-05-06T07:08:09Z", "2024-05-06T07:08:09.1234567+02:00", "garbage"],
        "credentialId": ["0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "Dx4tPEtaaXiHlqW0w9Lh8A"],
        "rpName": [""],
    }
    for name, values in variants.items():
        seeds += [entry({**complete, name: value}) for value in values]
    return seeds


def private_key_seeds():
    """The committed keys as DER, and the usual P-256 form rewritten in its other shapes."""
    import base64

    def der(name):
        text = (DATA / "passkey" / name).read_text().strip()
        return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))

    def tlv(tag, content):
        length = bytes([len(content)]) if len(content) < 0x80 else bytes([0x81, len(content)])
        return bytes([tag]) + length + content

    seeds = [der(path.name) for path in sorted((DATA / "passkey").glob("*.b64u"))]
    usual = der("p256.pkcs8.b64u")
    scalar, point = usual[36:68], usual[73:]
    curve = bytes.fromhex("06082a8648ce3d030107")
    head = bytes.fromhex("020100301306072a8648ce3d0201") + curve

    def pkcs8(*parts):
        sec1 = tlv(0x30, bytes.fromhex("020101") + tlv(0x04, scalar) + b"".join(parts))
        return tlv(0x30, head + tlv(0x04, sec1))

    assert pkcs8(tlv(0xA1, tlv(0x03, b"\0" + point))) == usual
    compressed = bytes([2 + (point[-1] & 1)]) + point[1:33]
    seeds += [
        pkcs8(),
        pkcs8(tlv(0xA0, curve)),
        pkcs8(tlv(0xA0, curve), tlv(0xA1, tlv(0x03, b"\0" + point))),
        pkcs8(tlv(0xA1, tlv(0x03, b"\0" + compressed))),
        usual + b"\0",
    ]
    return seeds


def json_seeds():
    seeds = []
    for name in (
        "JsonTests.cpp", "WireRecordsTests.cpp", "RawCipherTests.cpp", "VaultItemTests.cpp", "ApiErrorTests.cpp"
    ):
        path = TESTS / name
        if path.exists():
            seeds += [s for s in cpp_literals(path) if s[:1] in (b"{", b"[")]
    for path in sorted(DATA.rglob("*.json")):
        seeds.append(path.read_bytes())
    for depth in (127, 128, 129):
        seeds.append(b"[" * depth + b"]" * depth)
        seeds.append(b'{"a":' * depth + b"1" + b"}" * depth)
    return seeds


def sync_seeds():
    seeds = json_seeds()
    return [s for s in seeds if b"iphers" in s or b"kdf" in s.lower() or b"access_token" in s or b'"id"' in s.lower()]


def vault_seeds():
    """Sync bodies whose values decrypt under the vault fixture's user key, whole and one cipher at a time."""
    body = read_json(DATA / "vault-fixture" / "sync.json")
    seeds = [(DATA / "vault-fixture" / "sync.json").read_bytes()]
    for cipher in body.get("ciphers", []):
        seeds.append(json.dumps({"ciphers": [cipher], "folders": body.get("folders", [])}).encode())
    return seeds


def storage_seeds():
    """The vault cache and usage log files of the storage tests, plus one well-formed file of each."""
    seeds = [
        b'{"metadata":{"serverURL":"https://vault.example.com","email":"ann@example.com",'
        b'"kdf":{"algorithm":0,"iterations":600000},"protectedUserKey":"2.aGVsbG8=|d29ybGQ=|bWFj"},'
        b'"syncData":"eyJjaXBoZXJzIjpbXX0="}',
        b'{"item-1":1700000000.5,"item-2":1700000001,"item-3":-0.25}',
    ]
    storage_tests = ROOT / "tests" / "VaultStore"
    for name in ("VaultCacheTests.cpp", "UsageLogTests.cpp"):
        seeds += [s for s in cpp_literals(storage_tests / name) if s.lstrip().startswith((b"{", b"["))]
    return seeds


def file_body_seeds():
    import base64
    vectors = read_json(DATA / "attachment-vectors.json")
    bodies = [f["body"] for f in vectors["files"]] + [r["body"] for r in vectors["refusals"]]
    return [base64.b64decode(b) for b in bodies]


def login_answer_seeds():
    """The refused grants and second steps of the tests, prelogin answers with the Argon2id settings the
    login tests announce, the device identifier files of its tests, and server header rows as the settings
    and the values' secret hold them (the names, a NUL byte, the values)."""
    seeds = []
    for name in ("GrantAnswerTests.cpp", "TwoFactorChallengeTests.cpp", "ApiErrorTests.cpp"):
        seeds += [s for s in cpp_literals(TESTS / name) if s.lstrip().startswith(b"{")]
    for kdf, iterations, memory, lanes in ((0, 600000, None, None), (0, 4999, 64, 4), (1, 3, 64, 4), (1, 10, 1024, 16),
                                           (1, 600000, 64, 4), (1, 3, 4096, 4), (1, 3, None, 4), (1, 3, 64, 64),
                                           (1, 3, 64.5, 4), (1, 3, "64", 4), (2, 600000, None, None)):
        answer = {"kdf": kdf, "kdfIterations": iterations}
        if memory is not None:
            answer["kdfMemory"] = memory
        if lanes is not None:
            answer["kdfParallelism"] = lanes
        seeds.append(json.dumps(answer).encode())
        seeds.append(json.dumps({key[0].upper() + key[1:]: value for key, value in answer.items()}).encode())
    device_tests = (ROOT / "tests" / "VaultStore" / "DeviceIdentifierTests.cpp").read_text(encoding="utf-8")
    for identifier in sorted(set(re.findall(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}",
                                            device_tests))):
        seeds += [identifier.encode(), ("  " + identifier + "\t\n").encode(), identifier[:35].encode()]
    server = "https://vault.example.com"
    for names, values in (
        (["Client-Version", "CF-Access-Client-Secret"], "Client-Version:2026.1.0\nCF-Access-Client-Secret:s3cr3t:with:colons"),
        (["A", "B"], "A:1"),
        (["Good", "Authorization", "bad name", ""], "Good:1\nAuthorization:x"),
        (["X-Token", "x-token"], "X-Token: spaced \nx-token:2"),
    ):
        seeds.append(json.dumps({server: names}).encode() + b"\0" + values.encode())
    return seeds


def main():
    warnings.simplefilter("ignore", DeprecationWarning)  # C escapes that Python does not know
    write("EncStringFuzzer", enc_string_seeds())
    write("ServerDateFuzzer", server_date_seeds())
    write("TotpFuzzer", totp_seeds())
    write("PasskeyFuzzer", passkey_seeds())
    write("PrivateKeyDerFuzzer", private_key_seeds())
    write("JsonFuzzer", json_seeds())
    write("WireRecordsFuzzer", sync_seeds())
    write("RawCipherFuzzer", sync_seeds())
    write("CipherWriterFuzzer", vault_seeds())
    write("VaultExporterFuzzer", vault_seeds())
    write("VaultDecryptionFuzzer", vault_seeds())
    write("StorageFilesFuzzer", storage_seeds())
    write("FileBodyFuzzer", file_body_seeds())
    write("LoginAnswersFuzzer", login_answer_seeds())


if __name__ == "__main__":
    main()
