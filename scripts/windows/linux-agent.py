#!/usr/bin/env python3
"""The Linux side of the tests under Wine.

A Windows program under Wine can start a Linux program, but the exit code
it sees is wrong and a pipe to the program's input stays empty. The test
programs therefore leave their isql-fb runs in AGENT_DIR, one JSON file per
request (NAME.req), and this agent answers each with NAME.reply:

  {"verb": "isql", "args": [...], "input": "...", "merge": true}
      Firebird's Linux isql-fb with these arguments (the Windows paths in
      them made Linux paths) and this input; answers its exit code and
      output (errors merged into it, or apart)
  {"verb": "gfix", "args": [...]}
      Firebird's Linux gfix with these arguments (paths made Linux paths),
      on a file no Windows engine has open; answers as for isql, errors
      merged into the output
  {"verb": "fbserver", "args": [...], "login": {"ISC_USER": ..., "ISC_PASSWORD": ...}}
      scripts/fbserver.sh with these arguments (paths made Linux paths) and
      the test program's own test login; answers as for isql, errors apart
  {"verb": "kill", "pid": N}
      SIGKILL to that Linux process
  {"verb": "watch", "pid": P, "server": S}
      a watcher that stops the server S (SIGKILL) once the process P (a test
      program, by its Linux process id) has ended

  linux-agent.py AGENT_DIR WINEPREFIX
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

agent_dir, wineprefix = sys.argv[1:3]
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


def handle(req):
    verb = req.get("verb")
    if verb in ("isql", "gfix"):
        args = [linux_path(a) for a in req.get("args", [])]
        env = dict(os.environ)
        env.pop("FIREBIRD", None)  # the Linux engine's own root
        env["FIREBIRD_LOCK"] = os.environ.get("ORVA_LINUX_FIREBIRD_LOCK", env.get("FIREBIRD_LOCK", ""))
        merged = req.get("merge", True)
        program = "isql-fb" if verb == "isql" else "gfix"
        p = subprocess.run([program] + args, input=req.get("input", "").encode(), env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                           timeout=120)
        return {"code": p.returncode, "out": p.stdout.decode("utf-8", "replace"),
                "err": (p.stderr or b"").decode("utf-8", "replace")}
    if verb == "fbserver":
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fbserver.sh")
        env = dict(os.environ)
        for name in ("ISC_USER", "ISC_PASSWORD"):
            value = (req.get("login") or {}).get(name)
            if value:
                env[name] = value
        args = [linux_path(a) for a in req.get("args", [])]
        p = subprocess.run([script] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        return {"code": p.returncode, "out": p.stdout.decode("utf-8", "replace"),
                "err": p.stderr.decode("utf-8", "replace")}
    if verb == "kill":
        try:
            os.kill(int(req["pid"]), signal.SIGKILL)
        except (OSError, KeyError, ValueError) as e:
            return {"code": 1, "out": "", "err": str(e)}
        return {"code": 0, "out": "", "err": ""}
    if verb == "watch":
        test, server = int(req["pid"]), int(req["server"])
        subprocess.Popen(["/bin/sh", "-c",
                          "while kill -0 %d 2>/dev/null && kill -0 %d 2>/dev/null; do sleep 0.5; done; "
                          "kill -0 %d 2>/dev/null && kill -9 %d" % (test, server, server, server)],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
        return {"code": 0, "out": "", "err": ""}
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
