#!/usr/bin/env python3
"""Prints the target and the working folder of a Windows shortcut (.lnk), one per line:

    target=C:\\...\\Castorel.exe
    workdir=C:\\...

    shortcut_fields.py FILE.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR = 0x1, 0x2, 0x4, 0x8, 0x10
IS_UNICODE = 0x80


def c_string(data, offset, wide):
    if wide:
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")
    return data[offset:data.index(b"\0", offset)].decode("latin-1")


def main():
    data = open(sys.argv[1], "rb").read()
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C:
        raise SystemExit("not a shortcut")
    flags, = struct.unpack_from("<I", data, 20)
    offset = header_size
    if flags & HAS_ID_LIST:
        size, = struct.unpack_from("<H", data, offset)
        offset += 2 + size
    target = ""
    if flags & HAS_LINK_INFO:
        info_size, info_header = struct.unpack_from("<II", data, offset)
        base_offset, = struct.unpack_from("<I", data, offset + 16)
        if info_header >= 0x24:
            wide_offset, = struct.unpack_from("<I", data, offset + 28)
            target = c_string(data, offset + wide_offset, True)
        elif base_offset:
            target = c_string(data, offset + base_offset, False)
        offset += info_size
    strings = {}
    wide = bool(flags & IS_UNICODE)
    for name, flag in (("name", HAS_NAME), ("relative", HAS_RELATIVE_PATH), ("workdir", HAS_WORKING_DIR)):
        if flags & flag:
            count, = struct.unpack_from("<H", data, offset)
            offset += 2
            size = count * (2 if wide else 1)
            raw = data[offset:offset + size]
            text = raw.decode("utf-16-le") if wide else raw.decode("latin-1")
            strings[name] = text.rstrip("\0")
            offset += size
    print(f"target={target}")
    print(f"workdir={strings.get('workdir', '')}")


if __name__ == "__main__":
    main()
