#!/usr/bin/env python3
"""The toast's click-handler IID in winrt_notifications.hpp must be the parameterised IID of
TypedEventHandler<ToastNotification, Object>, derived (as the Windows Runtime derives every
generic instance's IID: a name-based UUID, version 5, over the type signature) from the
IToastNotification IID declared in the same header. A typo in either shows here.

Usage: check_winrt_iids.py <path to winrt_notifications.hpp>"""
import hashlib
import re
import sys
import uuid

# The Windows Runtime's namespace for parameterised interface IDs, and TypedEventHandler's
# generic ID.
PINTERFACE_NAMESPACE = uuid.UUID("11f47ad5-7b73-42c0-abae-878b1e16adee")
TYPED_EVENT_HANDLER = "9de1c534-6ae1-11e0-84e1-18a905bcc53f"


def declared_iids(header_text):
    iids = {}
    pattern = re.compile(r"__CRT_UUID_DECL\(\s*[\w:]*::(\w+)\s*,([^)]*)\)")
    for name, numbers in pattern.findall(header_text):
        parts = [int(n, 16) for n in re.findall(r"0x([0-9a-fA-F]+)", numbers)]
        data1, data2, data3, rest = parts[0], parts[1], parts[2], parts[3:]
        raw = data1.to_bytes(4, "big") + data2.to_bytes(2, "big") + data3.to_bytes(2, "big") + bytes(rest)
        iids[name] = uuid.UUID(bytes=raw)
    return iids


def pinterface_iid(signature):
    digest = bytearray(hashlib.sha1(PINTERFACE_NAMESPACE.bytes + signature.encode()).digest()[:16])
    digest[6] = (digest[6] & 0x0F) | 0x50
    digest[8] = (digest[8] & 0x3F) | 0x80
    return uuid.UUID(bytes=bytes(digest))


def main():
    iids = declared_iids(open(sys.argv[1], encoding="utf-8").read())
    toast = iids["IToastNotification"]
    signature = (f"pinterface({{{TYPED_EVENT_HANDLER}}};"
                 f"rc(Windows.UI.Notifications.ToastNotification;{{{toast}}});cinterface(IInspectable))")
    expected = pinterface_iid(signature)
    declared = iids["IToastActivatedHandler"]
    print(f"IToastNotification {toast}\nIToastActivatedHandler declared {declared}, derived {expected}")
    if declared != expected:
        print("FAIL: the click handler's IID does not match its signature")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
