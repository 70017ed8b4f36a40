#!/usr/bin/env python3
"""A remote player that never finishes its list: on "00" it sends "START" and then file names,
64 KB every 20 ms, without end, to every client in turn. Listens on 127.0.0.1 at a port the system
picks and writes that port to the file named by its one argument."""
import socket
import sys
import time

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(4)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".new", sys.argv[1])

line = 0
while True:
    client, _ = server.accept()
    try:
        request = b""
        while not request.endswith(b"00"):
            got = client.recv(64)
            if not got:
                raise ConnectionError
            request += got
        client.sendall(b"START")
        while True:
            chunk = bytearray()
            while len(chunk) < 65536:
                chunk += b"track %08d of a list that never ends.ogg\r\n" % line
                line += 1
            client.sendall(chunk)
            time.sleep(0.02)
    except OSError:
        pass
    finally:
        client.close()
