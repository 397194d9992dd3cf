#!/usr/bin/env python3
"""The Linux side of the tests under Wine.

A Windows program under Wine cannot signal, watch or usefully start a Linux
process (the exit codes it sees are wrong and a pipe to its input stays
empty). The test programs therefore leave requests in AGENT_DIR, one JSON
file per request (NAME.req), and this agent answers each with NAME.reply:

  {"verb": "server-start"}   starts the private server again, answers its pid
  {"verb": "server-kill"}    stops it hard (SIGKILL) and waits until it is gone
  {"verb": "server-alive"}   "1" while it runs
  {"verb": "isql", "args": [...], "input": "..."}
                             Firebird's Linux isql-fb with these arguments
                             (Windows paths in them made Linux paths) and
                             this input; answers its exit code and output

  linux-agent.py AGENT_DIR SERVER_DIR PORT WINEPREFIX
Runs until AGENT_DIR disappears.
"""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

agent_dir, server_dir, port, wineprefix = sys.argv[1:5]
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
fbserver = os.path.join(root, "scripts", "fbserver.sh")
drive_path = re.compile(r"^([A-Za-z]):[\\/]")


def linux_path(text):
    """A Windows path of the Wine prefix (X:\\...) as the Linux path it
    stands for; a server name host[/port]:path keeps its host part."""
    m = re.match(r"^([0-9.]+(?:/\d+)?:)(.*)$", text)
    if m:
        return m.group(1) + linux_path(m.group(2))
    m = drive_path.match(text)
    if not m:
        return text
    device = os.path.join(wineprefix, "dosdevices", m.group(1).lower() + ":")
    path = os.path.realpath(device)
    # Windows names match without regard to case, and Firebird's Windows
    # build writes a new database's name in capitals (a.fdb becomes A.FDB):
    # each part is the folder's entry Wine would take.
    for part in [p for p in re.split(r"[\\/]", text[3:]) if p]:
        candidate = os.path.join(path, part)
        if not os.path.lexists(candidate) and os.path.isdir(path):
            for entry in os.listdir(path):
                if entry.lower() == part.lower():
                    candidate = os.path.join(path, entry)
                    break
        path = candidate
    return path


def server_pid():
    try:
        with open(os.path.join(server_dir, "server.pid")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return 0


def alive(pid):
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            line = f.read()
        return line[line.rindex(")") + 2] != "Z"
    except (OSError, ValueError, IndexError):
        return False


def handle(req):
    verb = req.get("verb")
    if verb == "server-start":
        p = subprocess.run([fbserver, "start", server_dir, port], capture_output=True, text=True)
        return {"code": p.returncode, "out": p.stdout.strip(), "err": p.stderr}
    if verb == "server-kill":
        pid = server_pid()
        if pid > 0:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
            for _ in range(500):
                if not alive(pid):
                    break
                time.sleep(0.01)
        return {"code": 0, "out": ""}
    if verb == "server-alive":
        return {"code": 0, "out": "1" if alive(server_pid()) else "0"}
    if verb == "isql":
        args = [linux_path(a) for a in req.get("args", [])]
        env = dict(os.environ)
        env.pop("FIREBIRD", None)  # the Linux engine's own root
        env["FIREBIRD_LOCK"] = os.environ.get("ORVA_LINUX_FIREBIRD_LOCK", env.get("FIREBIRD_LOCK", ""))
        merged = req.get("merge", True)
        p = subprocess.run(["isql-fb"] + args, input=req.get("input", "").encode(), env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                           timeout=120)
        return {"code": p.returncode, "out": p.stdout.decode("utf-8", "replace"),
                "err": (p.stderr or b"").decode("utf-8", "replace")}
    return {"code": -1, "out": "", "err": "unknown request %r" % verb}


def answer(name):
    path = os.path.join(agent_dir, name)
    try:
        with open(path, encoding="utf-8") as f:
            req = json.load(f)
        os.unlink(path)
    except (OSError, ValueError):
        return
    try:
        reply = handle(req)
    except Exception as e:  # the test sees the failure instead of a timeout
        reply = {"code": -1, "out": "", "err": "agent: %s" % e}
    log = os.environ.get("ORVA_AGENT_LOG")
    if log:  # every request and answer, for looking into a failing test
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"request": req, "reply": reply}, ensure_ascii=False) + "\n")
    stem = name[:-4]
    tmp = os.path.join(agent_dir, stem + ".part")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(reply, f)
    os.rename(tmp, os.path.join(agent_dir, stem + ".reply"))


busy = set()
while os.path.isdir(agent_dir):
    for name in os.listdir(agent_dir):
        if name.endswith(".req") and name not in busy:
            busy.add(name)
            threading.Thread(target=lambda n=name: (answer(n), busy.discard(n)), daemon=True).start()
    time.sleep(0.02)
