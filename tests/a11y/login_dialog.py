#!/usr/bin/python3
"""The login to a server database, as a user meets it from the desktop menu:
no ISC_USER / ISC_PASSWORD in the host's environment, a server location in
the settings store. Driven through AT-SPI (started by with-a11y-bus.sh).

- The host asks in its "登录数据库" dialog; a wrong password is refused in
  Chinese and asked again; the right one opens the editor.
- The password is in no process argument and not in the environment of the
  host (/proc/<pid>/cmdline and environ), in no file of the user's config
  and data folders, and in nothing the host printed; the user name is
  remembered in the store and offered at the next start.
- Cancelling the dialog ends the host cleanly (exit status 0, no box).
- The module's own connection (--no-connection) asks the same way.

The test login and server come from the test command (ISC_USER,
ISC_PASSWORD, ORVA_TEST_SERVER); without them the test is skipped (77).
"""
import os
import signal
import subprocess
import sys
import time

import pyatspi

HOST = sys.argv[1]
WORK = os.environ.get("ORVA_A11Y_WORK", "/tmp")
USER = os.environ.get("ISC_USER", "")
PASSWORD = os.environ.get("ISC_PASSWORD", "")
SERVER = os.environ.get("ORVA_TEST_SERVER", "")
if not (USER and PASSWORD and SERVER):
    print("SKIPPED: no test server (ISC_USER, ISC_PASSWORD, ORVA_TEST_SERVER; set by scripts/test.sh)")
    sys.exit(77)

CONFIG = os.environ["XDG_CONFIG_HOME"]
DATA_HOME = os.environ["XDG_DATA_HOME"]
STORE = os.path.join(CONFIG, "VRAX", "ORVAISSYS.conf")
failures = []


def check(cond, what):
    print(("ok:   " if cond else "FAIL: ") + what)
    if not cond:
        failures.append(what)
    return cond


def wait_for(fn, timeout=60.0, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        try:
            r = fn()
        except Exception:  # the tree changes while it is read
            r = None
        if r:
            return r
        time.sleep(step)
    return None


def children(o):
    out = []
    for i in range(o.childCount):
        try:
            c = o.getChildAtIndex(i)
        except Exception:
            c = None
        if c is not None:
            out.append(c)
    return out


def walk(o, depth=0):
    yield o
    if depth > 40:
        return
    for c in children(o):
        yield from walk(c, depth + 1)


def find(root, pred):
    for o in walk(root):
        try:
            if pred(o):
                return o
        except Exception:
            pass
    return None


def text_of(o):
    try:
        return o.queryText().getText(0, -1)
    except Exception:
        return None


def press(o):
    a = o.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    for w in ("Press", "press", "click"):
        if w in names:
            return a.doAction(names.index(w))
    return a.doAction(0)


def host_app(pid):
    for a in children(pyatspi.Registry.getDesktop(0)):
        try:
            if a.get_process_id() == pid:
                return a
        except Exception:
            pass
    return None


def login_dialog(app):
    return find(app, lambda o: o.getRoleName() == "dialog" and o.name == "登录数据库")


def field(dialog, name):
    return find(dialog, lambda o: o.getRoleName() in ("text", "password text") and o.name == name)


def button(dialog, name):
    return find(dialog, lambda o: o.getRoleName() == "push button" and o.name == name)


def type_into(o, text):
    o.queryEditableText().setTextContents(text)


def secret_free(what, data):
    return check(PASSWORD.encode() not in data, "the password is not in " + what)


def check_process(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        secret_free("the host's arguments", f.read())
    with open("/proc/%d/environ" % pid, "rb") as f:
        env = f.read()
    secret_free("the host's environment", env)
    check(b"ISC_PASSWORD=" not in env, "the host runs without ISC_PASSWORD")


def check_files():
    for top in (CONFIG, DATA_HOME, WORK):
        for folder, _, files in os.walk(top):
            for name in files:
                path = os.path.join(folder, name)
                if name.endswith((".GDB", ".fdb")) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if PASSWORD.encode() in data:
                    check(False, "the password is not in " + path)


def start(args, log_name):
    env = dict(os.environ)
    env.pop("ISC_USER", None)
    env.pop("ISC_PASSWORD", None)
    log = open(os.path.join(WORK, log_name), "wb")
    host = subprocess.Popen([HOST] + args, stdout=log, stderr=subprocess.STDOUT, env=env)
    return host, log


def log_text(name):
    with open(os.path.join(WORK, name), "rb") as f:
        return f.read()


def stop(host):
    if host.poll() is None:
        host.send_signal(signal.SIGTERM)
    try:
        return host.wait(30)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()
        return None


def log_in(app, refuse_first):
    dialog = wait_for(lambda: login_dialog(app), 90)
    if not check(dialog is not None, "the host asks for the login in '登录数据库'"):
        return False
    user, password, ok = field(dialog, "用户名"), field(dialog, "口令"), button(dialog, "确定")
    if not check(None not in (user, password, ok), "the dialog has 用户名, 口令 and 确定"):
        return False
    if refuse_first:
        type_into(user, USER)
        type_into(password, "not-" + PASSWORD)
        press(ok)
        refusal = wait_for(lambda: find(login_dialog(app), lambda o: o.getRoleName() == "label"
                                        and "服务器拒绝了登录" in (o.name or "")), 60)
        check(refusal is not None, "a wrong password is refused in Chinese and asked again")
        dialog = login_dialog(app)
        password, ok = field(dialog, "口令"), button(dialog, "确定")
        check(text_of(password) in ("", None), "the refused password is cleared")
    else:
        check(text_of(user) == USER, "the remembered user name is offered")
    type_into(password, PASSWORD)
    shown = text_of(password) or ""
    check(PASSWORD not in shown, "the password is not shown")
    press(ok)
    return True


def editor_of(app):
    return find(app, lambda o: o.getRoleName() in ("frame", "internal frame") and o.name == "物业管理企业基本信息")


def record_loaded(app):
    e = editor_of(app)
    return e and find(e, lambda o: o.getRoleName() == "text" and o.name == "企业名称" and text_of(o))


# ------------------------------------------------------------ a server database
data_dir = os.path.join(WORK, "server-data")
made = subprocess.run([HOST, "--data-dir", data_dir, "--quit-after-start", "--quiet-errors"],
                      env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), capture_output=True)
database = os.path.join(data_dir, "DB", "ORVAIS.GDB")
if not check(made.returncode == 0 and os.path.exists(database), "a demo database to serve"):
    print(made.stderr.decode(errors="replace"))
    sys.exit(1)
os.makedirs(os.path.dirname(STORE), exist_ok=True)
with open(STORE, "w", encoding="utf-8") as f:
    f.write("AppPath=%s/\nbLocalLink=2\nDBServer=%s\nDBAlias=%s\n" % (data_dir, SERVER, database))

try:
    # -------------------------------------------------- wrong, then right
    print("== the host's connection: wrong password, then the right one")
    host, log = start(["--open-editor", "--print-ready"], "host-1.log")
    app = wait_for(lambda: host_app(host.pid), 90)
    if check(app is not None, "the host appears on the accessibility bus") and log_in(app, True):
        check(wait_for(lambda: b"ready\n" in log_text("host-1.log"), 90) is not None, "the host starts")
        check(wait_for(lambda: record_loaded(app), 90) is not None, "the editor shows the server's record")
        check_process(host.pid)
    rc = stop(host)
    log.close()
    check(rc == 0, "the host ends cleanly (status %s)" % rc)
    out = log_text("host-1.log")
    secret_free("what the host printed", out)
    with open(STORE, "rb") as f:
        store = f.read()
    check(("DBUser=%s" % USER).encode() in store, "the user name is remembered in the store")
    secret_free("the settings store", store)

    # -------------------------------------------------- cancelled
    print("== cancelled")
    host, log = start(["--open-editor", "--print-ready"], "host-2.log")
    app = wait_for(lambda: host_app(host.pid), 90)
    dialog = app and wait_for(lambda: login_dialog(app), 90)
    if check(dialog is not None, "asked again at the next start"):
        user = field(dialog, "用户名")
        check(text_of(user) == USER, "the remembered user name is offered")
        press(button(dialog, "取消"))
        try:
            rc = host.wait(60)
        except subprocess.TimeoutExpired:
            rc = None
        check(rc == 0, "cancelling ends the host cleanly (status %s)" % rc)
    stop(host)
    log.close()
    out = log_text("host-2.log")
    check(b"ready" not in out and b"orvais-host:" not in out, "nothing else is opened or reported")

    # -------------------------------------------------- the module's own connection
    print("== the module's own connection")
    host, log = start(["--no-connection", "--open-editor", "--print-ready"], "host-3.log")
    app = wait_for(lambda: host_app(host.pid), 90)
    if check(app is not None, "the host appears") and log_in(app, False):
        check(wait_for(lambda: record_loaded(app), 90) is not None,
              "the module's own connection opens the editor on the server's record")
        check_process(host.pid)
    rc = stop(host)
    log.close()
    check(rc == 0, "the host ends cleanly (status %s)" % rc)
    secret_free("what the host printed", log_text("host-3.log"))
    check_files()
finally:
    pass

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all checks passed")
