#!/usr/bin/python3
"""Relying-party check of passkey registrations and assertions.

Reads <folder>/cases.json, written by the authenticator tests, and checks each
case the way a WebAuthn relying party would, with cbor2 and cryptography only:
the "none" attestation object, the attested authenticator data (rpIdHash,
flags, counter, AAGUID, credential ID), the COSE EC2 key, and every assertion's
authenticator data and ECDSA P-256 / SHA-256 signature.
Exit status 0 when every case passes, 1 with the failures listed otherwise.

cases.json: {"cases": [{"name", "rpId", "credentialId" (hex), "counter",
  "attestationObject" (hex), "publicKey" (hex x||y, optional, an expected key),
  "assertions": [{"userVerified", "clientDataHash", "authenticatorData",
  "signature"} (hex)]}]}
"""
import hashlib
import io
import json
import sys

import cbor2
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def decode_exactly(data: bytes):
    """Decodes one CBOR item that must take every byte."""
    stream = io.BytesIO(data)
    item = cbor2.CBORDecoder(stream).decode()
    expect(stream.tell() == len(data), f"{len(data) - stream.tell()} bytes follow the CBOR item")
    return item


def decode_prefix(data: bytes):
    """Decodes one CBOR item at the start and returns it with the bytes it took."""
    stream = io.BytesIO(data)
    item = cbor2.CBORDecoder(stream).decode()
    return item, stream.tell()


def check_header(auth_data: bytes, rp_id: str, flags: int, counter: int, what: str):
    expect(auth_data[:32] == hashlib.sha256(rp_id.encode("utf-8")).digest(), f"{what}: rpIdHash is not SHA-256(rpId)")
    expect(auth_data[32] == flags, f"{what}: flags {auth_data[32]:#04x}, expected {flags:#04x}")
    expect(int.from_bytes(auth_data[33:37], "big") == counter,
           f"{what}: signCount {int.from_bytes(auth_data[33:37], 'big')}, expected {counter}")


def check_registration(case):
    rp_id = case["rpId"]
    credential_id = bytes.fromhex(case["credentialId"])
    attestation = bytes.fromhex(case["attestationObject"])
    obj = decode_exactly(attestation)
    expect(isinstance(obj, dict), "attestation object is not a map")
    expect(list(obj.keys()) == ["fmt", "attStmt", "authData"], f"attestation keys {list(obj.keys())}")
    expect(obj["fmt"] == "none", f"fmt {obj['fmt']!r}")
    expect(obj["attStmt"] == {}, f"attStmt {obj['attStmt']!r}")
    auth = obj["authData"]
    expect(isinstance(auth, bytes), "authData is not a byte string")
    expect(len(auth) >= 55, "authData too short for attested credential data")
    # Registration always reports a verified, present, backed-up user with attested data.
    check_header(auth, rp_id, 0x5D, case["counter"], "attestation")
    expect(auth[37:53] == bytes(16), "AAGUID is not all zero")
    length = int.from_bytes(auth[53:55], "big")
    expect(length == len(credential_id), f"credentialIdLength {length}, expected {len(credential_id)}")
    expect(auth[55:55 + length] == credential_id, "credential ID differs")
    cose_bytes = auth[55 + length:]
    cose, used = decode_prefix(cose_bytes)
    expect(used == len(cose_bytes), "bytes follow the COSE key (no extensions were asked for)")
    expect(used == 77, f"COSE key is {used} bytes, expected 77")
    expect(list(cose.keys()) == [1, 3, -1, -2, -3], f"COSE key order {list(cose.keys())}")
    expect(cose[1] == 2 and cose[3] == -7 and cose[-1] == 1, "COSE key is not EC2 / ES256 / P-256")
    x, y = cose[-2], cose[-3]
    expect(isinstance(x, bytes) and len(x) == 32 and isinstance(y, bytes) and len(y) == 32,
           "COSE coordinates are not 32-byte strings")
    if "publicKey" in case:
        expect((x + y).hex() == case["publicKey"], "COSE key is not the expected public key")
    # Builds the key from the coordinates; refuses a point that is not on P-256.
    public_key = ec.EllipticCurvePublicNumbers(int.from_bytes(x, "big"), int.from_bytes(y, "big"),
                                               ec.SECP256R1()).public_key()
    if case.get("expectCompact", False):
        p = 2**256 - 2**224 + 2**192 + 2**96 - 1
        y_int = int.from_bytes(y, "big")
        expect(y_int < p - y_int, "public key is not compactly representable")
    return public_key


def check_assertion(case, public_key, index, assertion):
    what = f"assertion {index}"
    auth = bytes.fromhex(assertion["authenticatorData"])
    client_data_hash = bytes.fromhex(assertion["clientDataHash"])
    signature = bytes.fromhex(assertion["signature"])
    expect(len(auth) == 37, f"{what}: authenticator data is {len(auth)} bytes")
    check_header(auth, case["rpId"], 0x1D if assertion["userVerified"] else 0x19, case["counter"], what)
    r, s = decode_dss_signature(signature)
    expect(encode_dss_signature(r, s) == signature, f"{what}: signature is not strict DER")
    try:
        public_key.verify(signature, auth + client_data_hash, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        raise Failure(f"{what}: signature does not verify")


def main(folder):
    with open(f"{folder}/cases.json") as f:
        cases = json.load(f)["cases"]
    failures = []
    if not cases:
        failures.append("no cases")
    for case in cases:
        try:
            public_key = check_registration(case)
            expect(case["assertions"], "no assertions")
            for index, assertion in enumerate(case["assertions"]):
                check_assertion(case, public_key, index, assertion)
        except Failure as failure:
            failures.append(f"{case['name']}: {failure}")
        except Exception as error:  # a decoder or key error is a failure of the case too
            failures.append(f"{case['name']}: {type(error).__name__}: {error}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(cases) - len(failures)} of {len(cases)} cases pass")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
