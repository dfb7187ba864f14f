#!/usr/bin/python3
"""Loads a DER certificate and a PEM private key with Python's cryptography
and prints what a test checks, one "name=value" per line."""
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding

with open(sys.argv[1], "rb") as f:
    cert = x509.load_der_x509_certificate(f.read())
with open(sys.argv[2], "rb") as f:
    key = serialization.load_pem_private_key(f.read(), password=None)

print("version=%s" % cert.version.name)
print("subject=%s" % cert.subject.rfc4514_string())
print("issuer=%s" % cert.issuer.rfc4514_string())
print("rdns=%d" % len(cert.subject.rdns))
print("serial_positive=%s" % (cert.serial_number > 0))
print("not_before=%s" % cert.not_valid_before.isoformat())
print("not_after=%s" % cert.not_valid_after.isoformat())
print("extensions=%d" % len(cert.extensions))
print("signature_oid=%s" % cert.signature_algorithm_oid.dotted_string)
print("key_size=%d" % key.key_size)
print("exponent=%d" % key.private_numbers().public_numbers.e)
print("key_matches=%s" % (key.public_key().public_numbers() == cert.public_key().public_numbers()))
cert.public_key().verify(cert.signature, cert.tbs_certificate_bytes, padding.PKCS1v15(),
                         cert.signature_hash_algorithm)
print("signature=ok")
