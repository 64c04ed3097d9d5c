#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The phone's end of the phone link, played for the tests.

Written on its own, in another language than the desktop side, so that a mistake in the
wire format cannot hide by being made the same way on both ends. It reads one JSON request
per line on standard input and answers each with one JSON line on standard output.

Requests carry "op" and its arguments; binary values travel as URL-safe base64 text.
An answer is {"ok": ...} or {"error": "<name>"}.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import sys
import urllib.parse
import uuid

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

# Domain-separation labels; the desktop side must use the very same bytes.
PAIRWISE_LABEL = b"pelmora.pair.key.v2|"
HELLO_LABEL = "pelmora.pair.hello.v2|"
CODE_LABEL = b"pelmora.pair.code.v2"
KEYRING_LABEL = "pelmora.pair.keyring.v2|"
MAC_BEACON_LABEL = "pelmora.beacon.mac.v1|"
PHONE_BEACON_LABEL = "pelmora.beacon.phone.v1|"
SEALED_LABEL_CURRENT = "pelmora.record.k2|"
SEALED_LABEL_FIRST = "pelmora.record.k1|"

NONCE = 12
TAG = 16


class SealFailure(Exception):
    pass


def b64_write(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii").replace("+", "-").replace("/", "_").rstrip("=")


def b64_read(text: str):
    """Bytes, or None when the text is not base64url (or standard base64)."""
    t = text.replace("-", "+").replace("_", "/")
    while len(t) % 4:
        t += "="
    try:
        return base64.b64decode(t.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError):
        return None


def canonical_json(value) -> bytes:
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False,
                      allow_nan=False).encode("utf-8")


def read_json(data: bytes):
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise SealFailure("json")


# ---- sealed records ------------------------------------------------------------------------

def padded(n: int) -> int:
    n = max(n, 256)
    e = n.bit_length() - 1
    s = e.bit_length()
    step = 1 << (e - s)
    return (n + step - 1) // step * step


def key_id(key: bytes) -> str:
    return b64_write(hashlib.sha256(key).digest()[:6])


def context(kind: str, rid: str, epoch) -> bytes:
    if epoch is None:
        return (SEALED_LABEL_FIRST + kind + "/" + rid).encode("utf-8")
    return (SEALED_LABEL_CURRENT + kind + "/" + rid + "/" + str(epoch)).encode("utf-8")


def seal(key: bytes, epoch, kind: str, rid: str, value) -> str:
    plain = canonical_json(value)
    if epoch is not None:
        plain += b" " * (padded(len(plain)) - len(plain))
    nonce = os.urandom(NONCE)
    box = nonce + AESGCM(key).encrypt(nonce, plain, context(kind, rid, epoch))
    if epoch is None:
        return "k1." + key_id(key) + "." + b64_write(box)
    return "k2." + str(epoch) + "." + key_id(key) + "." + b64_write(box)


def cut_fields(text: str, stop_after: int):
    """Splits at dots, skipping empty pieces; after `stop_after` pieces the rest is one piece."""
    fields = []
    rest = text
    while len(fields) < stop_after:
        dot = rest.find(".")
        if dot < 0:
            break
        piece, rest = rest[:dot], rest[dot + 1:]
        if piece:
            fields.append(piece)
    if rest:
        fields.append(rest)
    return fields


DECIMAL = re.compile(r"[+-]?[0-9]+")


def read_decimal(text: str):
    if not DECIMAL.fullmatch(text):
        return None
    v = int(text)
    if v < -(1 << 63) or v >= (1 << 63):
        return None
    return v


def open_sealed(key: bytes, epoch, kind: str, rid: str, text: str):
    """Gives (value, plaintext length)."""
    if epoch is not None:
        fields = cut_fields(text, 3)
        if len(fields) != 4 or fields[0] != "k2":
            raise SealFailure("unknownFormat")
        written = read_decimal(fields[1])
        if written is None:
            raise SealFailure("unknownFormat")
        if written != epoch:
            raise SealFailure("otherKey")
        kid, body = fields[2], fields[3]
    else:
        fields = cut_fields(text, 2)
        if len(fields) != 3 or fields[0] != "k1":
            raise SealFailure("unknownFormat")
        kid, body = fields[1], fields[2]
    if kid != key_id(key):
        raise SealFailure("otherKey")
    box = b64_read(body)
    if box is None or len(box) < NONCE + TAG:
        raise SealFailure("damaged")
    try:
        plain = AESGCM(key).decrypt(box[:NONCE], box[NONCE:], context(kind, rid, epoch))
    except InvalidTag:
        raise SealFailure("damaged")
    return read_json(plain), len(plain)


def epoch_of(text: str):
    if not text.startswith("k2."):
        return None
    fields = cut_fields(text, 2)
    if len(fields) < 2:
        return None
    return read_decimal(fields[1])


# ---- pairing -------------------------------------------------------------------------------

def raw_public(private: X25519PrivateKey) -> bytes:
    return private.public_key().public_bytes(serialization.Encoding.Raw,
                                             serialization.PublicFormat.Raw)


def raw_private(private: X25519PrivateKey) -> bytes:
    return private.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                 serialization.NoEncryption())


def pairwise(mine: X25519PrivateKey, theirs: bytes, secret: bytes, mac_key: bytes,
             phone_key: bytes) -> bytes:
    shared = mine.exchange(X25519PublicKey.from_public_bytes(theirs))
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=secret,
                info=PAIRWISE_LABEL + mac_key + phone_key).derive(shared)


def hello_body(device: str, phone_key: bytes) -> bytes:
    return (HELLO_LABEL + device + "/").encode("utf-8") + phone_key


def proof(secret: bytes, device: str, phone_key: bytes) -> str:
    return b64_write(hmac.new(secret, hello_body(device, phone_key), hashlib.sha256).digest())


def confirmation_code(pairwise_key: bytes) -> str:
    mac = hmac.new(pairwise_key, CODE_LABEL, hashlib.sha256).digest()
    n = int.from_bytes(mac[:4], "big") % 1_000_000
    s = "%06d" % n
    return s[:3] + " " + s[3:]


def seal_keyring(keyring: dict, pairwise_key: bytes, device: str) -> str:
    nonce = os.urandom(NONCE)
    box = nonce + AESGCM(pairwise_key).encrypt(nonce, canonical_json(keyring),
                                               (KEYRING_LABEL + device).encode("utf-8"))
    return "p2." + b64_write(box)


def open_keyring(text: str, pairwise_key: bytes, device: str) -> dict:
    if not text.startswith("p2."):
        raise SealFailure("unknownFormat")
    box = b64_read(text[3:])
    if box is None:
        raise SealFailure("unknownFormat")
    if len(box) < NONCE + TAG:
        raise SealFailure("damaged")
    try:
        plain = AESGCM(pairwise_key).decrypt(box[:NONCE], box[NONCE:],
                                             (KEYRING_LABEL + device).encode("utf-8"))
    except InvalidTag:
        raise SealFailure("damaged")
    ring = read_json(plain)
    if (not isinstance(ring, dict) or not isinstance(ring.get("key"), str)
            or not isinstance(ring.get("mac"), str) or type(ring.get("epoch")) is not int):
        raise SealFailure("json")
    return ring


def beacon(key: bytes, window: int, phone: bool) -> str:
    label = PHONE_BEACON_LABEL if phone else MAC_BEACON_LABEL
    b = bytearray(hmac.new(key, (label + str(window)).encode("ascii"), hashlib.sha256).digest()[:16])
    b[6] = (b[6] & 0x0F) | 0x40
    b[8] = (b[8] & 0x3F) | 0x80
    return str(uuid.UUID(bytes=bytes(b)))


def hello_text(key: str, name: str, proof_text: str) -> str:
    return "h2." + b64_write(canonical_json({"key": key, "name": name, "proof": proof_text}))


# ---- synced records ------------------------------------------------------------------------
# The payload of each record kind, as the phone reads it: key -> (type, required). Types are
# "s" text, "n" number, "i" integer, "b" Boolean, "d" date (seconds since 1970), ["x"] a list
# of x, and a name of this table for a nested object. Unknown keys are ignored; null is as absent.

RECORDS = {
    "status": {"name": ("s", 1), "battery": ("battery", 0), "cpu": ("n", 0), "memory": ("n", 0),
               "pressure": ("s", 0), "temperature": ("n", 0), "awake": ("b", 1), "uptime": ("n", 0),
               "version": ("s", 1), "updated": ("d", 1), "history": (["n"], 0),
               "apps": (["statusApp"], 0), "disk": ("disk", 0), "fans": (["n"], 0),
               "front": ("s", 0), "idle": ("n", 0), "locked": ("b", 0), "lidClosed": ("b", 0),
               "language": ("s", 0)},
    "battery": {"percent": ("n", 1), "charging": ("b", 1), "onAdapter": ("b", 1),
                "minutesToEmpty": ("i", 0), "minutesToFull": ("i", 0)},
    "statusApp": {"name": ("s", 1), "cpu": ("n", 1), "icon": ("s", 0)},
    "disk": {"free": ("n", 1), "total": ("n", 1)},
    "clip": {"id": ("s", 1), "kind": ("s", 1), "text": ("s", 1), "date": ("d", 1),
             "app": ("s", 0), "pinned": ("b", 1)},
    "inbox": {"id": ("s", 1), "text": ("s", 1), "date": ("d", 1), "from": ("s", 1)},
    "result": {"id": ("s", 1), "kind": ("s", 1), "session": ("s", 0), "project": ("s", 0),
               "folder": ("s", 0), "task": ("s", 0), "message": ("s", 1), "files": (["file"], 1),
               "diff": ("s", 0), "cut": ("b", 1), "duration": ("n", 1), "date": ("d", 1)},
    "file": {"path": ("s", 1), "added": ("i", 1), "removed": ("i", 1), "status": ("s", 1)},
    "agents": {"agents": (["agent"], 1), "recent": (["finish"], 1), "updated": ("d", 1),
               "launch": ("launch", 0), "asks": (["ask"], 0), "answers": ("s", 0)},
    "agent": {"kind": ("s", 1), "working": ("b", 1), "runs": ("i", 1), "since": ("d", 0),
              "lastActive": ("d", 0), "project": ("s", 0), "model": ("s", 0), "task": ("s", 0),
              "plan": ("s", 0), "surface": ("s", 0), "tokens": ("i", 1), "cost": ("n", 0),
              "sessions": ("i", 1), "added": ("i", 1), "removed": ("i", 1),
              "filesCreated": ("i", 1), "filesEdited": ("i", 1), "limits": (["limit"], 1),
              "limitHit": ("b", 1), "limitUntil": ("d", 0), "waiting": ("b", 0),
              "question": ("s", 0)},
    "limit": {"minutes": ("i", 0), "days": ("i", 0), "used": ("n", 0), "tokens": ("i", 0),
              "resets": ("d", 0)},
    "finish": {"id": ("s", 1), "kind": ("s", 1), "project": ("s", 0), "task": ("s", 0),
               "duration": ("n", 1), "date": ("d", 1), "failed": ("b", 1), "limitHit": ("b", 1)},
    "ask": {"id": ("s", 1), "kind": ("s", 1), "session": ("s", 0), "project": ("s", 0),
            "tool": ("s", 1), "summary": ("s", 1), "command": ("s", 0), "file": ("s", 0),
            "change": ("s", 0), "detail": ("s", 0), "date": ("d", 1)},
    "launch": {"allowed": ("b", 1), "kinds": (["s"], 1), "projects": (["s"], 1)},
    "media": {"title": ("s", 1), "artist": ("s", 1), "album": ("s", 0), "app": ("s", 0),
              "playing": ("b", 1), "duration": ("n", 1), "elapsed": ("n", 1), "rate": ("n", 1),
              "stamp": ("d", 1), "artwork": ("s", 0), "volume": ("n", 0), "muted": ("b", 0),
              "output": ("s", 0)},
    "cover": {"track": ("s", 1), "image": ("s", 1)},
    "lyrics": {"track": ("s", 1), "lines": (["line"], 1), "plain": ("s", 0)},
    "line": {"time": ("n", 1), "text": ("s", 1)},
    "work": {"day": ("s", 1), "active": ("n", 1), "editors": ("n", 1), "assistants": ("n", 1),
             "characters": ("i", 1), "apps": (["workApp"], 1), "updated": ("d", 1)},
    "workApp": {"name": ("s", 1), "seconds": ("n", 1), "category": ("s", 1), "icon": ("s", 0)},
    "live": {"timers": (["countdown"], 1), "downloads": (["download"], 1), "updated": ("d", 1)},
    "countdown": {"id": ("s", 1), "label": ("s", 1), "total": ("n", 1), "endsAt": ("d", 0),
                  "remaining": ("n", 0)},
    "download": {"id": ("s", 1), "name": ("s", 1), "bytes": ("n", 1), "total": ("n", 0),
                 "left": ("n", 0)},
    "command": {"id": ("s", 1), "action": ("s", 1), "date": ("d", 1), "from": ("s", 1),
                "value": ("n", 0), "text": ("s", 0), "kind": ("s", 0), "project": ("s", 0),
                "target": ("s", 0), "choice": ("s", 0), "resume": ("s", 0)},
    "beam": {"id": ("s", 1), "kind": ("s", 1), "url": ("s", 0), "text": ("s", 0), "title": ("s", 0),
             "thumb": ("s", 0), "image": ("s", 0), "from": ("s", 1), "side": ("s", 0), "near": ("b", 1),
             "date": ("d", 1), "armed": ("b", 0)},
    "touch": {"id": ("s", 1), "side": ("s", 0), "near": ("b", 1), "date": ("d", 1)},
    "push": {"kind": ("s", 1), "agent": ("s", 1), "id": ("s", 0), "project": ("s", 0),
             "summary": ("s", 0), "tool": ("s", 0), "message": ("s", 0), "until": ("d", 0),
             "added": ("i", 0), "removed": ("i", 0), "files": ("i", 0), "session": ("s", 0),
             "folder": ("s", 0), "answers": ("s", 0), "tasks": ("b", 0), "date": ("d", 1)},
}

# Records stored once per account, under the id "mac"; the others under the payload's "id".
ONE_PER_ACCOUNT = {"status", "agents", "media", "work", "live", "lyrics", "cover"}


def fits(value, kind) -> bool:
    if isinstance(kind, list):
        return isinstance(value, list) and all(fits(v, kind[0]) for v in value)
    if kind == "s":
        return isinstance(value, str)
    if kind == "b":
        return isinstance(value, bool)
    if kind == "i":
        return type(value) is int
    if kind in ("n", "d"):
        return type(value) in (int, float)
    return record_fits(value, kind)


def record_fits(value, name) -> bool:
    if not isinstance(value, dict):
        return False
    for key, (kind, required) in RECORDS[name].items():
        present = value.get(key)
        if present is None:
            if required:
                return False
        elif not fits(present, kind):
            return False
    return True


def check_record(kind: str, rid: str, value):
    if kind not in RECORDS or not record_fits(value, kind):
        raise SealFailure("record")
    expected = "mac" if kind in ONE_PER_ACCOUNT else ("news" if kind == "push" else value["id"])
    if rid != expected:
        raise SealFailure("recordId")


# ---- pairing link --------------------------------------------------------------------------

CODE_PATTERN = re.compile(r"[A-Za-z0-9_-]{16,64}")


def read_link(text: str):
    parts = urllib.parse.urlsplit(text)
    if parts.scheme.lower() != "pelmora" or parts.netloc.lower() != "pair" or not parts.query:
        return None
    values = {}
    for item in parts.query.split("&"):
        if "=" not in item:
            continue
        name, value = item.split("=", 1)
        values.setdefault(name, []).append(urllib.parse.unquote(value))
    servers = []
    for s in values.get("s", []):
        address = urllib.parse.urlsplit(s)
        if address.scheme.lower() in ("http", "https") and address.hostname:
            servers.append(s)
    code = values.get("c", [None])[0]
    if not servers or code is None or not CODE_PATTERN.fullmatch(code):
        return None
    link = {"servers": servers[:3], "code": code}
    if values.get("v", [None])[0] == "2":
        if values.get("k"):
            return None
        mac_key = b64_read(values.get("m", [""])[0])
        secret = b64_read(values.get("t", [""])[0])
        if mac_key is None or len(mac_key) != 32 or secret is None or len(secret) != 32:
            return None
        link["macKey"] = mac_key
        link["secret"] = secret
    else:
        key = b64_read(values.get("k", [""])[0])
        if key is None or len(key) != 32:
            return None
        link["key"] = key
    if values.get("n", [""])[0]:
        link["mac"] = values["n"][0]
    return link


# ---- requests ------------------------------------------------------------------------------

class Phone:
    """One phone: its own identity, and what it learnt from the last link it scanned."""

    def __init__(self):
        self.identity = X25519PrivateKey.generate()
        self.pairwise = None
        self.mac_key = None

    def handle(self, req: dict):
        op = req["op"]
        if op == "scan":
            link = read_link(req["link"])
            if link is None:
                raise SealFailure("link")
            if "macKey" not in link:
                return {"servers": link["servers"], "code": link["code"],
                        "key": b64_write(link["key"]), "mac": link.get("mac")}
            mine = raw_public(self.identity)
            self.mac_key = link["macKey"]
            self.pairwise = pairwise(self.identity, self.mac_key, link["secret"], self.mac_key, mine)
            key = b64_write(mine)
            return {"servers": link["servers"], "code": link["code"], "mac": link.get("mac"),
                    "hello": hello_text(key, req["name"], proof(link["secret"], req["device"], mine)),
                    "pairwise": b64_write(self.pairwise),
                    "confirm": confirmation_code(self.pairwise)}
        if op == "identity":
            return {"private": b64_write(raw_private(self.identity)),
                    "public": b64_write(raw_public(self.identity))}
        if op == "keyring":
            return open_keyring(req["text"], self.pairwise, req["device"])
        if op == "sealKeyring":
            return {"text": seal_keyring(req["keyring"], b64_read(req["pairwise"]), req["device"])}
        if op == "pairwise":
            mine = X25519PrivateKey.from_private_bytes(b64_read(req["private"]))
            return {"key": b64_write(pairwise(mine, b64_read(req["theirs"]), b64_read(req["secret"]),
                                              b64_read(req["macKey"]), b64_read(req["phoneKey"])))}
        if op == "proof":
            return {"proof": proof(b64_read(req["secret"]), req["device"], b64_read(req["phoneKey"]))}
        if op == "code":
            return {"code": confirmation_code(b64_read(req["pairwise"]))}
        if op == "seal":
            return {"text": seal(b64_read(req["key"]), req.get("epoch"), req["kind"], req["id"],
                                 req["value"])}
        if op == "open":
            value, length = open_sealed(b64_read(req["key"]), req.get("epoch"), req["kind"],
                                        req["id"], req["text"])
            return {"value": value, "plaintext": length}
        if op == "sealRecord":
            check_record(req["kind"], req["id"], req["value"])
            return {"text": seal(b64_read(req["key"]), req.get("epoch"), req["kind"], req["id"],
                                 req["value"])}
        if op == "openRecord":
            value, _ = open_sealed(b64_read(req["key"]), req.get("epoch"), req["kind"], req["id"],
                                   req["text"])
            check_record(req["kind"], req["id"], value)
            return {"value": value}
        if op == "epochOf":
            return {"epoch": epoch_of(req["text"])}
        if op == "keyId":
            return {"id": key_id(b64_read(req["key"]))}
        if op == "padded":
            return {"length": padded(req["length"])}
        if op == "beacon":
            return {"uuid": beacon(b64_read(req["key"]), req["window"], req["phone"])}
        if op == "hello":
            phone_key = b64_read(req["phoneKey"])
            return {"text": hello_text(b64_write(phone_key), req["name"],
                                       proof(b64_read(req["secret"]), req["device"], phone_key))}
        raise SealFailure("op")


def main():
    phone = Phone()
    # Bytes in and ASCII out, whatever the locale of the test run.
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8")
        if not line.strip():
            continue
        try:
            answer = {"ok": phone.handle(json.loads(line))}
        except SealFailure as failure:
            answer = {"error": str(failure)}
        except (KeyError, TypeError, ValueError) as failure:
            answer = {"error": "request: " + repr(failure)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
