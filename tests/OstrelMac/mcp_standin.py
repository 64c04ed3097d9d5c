#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A Model Context Protocol server over standard input and output that misbehaves on request,
# for the engine's MCP client tests. The first argument names the behaviour; everything the
# server reads is copied to standard error (the client's "server.log").
import json
import os
import signal
import sys
import time

mode = sys.argv[1] if len(sys.argv) > 1 else "plain"
out = sys.stdout.buffer


def send(message, end=b"\n"):
    out.write(json.dumps(message).encode() + end)
    out.flush()


def answer(request, result):
    send({"jsonrpc": "2.0", "id": request["id"], "result": result})


if mode == "ignore-term":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)

pages = 0
for raw in sys.stdin.buffer:
    sys.stderr.write(raw.decode(errors="replace"))
    sys.stderr.flush()
    try:
        request = json.loads(raw)
    except ValueError:
        continue
    method = request.get("method")
    if "id" not in request:
        continue
    if method == "initialize":
        if mode == "silent":
            continue
        if mode == "exit":
            sys.exit(3)
        if mode == "string-ids":
            send({"jsonrpc": "2.0", "id": str(request["id"]), "result": {"serverInfo": {"name": "strings"}}})
            continue
        if mode == "flood":
            out.write(b'{"jsonrpc":"2.0","id":777,"result":{"pad":"' + b"x" * (3 << 20) + b'"}}\n')
            out.flush()
        if mode == "asks":
            send({"jsonrpc": "2.0", "id": "ask-1", "method": "sampling/createMessage", "params": {}})
            send({"jsonrpc": "2.0", "id": 99, "method": "roots/list"})
            send({"jsonrpc": "2.0", "method": "notifications/message", "params": {}})
        if mode == "split":
            text = json.dumps({"jsonrpc": "2.0", "id": request["id"], "result": {"serverInfo": {"name": "halves"}}}).encode()
            out.write(text[:20])
            out.flush()
            time.sleep(0.05)
            out.write(text[20:] + b"\n" + b'{"jsonrpc":"2.0","method":"notifications/tools/list_changed"}\n\n')
            out.flush()
            continue
        info = {} if mode == "nameless" else {"serverInfo": {"name": "standin"}}
        answer(request, dict(info, protocolVersion="2025-06-18", capabilities={"tools": {}}))
    elif method == "tools/list":
        if mode == "list-error":
            send({"jsonrpc": "2.0", "id": request["id"], "error": {"code": -32000, "message": "no tools today"}})
            continue
        if mode == "pages":
            pages += 1
            tools = [{"name": "tool_%d_%d" % (pages, i)} for i in range(7)]
            answer(request, {"tools": tools, "nextCursor": "page-%d" % pages})
            continue
        if mode == "empty-pages":
            pages += 1
            answer(request, {"tools": [], "nextCursor": "page-%d" % pages})
            continue
        if mode == "numeric-cursor":
            answer(request, {"tools": [{"name": "only"}], "nextCursor": 5})
            continue
        answer(request, {"tools": [
            {"name": "echo", "description": "Echoes", "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}}}},
            {"description": "no name"},
            {"name": 7},
            {"name": "Create-Page"},
            {"name": "create page", "description": 12, "inputSchema": {"type": "string"}},
            {"name": "---"},
            {"name": "files.read"},
            {"name": "x" * 60},
            {"name": "env"},
            {"name": "images"},
            {"name": "both"},
            {"name": "broken"},
            {"name": "quit"},
        ]})
    elif method == "tools/call":
        name = request["params"]["name"]
        arguments = request["params"].get("arguments")
        if name == "echo":
            answer(request, {"content": [{"type": "text", "text": "one " + json.dumps(arguments, sort_keys=True)},
                                         {"type": "image", "data": "AAAA", "mimeType": "image/png"},
                                         {"type": "text", "text": "two"}], "isError": "no"})
        elif name == "env":
            answer(request, {"content": [{"type": "text", "text": json.dumps(dict(os.environ), sort_keys=True)},
                                         {"type": "text", "text": os.getcwd()}]})
        elif name == "images":
            answer(request, {"content": [{"type": "image", "data": "AAAA"}]})
        elif name == "both":
            send({"jsonrpc": "2.0", "id": request["id"], "result": {"content": []}, "error": {"code": 1}})
        elif name == "broken":
            answer(request, {"content": [{"type": "text", "text": "it broke " + "y" * 600}], "isError": True})
        elif name == "quit":
            sys.exit(0)
        else:
            answer(request, {"content": [{"type": "text", "text": "z" * 50000}]})
    else:
        send({"jsonrpc": "2.0", "id": request["id"], "error": {"message": 5}})
