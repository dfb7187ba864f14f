#!/usr/bin/python3
"""Seals nearby answers the way a phone does, with the `cryptography` package.

Usage: nearby_seal.py ORDER.json
ORDER: {"publicKeyPEM": optional PEM of a key to seal for,
       "cases": {NAME: {"plaintext": text, "aes": key bytes (16/24/32 or other),
                        "key": "own" or "given"}}}
Prints JSON: {"pkcs8": PEM, "traditional": PEM, "encrypted": PEM,
              "sealed": {NAME: hex}} where the PEMs are the private key of a
freshly generated RSA-2048 key that the "own" cases are sealed for.
"""
import json
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def seal(public_key, plaintext: bytes, aes_bytes: int) -> bytes:
    aes_key = os.urandom(aes_bytes)
    wrapped = public_key.encrypt(
        aes_key,
        padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA256()), algorithm=hashes.SHA256(), label=None),
    )
    nonce = os.urandom(12)
    if aes_bytes in (16, 24, 32):
        encryptor = Cipher(algorithms.AES(aes_key), modes.GCM(nonce)).encryptor()
        ciphertext = encryptor.update(plaintext) + encryptor.finalize()
        tag = encryptor.tag
    else:
        # A key AES refuses: the box cannot have been made with it, so any
        # bytes stand in for ciphertext and tag.
        ciphertext, tag = plaintext, os.urandom(16)
    return struct.pack(">H", len(wrapped)) + wrapped + nonce + ciphertext + tag


def main() -> None:
    with open(sys.argv[1], encoding="utf-8") as f:
        order = json.load(f)
    own = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    given = None
    if order.get("publicKeyPEM"):
        given = serialization.load_pem_public_key(order["publicKeyPEM"].encode())
    sealed = {}
    for name, case in order["cases"].items():
        key = given if case.get("key") == "given" else own.public_key()
        sealed[name] = seal(key, case["plaintext"].encode(), case.get("aes", 32)).hex()

    def pem(fmt, enc=serialization.NoEncryption()):
        return own.private_bytes(serialization.Encoding.PEM, fmt, enc).decode()

    print(json.dumps({
        "pkcs8": pem(serialization.PrivateFormat.PKCS8),
        "traditional": pem(serialization.PrivateFormat.TraditionalOpenSSL),
        "encrypted": pem(serialization.PrivateFormat.PKCS8,
                         serialization.BestAvailableEncryption(b"secret")),
        "sealed": sealed,
    }))


if __name__ == "__main__":
    main()
