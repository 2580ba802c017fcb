"""Board files for end-to-end runs, built from the published record layouts and line tables."""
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


def users_record(city="SPRINGFIELD", security=20, uploads=3, downloads=4):
    record = bytearray(b" " * 400)
    _put(record, 25, _text(city, 24))
    _put(record, 87, b"261220")
    _put(record, 98, b"N")
    _put(record, 99, b"Z")
    _put(record, 101, b"261219")
    _put(record, 107, bytes([security]))
    _put(record, 108, struct.pack("<h", 7))
    _put(record, 110, bytes([23]))
    _put(record, 111, struct.pack("<hh", uploads, downloads))
    _put(record, 185, b"271231")
    return bytes(record)


def users_sys(name="JANE DOE", city="SPRINGFIELD", security=20, uploads=3, downloads=4,
              last_call_time=b"09:58 "):
    """USERS.SYS, one 258-byte record, agreeing with users_record() on what both hold."""
    record = bytearray(258)
    _put(record, 0, b"PCBUSERS")
    _put(record, 39, bytes([1]))
    _put(record, 40, _text(name, 26))
    _put(record, 66, _text(city, 25))
    _put(record, 91, _text("SECRET", 13))
    _put(record, 104, b" " * 14)
    _put(record, 118, b" " * 14)
    _put(record, 132, struct.pack("<h", 10215))   # day number of the last call
    _put(record, 134, last_call_time)
    _put(record, 140, bytes([0]))                # not an expert
    _put(record, 141, b"Z")
    _put(record, 145, struct.pack("<hh", security, 7))
    _put(record, 149, bytes([23]))
    _put(record, 150, struct.pack("<hhi", uploads, downloads, 4096))
    _put(record, 158, b" " * 31)
    _put(record, 220, struct.pack("<hh", 15, 10226))  # minutes used today; 12-31-27 as a day
    _put(record, 226, struct.pack("<hiiB", -2, 70000, -70000, 9))
    _put(record, 250, struct.pack("<ii", 123456, -654321))
    return bytes(record)


def pcboard_dat(users):
    """A PCBOARD.DAT of 119 lines whose line 29 names the users file."""
    lines = ["line %d" % n for n in range(1, 120)]
    lines[28] = users
    return "\r\n".join(lines).encode() + b"\r\n"


def write_pcboard_node(directory, drop="PCBOARD.SYS"):
    """A node directory with PCBOARD.SYS, PCBOARD.DAT and the users file (and USERS.SYS when
    that is the drop file); returns the configuration file's path."""
    node = os.path.join(directory, "node1")
    os.makedirs(node, exist_ok=True)
    users = os.path.join(directory, "users")
    with open(os.path.join(node, "pcboard.sys"), "wb") as f:
        f.write(pcboard_sys())
    if drop == "USERS.SYS":
        with open(os.path.join(node, "users.sys"), "wb") as f:
            f.write(users_sys())
    with open(users, "wb") as f:
        f.write(users_record())
    with open(os.path.join(node, "pcboard.dat"), "wb") as f:
        f.write(pcboard_dat(users))
    config = os.path.join(directory, "kestrel.cfg")
    with open(config, "wb") as f:
        f.write(("%s/%s\r\nTest Board\r\nSam\r\nSysop\r\n" % (node, drop)).encode())
    return config


def crlf(lines):
    return b"".join(line.encode("cp437") + b"\r\n" for line in lines)


def write_text_node(directory, drop, files, more_config=()):
    """A node directory holding `files` (name: lines); the configuration names `drop` in it.
    Returns the configuration file's path."""
    node = os.path.join(directory, "node1")
    os.makedirs(node, exist_ok=True)
    for name, lines in files.items():
        with open(os.path.join(node, name), "wb") as f:
            f.write(crlf(lines))
    config = os.path.join(directory, "kestrel.cfg")
    with open(config, "wb") as f:
        f.write(crlf(["%s/%s" % (node, drop), "Test Board", "Sam", "Sysop"] + list(more_config)))
    return config


# The text formats for one remote caller, JANE DOE on COM1 at 38400, 60 minutes, logged on at
# 10:00. Each line is in the form the format's writer gives it, so a write-back changes only
# what the clock changes. Comments give the line numbers.

def door_sys_lines():
    return [
        "COM1:", "38400", "8", "1", "38400",          # 1-5 port, speed, data bits, node, speed
        "Y", "N", "Y", "Y",                          # 6-9 display, printer, bell, alarm
        "JANE DOE", "SPRINGFIELD, IL", "555-0100", "555-0199", "SECRET",  # 10-14
        "20", "7", "12-20-26", "3600", "60",         # 15-19 level, calls, last call, minutes
        "GR", "23", "N", "1,2,3,4,5,6,7", "1",       # 20-24
        "12-31-27", "1", "Z", "3", "4",              # 25-29 expiry, record, protocol, files
        "0", "1024", "07-04-71",                     # 30-32
        "C:\\BBS\\", "C:\\BBS\\GEN\\", "Sam Sysop", "Jane", "00:05",  # 33-37
        "Y", "Y", "N", "7", "-2",                    # 38-42
        "12-19-26", "10:00", "11:00", "9999",        # 43-46 scan date, logon, next event
        "0", "120", "2048", "Likes the almanac", "0", "0",  # 47-52
    ]


def callinfo_bbs_lines():
    return [
        "JANE DOE", "3", "SPRINGFIELD, IL", "20", "60",   # 1-5 speed code 3 is 9600
        "COLOR", "SECRET", "1", "0", "10:00",            # 6-10 minutes used at 9
        "10:00 12-21-26", "12-21-26", "0", "1024", "0",  # 11-15 logon time at 11
        "0", "555-0100", "12/20/26 09:30", "NOVICE", "Z",  # 16-20
        "12/19/26", "7", "23", "0", "3",                 # 21-25
        "4", "8", "REMOTE", "COM1", "07/04/71",          # 26-30
        "38400", "TRUE", "MNP/ARQ", "12/21/26 10:00", "1", "0",  # 31-36 node at 35
    ]


def chain_txt_lines():
    return [
        "1", "Jane", "JANE DOE", "", "34", "F", "0",     # 1-7
        "12/20/26", "80", "23", "20", "0", "0", "1",     # 8-14 colour at 14
        "1", "3600", "C:\\BBS\\GEN\\", "C:\\BBS\\TEXT\\", "C:\\BBS\\LOG\\",  # 15-19
        "38400", "1", "Test Board", "Sam Sysop", "36000",  # 20-24 speed, port
        "0", "120", "3", "2048", "4",                    # 25-29
    ]


def dorinfo_def_lines():
    return [
        "TEST BOARD", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",  # 1-6
        "JANE", "DOE", "SPRINGFIELD, IL", "1", " 20", " 60", "-1",      # 7-13
    ]


def sfdoors_dat_lines():
    return [
        "1", "JANE DOE", "SECRET", "JANE", "38400", "1", "60",  # 1-7 minutes at 7
        "36000", "C:\\BBS\\GEN\\", "TRUE", "20", "3", "4", "60",  # 8-14 ANSI at 10
        "36000", "0", "FALSE", "FALSE", "FALSE", "0",         # 15-20 logon second at 15
        "TRUE", "0", "0", "1", "0", "0", "1024", "0",          # 21-28 node at 24
        "120", "2048", "555-0100", "SPRINGFIELD, IL", "0",     # 29-33
    ]


def userinfo_dat_lines():
    return [
        "JANE DOE", "38400", "Test Board", "ANSI", "Y",  # 1-5
        "10:00", "N", "60", "C:\\BBS\\", "1", "2",         # 6-11 minutes at 8
        "X", "3", "Y", "Jane", "N", "100", "200", "12-19-26",  # 12-19
    ]


def gtuser_bbs_lines():
    # The level letter, then fields cut at blanks; the last five characters are the logon.
    return ["A JANE DOE X 38400,38400 ANSI 12-20-26 60 90 X 10:00"]


def tribbs_sys_lines():
    return [
        "1", "JANE DOE", "SECRET", "20", "N", "Y", "60",  # 1-7 minutes at 7
        "555-0100", "SPRINGFIELD, IL", "07/04/71", "1", "1",  # 8-12 node, port
        "38400", "38400", "N", "Y", "Test Board", "Sam Sysop",  # 13-18
    ]
