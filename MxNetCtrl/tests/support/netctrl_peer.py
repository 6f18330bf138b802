#!/usr/bin/env python3
"""A peer of the network link written from the description of its messages, on Python's standard library.

It plays a controller (listening on TCP port A and UDP port B, sending to the other side's TCP port C) or a
terminal (listening on TCP port C, sending variables and requests to UDP port B and pictures and the link
test to TCP port A). Ports it listens on may be 0: the system picks them and the first line tells them.

Lines it writes (hexadecimal for bytes, "-" for none):
  ready PORT...                                  the ports it listens on (controller: A B; terminal: C)
  vars VIA EXT RAW TAG:F1BITS:F2BITS:I1:I2 ...   a variables message received
  strings VIA EXT RAW ID=TEXT ...                a string list received
  request VIA EXT RAW TAG VALUE                  a request received
  picture VIA EXT RAW NAMEHEX                    a picture received
  bad VIA REASON RAW                             a message that breaks the description
  sent WHAT RAW                                  what it sent for a command
Commands it reads:
  vars TAG=F1BITS,F2BITS,I1,I2 ...   request TAG VALUE   picture NAME   test   ext N   quit
"""

import argparse
import socket
import struct
import sys
import threading
import time
import zlib

HEADER_BYTES = 64
RECORD_BYTES = 80
TAG_BYTES = 64
MAX_NAME_BYTES = 40
KIND_VARIABLES = 1
KIND_PICTURE = 3
KIND_REQUEST = 4

output_lock = threading.Lock()


def say(*words):
    with output_lock:
        sys.stdout.write(" ".join(str(w) for w in words) + "\n")
        sys.stdout.flush()


def hexed(data):
    return data.hex() if data else "-"


# --- Building messages -------------------------------------------------------------------------------------

def header(kind, ext, length, name=b""):
    """64 bytes: ext * 256 + kind, the payload length, 14 digits of local time, the picture name."""
    block = bytearray(HEADER_BYTES)
    struct.pack_into("<Ii", block, 0, ((ext << 8) + kind) & 0xFFFFFFFF, length)
    block[8:22] = time.strftime("%Y%m%d%H%M%S").encode("ascii")
    if kind == KIND_PICTURE and 0 < len(name) <= MAX_NAME_BYTES:
        block[22] = len(name)
        block[23:23 + len(name)] = name
    return bytes(block)


def variable_record(tag, f1_bits, f2_bits, i1, i2):
    """80 bytes: the tag zero-padded in 64, then f1, f2 (float bits), i1, i2."""
    return tag.encode("utf-8")[:TAG_BYTES].ljust(TAG_BYTES, b"\0") + struct.pack("<IIii", f1_bits, f2_bits, i1, i2)


def request_record(tag, value):
    """80 bytes: the tag cut at 80 and zero-padded, then the value written over bytes 72-75."""
    record = bytearray(tag.encode("utf-8")[:RECORD_BYTES].ljust(RECORD_BYTES, b"\0"))
    struct.pack_into("<i", record, 72, value)
    return bytes(record)


def png(rows):
    """A PNG file of 8-bit RGB pixels; rows top first, each a list of (r, g, b)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


PICTURE_ROWS = [[(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(10, 20, 30), (40, 50, 60), (70, 80, 90)]]


# --- Reading messages --------------------------------------------------------------------------------------

def describe(via, message):
    """One line for a received message, after checking its header against the description."""
    if len(message) < HEADER_BYTES:
        return ["bad", via, "short", hexed(message)]
    word0, length = struct.unpack_from("<ii", message, 0)
    kind, ext = word0 & 0xFF, word0 >> 8
    stamp = message[8:22]
    name_length = message[22]
    payload = message[HEADER_BYTES:]
    problem = None
    if length != len(payload):
        problem = "length"
    elif not stamp.isdigit() or not (1 <= int(stamp[4:6]) <= 12 and 1 <= int(stamp[6:8]) <= 31):
        problem = "time"
    elif message[63] != 0:
        problem = "reserved"
    elif (kind != KIND_PICTURE and name_length != 0) or name_length > MAX_NAME_BYTES:
        problem = "name-length"
    elif any(message[23 + name_length:63]):
        problem = "name-padding"
    if problem:
        return ["bad", via, problem, hexed(message)]
    if kind == KIND_VARIABLES and length % RECORD_BYTES == 0:
        fields = []
        for at in range(0, length, RECORD_BYTES):
            record = payload[at:at + RECORD_BYTES]
            tag = record[:TAG_BYTES].split(b"\0", 1)[0].decode("utf-8", "replace")
            f1, f2, i1, i2 = struct.unpack_from("<IIii", record, TAG_BYTES)
            fields.append("%s:%08x:%08x:%d:%d" % (tag, f1, f2, i1, i2))
        return ["vars", via, ext, hexed(message)] + fields
    if kind == KIND_VARIABLES:
        texts = payload.split(b"\0")
        pairs = ["%s=%s" % (texts[i].decode(), texts[i + 1].decode()) for i in range(0, len(texts) - 3, 2)]
        return ["strings", via, ext, hexed(message)] + pairs
    if kind == KIND_REQUEST and length == RECORD_BYTES:
        tag = payload[:72].split(b"\0", 1)[0].decode("utf-8", "replace")
        value = struct.unpack_from("<i", payload, 72)[0]
        return ["request", via, ext, hexed(message), tag, value]
    if kind == KIND_PICTURE:
        return ["picture", via, ext, hexed(message), hexed(message[23:23 + name_length])]
    return ["bad", via, "kind", hexed(message)]


def serve_tcp(listener):
    while True:
        connection, _ = listener.accept()
        with connection:
            message = b""
            while True:
                piece = connection.recv(65536)
                if not piece:
                    break
                message += piece
        say(*describe("tcp", message))


def serve_udp(receiver):
    while True:
        datagram, _ = receiver.recvfrom(65536)
        say(*describe("udp", datagram))


def listen_tcp(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    threading.Thread(target=serve_tcp, args=(listener,), daemon=True).start()
    return listener.getsockname()[1]


def listen_udp(port):
    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    receiver.bind(("127.0.0.1", port))
    threading.Thread(target=serve_udp, args=(receiver,), daemon=True).start()
    return receiver.getsockname()[1]


# --- Sending -----------------------------------------------------------------------------------------------

def send_tcp(host, port, message):
    with socket.create_connection((host, port), timeout=20) as connection:
        connection.sendall(message)


def send_udp(host, port, message):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.sendto(message, (host, port))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--role", choices=["controller", "terminal"], required=True)
    parser.add_argument("--ext", type=int, default=0)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port-a", type=int, default=0)
    parser.add_argument("--port-b", type=int, default=0)
    parser.add_argument("--port-c", type=int, default=0)
    arguments = parser.parse_args()
    ext = arguments.ext
    host = arguments.host

    if arguments.role == "controller":
        port_a = listen_tcp(arguments.port_a)
        port_b = listen_udp(arguments.port_b)
        say("ready", port_a, port_b)
        # A controller sends everything by TCP to the terminal's port C.
        send_variables = send_requests = send_tests = lambda m: send_tcp(host, arguments.port_c, m)
        send_pictures = None
    else:
        say("ready", listen_tcp(arguments.port_c))
        send_variables = send_requests = lambda m: send_udp(host, arguments.port_b, m)
        send_tests = send_pictures = lambda m: send_tcp(host, arguments.port_a, m)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        if command == "quit":
            break
        if command == "ext":
            ext = int(words[1])
            continue
        if command == "vars":
            records = b""
            for item in words[1:]:
                tag, values = item.split("=")
                f1, f2, i1, i2 = values.split(",")
                records += variable_record(tag, int(f1, 16), int(f2, 16), int(i1), int(i2))
            message = header(KIND_VARIABLES, ext, len(records)) + records
            send_variables(message)
        elif command == "request":
            record = request_record(words[1], int(words[2]))
            message = header(KIND_REQUEST, ext, len(record)) + record
            send_requests(message)
        elif command == "picture":
            picture = png(PICTURE_ROWS)
            message = header(KIND_PICTURE, ext, len(picture), words[1].encode()) + picture
            send_pictures(message)
        elif command == "test":
            record = variable_record("*", 0, 0, 0, 0)
            message = header(KIND_VARIABLES, ext, len(record)) + record
            send_tests(message)
        else:
            say("bad", "command", command, "-")
            continue
        say("sent", command, hexed(message))


if __name__ == "__main__":
    main()
