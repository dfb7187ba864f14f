#!/usr/bin/python3
"""Computes the pairing code independently of the C++ code.

    verification_code.py certs A.der B.der TIMESTAMP
    verification_code.py keys HEX_A HEX_B TIMESTAMP

With certificates, the keys are their DER SubjectPublicKeyInfo as read by
Python's cryptography. Prints the 8-character code.
"""
import hashlib
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization


def spki(path):
    with open(path, "rb") as f:
        cert = x509.load_der_x509_certificate(f.read())
    return cert.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def code(a, b, timestamp):
    first, second = (b, a) if a < b else (a, b)  # the larger key first
    digest = hashlib.sha256(first + second + str(timestamp).encode("ascii")).hexdigest()
    return digest[:8].upper()


def main():
    mode, x, y, ts = sys.argv[1:5]
    if mode == "certs":
        a, b = spki(x), spki(y)
    else:
        a, b = bytes.fromhex(x), bytes.fromhex(y)
    print(code(a, b, int(ts)))


main()
