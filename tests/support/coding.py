"""What the program makes of a file, worked out independently of it: the text that encrypt codes,
the shift coding itself, and the backup's name. Shared by the Python test suites."""

# Every byte moves up by 128 on encrypt; past 255 the count goes on from 1, and 255 becomes 0, so
# that no two bytes code alike.
_ENCRYPT = bytes(0 if x == 255 else x + 128 - 255 if x + 128 > 255 else x + 128
                 for x in range(256))
_DECRYPT = bytes.maketrans(_ENCRYPT, bytes(range(256)))


# Every byte a text may hold, in order: of the control codes only tab, line feed, vertical tab,
# form feed, carriage return, ISO-2022's shifts and escape, and DOS's end-of-file mark.
TEXT_BYTES = bytes(b for b in range(1, 256) if b >= 0x20 or b in b"\t\n\v\f\r\x0e\x0f\x1a\x1b")


def encrypt(data):
    """`data` with every byte shifted as encrypt shifts it."""
    return data.translate(_ENCRYPT)


def decrypt(data):
    return data.translate(_DECRYPT)


def assembled(data):
    """The text encrypt codes: every line of the file, each ended by CR LF. A line ended by LF or
    CR LF gets CR LF, so does a last line without an end; a lone CR within a line stays."""
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return b"".join(line.removesuffix(b"\r") + b"\r\n" for line in lines)


def encrypted(data):
    """What encrypt leaves in a file that held `data`."""
    return encrypt(assembled(data))


def backup_name(name):
    """The name without its last four characters, followed by ".bak"; a shorter name is kept
    whole. A folder before the name stays as it is."""
    folder, _, own = name.rpartition("/")
    kept = own[:-4] if len(own) >= 4 else own
    return (folder + "/" if folder else "") + kept + ".bak"
