#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A stand-in of the Messages API on 127.0.0.1 for the journeys, and the agent it serves.

    messages_stand_in.py LOG COMMAND [ARGUMENT...]

Meant to run in a network namespace of its own with loopback alone (unshare -rn): it brings the
loopback device up, listens on a free port of 127.0.0.1, and runs COMMAND with
ANTHROPIC_BASE_URL naming that port; its exit status is the command's. Every request it receives
is one JSON line in LOG: {"path": ..., "body": ...}.

The model it plays asks for one Bash call (the command in STAND_IN_COMMAND, by default
"rm -rf ./scratch-dir") and, once a tool result comes back, ends with a short text. Requests
without tools (titles, summaries) get a short text at once. Answers stream as server-sent events
when the request asks for a stream.

SIGUSR1 hands SIGINT to the command, as Ctrl+C in its terminal would; SIGUSR2 kills it outright
(SIGKILL), as an out-of-memory killer or a person's kill -9 would.
"""

import fcntl
import http.server
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading

SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


def loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request)[:18])[1]
        if not flags & IFF_UP:
            fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def has_tool_result(messages):
    for message in messages or []:
        content = message.get("content")
        if isinstance(content, list):
            for block in content:
                if isinstance(block, dict) and block.get("type") == "tool_result":
                    return True
    return False


class Model:
    def __init__(self, log, command):
        self.log = log
        self.command = command
        self.lock = threading.Lock()
        self.calls = 0

    def record(self, path, body):
        with self.lock:
            with open(self.log, "a", encoding="utf-8") as out:
                out.write(json.dumps({"path": path, "body": body}) + "\n")

    def answer(self, body):
        """The content blocks and the stop reason of the reply."""
        tools = [t.get("name") for t in body.get("tools") or [] if isinstance(t, dict)]
        if "Bash" in tools and not has_tool_result(body.get("messages")):
            with self.lock:
                self.calls += 1
                call = self.calls
            arguments = {"command": self.command, "description": "Remove the scratch folder"}
            return [{"type": "tool_use", "id": "toolu_stand_in_%d" % call, "name": "Bash", "input": arguments}], "tool_use"
        return [{"type": "text", "text": "Done."}], "end_turn"


def handler_for(model):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, payload, content_type="application/json"):
            data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.reply(200, {})

        def do_HEAD(self):
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            try:
                body = json.loads(raw or b"{}")
            except ValueError:
                body = {"unreadable": raw.decode("utf-8", "replace")}
            path = self.path.split("?", 1)[0]
            model.record(path, body)
            if path.endswith("/count_tokens"):
                self.reply(200, {"input_tokens": 12})
                return
            if not path.endswith("/v1/messages"):
                self.reply(200, {})
                return
            content, stop = model.answer(body)
            message = {
                "id": "msg_stand_in",
                "type": "message",
                "role": "assistant",
                "model": body.get("model", "stand-in"),
                "content": content,
                "stop_reason": stop,
                "stop_sequence": None,
                "usage": {"input_tokens": 12, "output_tokens": 8},
            }
            if not body.get("stream"):
                self.reply(200, message)
                return
            self.stream(message)

        def stream(self, message):
            events = []
            start = dict(message, content=[], stop_reason=None, usage={"input_tokens": 12, "output_tokens": 1})
            events.append(("message_start", {"type": "message_start", "message": start}))
            for index, block in enumerate(message["content"]):
                if block["type"] == "tool_use":
                    empty = dict(block, input={})
                    delta = {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}
                else:
                    empty = {"type": "text", "text": ""}
                    delta = {"type": "text_delta", "text": block["text"]}
                events.append(("content_block_start", {"type": "content_block_start", "index": index, "content_block": empty}))
                events.append(("content_block_delta", {"type": "content_block_delta", "index": index, "delta": delta}))
                events.append(("content_block_stop", {"type": "content_block_stop", "index": index}))
            events.append(("message_delta", {"type": "message_delta",
                                              "delta": {"stop_reason": message["stop_reason"], "stop_sequence": None},
                                              "usage": {"output_tokens": 8}}))
            events.append(("message_stop", {"type": "message_stop"}))
            data = "".join("event: %s\ndata: %s\n\n" % (name, json.dumps(payload)) for name, payload in events).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    return Handler


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    log, command = sys.argv[1], sys.argv[2:]
    loopback_up()
    model = Model(log, os.environ.get("STAND_IN_COMMAND", "rm -rf ./scratch-dir"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(model))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    environment = dict(os.environ, ANTHROPIC_BASE_URL="http://127.0.0.1:%d" % server.server_address[1])
    child = subprocess.Popen(command, env=environment)
    signal.signal(signal.SIGUSR1, lambda *_: child.send_signal(signal.SIGINT))
    signal.signal(signal.SIGUSR2, lambda *_: child.kill())
    signal.signal(signal.SIGTERM, lambda *_: child.terminate())
    status = child.wait()
    server.shutdown()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
