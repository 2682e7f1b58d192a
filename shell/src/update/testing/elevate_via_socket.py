#!/usr/bin/env python3
# Stands in for the elevating program of an unprivileged caller: as pkexec leaves the decision
# to a daemon running as root, this hands its arguments (after the socket path) to the test's
# root process over a Unix socket; that process runs them as root and answers with their exit
# status, with which this ends.
import os
import socket
import sys

sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.connect(sys.argv[1])
sock.sendall(b"".join(os.fsencode(a) + b"\0" for a in sys.argv[2:]))
sock.shutdown(socket.SHUT_WR)
status = sock.recv(1)
sys.exit(status[0] if status else 125)
