"""Board files for end-to-end runs, built from the published record layouts."""
import os
import struct


def _put(record, offset, data):
    record[offset:offset + len(data)] = data


def _text(value, width):
    return value.encode("cp437")[:width].ljust(width, b" ")


def pcboard_sys(name="JANE DOE", first="JANE", minutes_left=60, port_digit=b"1",
                connect=b"38400", node=1, graphics=b"Y"):
    record = bytearray(b" " * 128)
    _put(record, 0, b"-1")           # display on
    _put(record, 2, b" 0")
    _put(record, 4, b" 0")
    _put(record, 6, b" 0")
    _put(record, 9, b"-1")           # error correcting
    _put(record, 11, graphics)
    _put(record, 13, _text("38400", 5))
    _put(record, 18, connect.ljust(5, b" "))
    _put(record, 23, struct.pack("<h", 1))        # user record 1
    _put(record, 25, _text(first, 15))
    _put(record, 40, _text("SECRET", 12))
    _put(record, 52, struct.pack("<h", 600))      # logged on at 10:00
    _put(record, 54, struct.pack("<h", 5))
    _put(record, 56, b"10:00")
    _put(record, 61, struct.pack("<h", 90))
    _put(record, 63, struct.pack("<h", 512))
    _put(record, 84, _text(name, 25))
    _put(record, 109, struct.pack("<h", minutes_left))
    _put(record, 111, bytes([node]))
    _put(record, 125, port_digit)
    return bytes(record)


def users_record(city="SPRINGFIELD", security=20):
    record = bytearray(b" " * 400)
    _put(record, 25, _text(city, 24))
    _put(record, 87, b"261220")
    _put(record, 98, b"N")
    _put(record, 99, b"Z")
    _put(record, 101, b"261219")
    _put(record, 107, bytes([security]))
    _put(record, 108, struct.pack("<h", 7))
    _put(record, 110, bytes([23]))
    _put(record, 185, b"271231")
    return bytes(record)


def write_pcboard_node(directory):
    """A node directory with PCBOARD.SYS, PCBOARD.DAT and the users file; returns the
    configuration file's path."""
    node = os.path.join(directory, "node1")
    os.makedirs(node, exist_ok=True)
    users = os.path.join(directory, "users")
    with open(os.path.join(node, "pcboard.sys"), "wb") as f:
        f.write(pcboard_sys())
    with open(users, "wb") as f:
        f.write(users_record())
    lines = ["line %d" % n for n in range(1, 120)]
    lines[28] = users
    with open(os.path.join(node, "pcboard.dat"), "wb") as f:
        f.write("\r\n".join(lines).encode() + b"\r\n")
    config = os.path.join(directory, "kestrel.cfg")
    with open(config, "wb") as f:
        f.write(("%s/PCBOARD.SYS\r\nTest Board\r\nSam\r\nSysop\r\n" % node).encode())
    return config
