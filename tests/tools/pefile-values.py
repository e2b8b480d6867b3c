#!/usr/bin/python3
"""Prints, for each PE file named, one JSON line of what python3-pefile reads in it:
the values the dump's digest, rich and debug pages show, and pefile's warnings.

    pefile-values.py FILE...
"""
import hashlib
import json
import sys

import pefile


def hex8(value):
    return "0x%08X" % value


def offset_text(value):
    return "0x%08X" % value if value <= 0xFFFFFFFF else "0x%016X" % value


def entropy(data):
    # pefile's own entropy, of the whole file's bytes as of a section's.
    return "%.6f" % pefile.SectionStructure.entropy_H(None, data)


def values(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    out = {"path": path, "warnings": pe.get_warnings()}
    overlay = pe.get_overlay_data_start_offset()
    out["file"] = {
        "size": str(len(data)),
        "md5": hashlib.md5(data).hexdigest(),
        "sha1": hashlib.sha1(data).hexdigest(),
        "sha256": hashlib.sha256(data).hexdigest(),
        "imphash": pe.get_imphash(),
        "rich_hash": pe.get_rich_header_hash(),
        "overlay_offset": "" if overlay is None else offset_text(overlay),
        "overlay_size": "" if overlay is None else str(len(data) - overlay),
        "entropy": entropy(data),
    }
    # pefile keeps its sections by address; the page shows them in table order.
    sections = sorted(pe.sections, key=lambda s: s.get_file_offset())
    out["sections"] = [
        {
            "offset": offset_text(s.get_PointerToRawData_adj()),
            "size": str(len(s.get_data())),
            "entropy": "%.6f" % s.get_entropy(),
            "md5": s.get_hash_md5(),
        }
        for s in sections
    ]
    rich = pe.parse_rich_header()
    if rich is not None:
        pairs = rich["values"]
        out["rich"] = {
            "key": hex8(int.from_bytes(rich["key"], "little")),
            "entries": [
                [str(pairs[i] >> 16), str(pairs[i] & 0xFFFF), str(pairs[i + 1])] for i in range(0, len(pairs) - 1, 2)
            ],
        }
    debug = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        s = entry.struct
        row = {
            "fields": [
                hex8(s.Characteristics),
                hex8(s.TimeDateStamp),
                hex8(s.MajorVersion),
                hex8(s.MinorVersion),
                str(s.Type),
                hex8(s.SizeOfData),
                hex8(s.AddressOfRawData),
                hex8(s.PointerToRawData),
            ]
        }
        cv = entry.entry
        if s.Type == 2 and cv is not None:
            name = getattr(cv, "PdbFileName", b"")
            name = name[: name.find(b"\0")] if b"\0" in name else name
            if hasattr(cv, "CvSignature"):
                row["codeview"] = {
                    "signature": cv.CvSignature.decode("latin-1"),
                    # GUID digits and age, as pefile's Signature_String writes them
                    "guid_age": cv.Signature_String,
                    "age": str(cv.Age),
                    "path": name.decode("utf-8", "replace"),
                }
            else:
                row["codeview"] = {
                    "signature": "NB10",
                    "nb10_signature": hex8(cv.Signature),
                    "age": str(cv.Age),
                    "path": name.decode("utf-8", "replace"),
                }
        debug.append(row)
    out["debug"] = debug
    return out


for path in sys.argv[1:]:
    try:
        print(json.dumps(values(path)))
    except pefile.PEFormatError as error:
        print(json.dumps({"path": path, "error": str(error)}))
