#!/usr/bin/python3
"""vaultgate_sink.py -- a TCP sink for the benchmark: listens on HOST:PORT,
takes one connection, reads it to its end and prints the byte count.
Prints "listening" once it accepts connections."""

import socket
import sys


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    with socket.socket() as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, port))
        listener.listen(1)
        print("listening", flush=True)
        conn, _ = listener.accept()
        # A large socket buffer and a quarter-MiB read keep the sink from
        # being what limits the rate.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        buffer = memoryview(bytearray(1 << 18))
        total = 0
        with conn:
            while True:
                n = conn.recv_into(buffer)
                if n == 0:
                    break
                total += n
        print(total, flush=True)


if __name__ == "__main__":
    main()
