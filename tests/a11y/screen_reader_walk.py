#!/usr/bin/python3
"""Reads the host's editor the way a screen reader does, through AT-SPI.

Started by with-a11y-bus.sh (private session bus, Xvfb, accessibility bus).
Starts orvais-host on a fresh demo database with the editor open, then:

- page 0: every control a user can reach is announced by its own label
  (the "labelled by" relation to a label that is not one of its ancestors,
  as a screen reader picks it; for edits also their name), with its role,
  its value, "必填项" in the description of the required fields and "只读"
  in that of the read-only ones; the hidden controls are not showing;
- the fund page: the grid and its four buttons, named and focusable;
- the fund dialog, opened with the page's "添加": its four fields with their
  labels and roles, and its two buttons; a year confirmed twice brings up
  the duplicate-year message box, which is announced as an alert with its
  text, and is closed with its button; "关闭" then closes the dialog.

Prints what a screen reader would say for every control checked and exits
non-zero on the first list of failures.
"""
import os
import subprocess
import sys
import time

import pyatspi

HOST = sys.argv[1]
WORK = os.environ.get("ORVA_A11Y_WORK", "/tmp")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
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


def states(o):
    return {pyatspi.stateToString(s) for s in o.getState().getStates()}


def role(o):
    return o.getRoleName()


def text_of(o):
    try:
        t = o.queryText()
        return t.getText(0, -1)
    except Exception:
        return None


def is_ancestor(anc, o):
    p = o.parent
    while p is not None:
        if p == anc:
            return True
        p = p.parent
    return False


def labels_of(o):
    """The labels a screen reader reads for o: the targets of its
    "labelled by" relations that are not its ancestors (a group box around
    a control is its context, not its label)."""
    out = []
    for r in o.getRelationSet():
        if r.getRelationType() != pyatspi.RELATION_LABELLED_BY:
            continue
        for i in range(r.getNTargets()):
            t = r.getTarget(i)
            if t is not None and not is_ancestor(t, o):
                out.append(t)
    return out


def announced(o):
    """Label, role, value and description, as a screen reader says them."""
    labels = labels_of(o)
    label = " ".join(l.name for l in labels) if labels else o.name
    r = role(o)
    if r == "combo box":
        value = o.name  # Qt on Linux names a combo box by its current text
    elif r == "spin button":
        try:
            value = str(int(o.queryValue().currentValue))
        except Exception:
            value = text_of(o)
    else:
        value = text_of(o)
    return label, r, value, o.description, states(o)


def say(o):
    label, r, value, desc, st = announced(o)
    parts = [label, r]
    if value:
        parts.append(value)
    if desc:
        parts.append(desc)
    if "read only" in st:
        parts.append("[read only]")
    return "，".join(parts)


def do_action(o, wanted=("Press", "press", "click", "SetFocus")):
    a = o.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    for w in wanted:
        if w in names:
            return a.doAction(names.index(w))
    return a.doAction(0)


def find(root, pred):
    for o in walk(root):
        try:
            if pred(o):
                return o
        except Exception:
            pass
    return None


# ---------------------------------------------------------------- start

data_dir = os.path.join(WORK, "appdir")
os.makedirs(data_dir, exist_ok=True)
log = open(os.path.join(WORK, "host.log"), "w")
# Without --quiet-errors: the message boxes are shown, as a user meets them.
host = subprocess.Popen([HOST, "--open-editor", "--data-dir", data_dir],
                        stdout=log, stderr=subprocess.STDOUT)


def host_app():
    d = pyatspi.Registry.getDesktop(0)
    for a in children(d):
        if a.name == "orvais-host" or (a.description or "").endswith("orvais-host"):
            return a
    return None


try:
    app = wait_for(host_app, 90)
    if not check(app is not None, "the host appears on the accessibility bus"):
        raise SystemExit(1)

    def editor_frame():
        return find(app, lambda o: role(o) in ("frame", "internal frame")
                    and o.name == "物业管理企业基本信息")

    editor = wait_for(editor_frame, 90)
    if not check(editor is not None, "the editor window is announced as '物业管理企业基本信息'"):
        raise SystemExit(1)
    # The record is loaded once the name edit shows a value.
    wait_for(lambda: find(editor, lambda o: role(o) == "text" and o.name == "企业名称" and text_of(o)), 60)

    # ------------------------------------------------------------ toolbar
    print("== toolbar")
    for name, key in (("保存", "Ctrl+S"), ("刷新", "F5"), ("取消", "F8"), ("关闭", "Ctrl+F4")):
        b = find(editor, lambda o: role(o) == "push button" and o.name == name)
        if check(b is not None, "toolbar button %s" % name):
            print("  ", say(b))
            check(key in (b.description or ""), "toolbar button %s tells its key %s" % (name, key))

    # ------------------------------------------------------------ page 0
    print("== page 0 企业基本情况")
    R, RO = True, True
    page0 = [
        # label, role, required, read-only
        ("企业名称", "text", R, False), ("法定代表人", "text", False, RO), ("总经理", "text", False, RO),
        ("法人代码", "text", False, RO), ("所在省(自治区、直辖市)", "combo box", R, False),
        ("所在城市", "combo box", R, False), ("所在地区", "combo box", R, False),
        ("企业成立时间", "text", False, False), ("营业执照注册号", "text", False, False),
        ("登记注册类型", "text", R, False), ("工商注册日期", "text", False, False),
        ("营业执照到期日", "text", False, False), ("企业体制类型", "combo box", R, False),
        ("注册资本(万元)", "text", R, False), ("注册资本单位", "combo box", False, False),
        ("财务管理制度(项)", "text", False, RO), ("主营范围", "text", False, False),
        ("兼营范围", "text", False, False), ("备注", "text", False, False),
        ("办公地址", "text", False, False), ("注册地址", "text", False, False), ("邮政编码", "text", False, False),
        ("联系电话", "text", False, False), ("传真", "text", False, False), ("电子信箱", "text", False, False),
        ("企业网址", "text", False, False), ("资质等级", "combo box", R, False),
        ("资质证书编号", "text", False, False), ("资质年检情况", "combo box", False, False),
        ("资质证书发证日期", "text", False, False), ("资质证书发证机关", "text", False, False),
    ]
    boxes = [find(editor, lambda o, n=n: role(o) == "panel" and o.name == n) for n in ("基本信息", "联系方式", "资质情况")]
    check(all(boxes), "the three group boxes of page 0 are panels named by their titles")
    seen = {}
    for box in [b for b in boxes if b]:
        for o in children(box):
            st = states(o)
            if role(o) == "label" or "focusable" not in st:
                continue
            if "showing" not in st:
                # hidden controls stay out of what a user meets
                continue
            label, r, value, desc, _ = announced(o)
            check(label not in seen, "page 0: one control announced as %s" % label)
            seen[label] = o
    seen_controls = dict(seen)
    for label, r, required, readonly in page0:
        o = seen.pop(label, None)
        if not check(o is not None, "page 0: a control announced by its label %s" % label):
            continue
        print("  ", say(o))
        _, got_role, value, desc, st = announced(o)
        desc = desc or ""
        check(got_role == r, "%s is a %s (got %s)" % (label, r, got_role))
        check(len(labels_of(o)) == 1 and labels_of(o)[0].name == label,
              "%s is labelled by its own label" % label)
        if r == "text":
            check(o.name == label, "%s is also named by its label (got %r)" % (label, o.name))
        check(("必填项" in desc) == required, "%s: required %s, description %r" % (label, required, desc))
        check(("只读" in desc) == readonly, "%s: read-only %s, description %r" % (label, readonly, desc))
        if r == "text" and readonly:
            check("read only" in st, "%s has the read-only state" % label)
        if r == "combo box":
            check(o.name != label, "%s: a combo box is announced with its value" % label)
    check(not seen, "page 0: no control without its label: %s" % sorted(seen))
    # The demo record fills these; their values reach the screen reader.
    for label in ("企业名称", "所在省(自治区、直辖市)", "企业体制类型", "法定代表人"):
        o = find(editor, lambda x, l=label: role(x) in ("text", "combo box")
                 and [t.name for t in labels_of(x)] == [l])
        if o is not None:
            check(bool(announced(o)[2]), "%s announces its value" % label)

    # A date edit's calendar button and the tree edit's button are named.
    for field, button in (("企业成立时间", "日历"), ("登记注册类型", "展开列表")):
        edit = seen_controls.get(field)
        b = edit and find(edit, lambda o, n=button: role(o) == "push button" and o.name == n)
        check(bool(b), "%s has a button named %s" % (field, button))
    # The hidden statistics page and the hidden fields are not showing.
    hidden = find(editor, lambda o: role(o) == "text" and o.name == "企业管理制度(项)")
    check(hidden is None or "showing" not in states(hidden), "the hidden count field is not showing")

    # ------------------------------------------------------------ fund page
    print("== page 1 专业维修资金代管情况")
    tab = find(editor, lambda o: role(o) == "page tab" and o.name == "专业维修资金代管情况")
    if check(tab is not None, "the fund page's tab"):
        do_action(tab)
    grid = wait_for(lambda: find(editor, lambda o: role(o) == "table" and "showing" in states(o)), 20)
    if check(grid is not None, "the fund grid is showing"):
        print("  ", say(grid))
        check(grid.name == "专业维修资金代管情况", "the fund grid is named by its page (got %r)" % grid.name)
        check("focusable" in states(grid), "the fund grid takes the focus")
        headers = [c.name for c in children(grid) if role(c) == "table column header"]
        check(headers[:3] == ["年份", "代管资金总额（万元）", "代管资金支出（万元）"],
              "the grid's column headers (got %s)" % headers)
    buttons = {}
    fund_page = grid.parent if grid is not None else editor
    for name in ("添加", "修改", "删除", "刷新"):
        b = find(fund_page, lambda o, n=name: role(o) == "push button" and o.name == n and "showing" in states(o))
        if check(b is not None, "the fund page's button %s" % name):
            print("  ", say(b))
            check("focusable" in states(b), "%s takes the focus" % name)
            buttons[name] = b

    # ------------------------------------------------------------ fund dialog
    print("== fund dialog")
    if "添加" in buttons:
        do_action(buttons["添加"])

    def dialog():
        for o in children(app):
            if role(o) == "dialog" and o.name == "专业维修资金代管情况":
                return o
        return None

    dlg = wait_for(dialog, 20)
    if check(dlg is not None, "the fund dialog is announced as a dialog '专业维修资金代管情况'"):
        fields = [("年份", "spin button"), ("代管资金总额（万元）", "text"),
                  ("代管资金支出（万元）", "text"), ("代管资金余额（万元）", "text")]
        for label, r in fields:
            o = find(dlg, lambda x, l=label: role(x) in ("text", "spin button")
                     and "showing" in states(x) and [t.name for t in labels_of(x)] == [l])
            if not check(o is not None, "dialog: %s is labelled by its label" % label):
                continue
            print("  ", say(o))
            check(role(o) == r, "dialog: %s is a %s (got %s)" % (label, r, role(o)))
            check(o.name == label, "dialog: %s is named by its label (got %r)" % (label, o.name))
        year = find(dlg, lambda x: role(x) == "spin button")
        if year is not None:
            check(announced(year)[2] == time.strftime("%Y"), "dialog: the year announces the current year")
        hidden_area = find(dlg, lambda x: x.name and x.name.startswith("已建立专项维修资金制度"))
        check(hidden_area is None or "showing" not in states(hidden_area), "dialog: the hidden group is not showing")
        ok = find(dlg, lambda x: role(x) == "push button" and x.name == "添加")
        cancel = find(dlg, lambda x: role(x) == "push button" and x.name in ("取消", "关闭"))
        check(ok is not None and cancel is not None, "dialog: buttons 添加 and 取消")

        # Confirm the launch year until the duplicate message comes up.
        def alert():
            for o in children(app):
                if role(o) == "alert":
                    return o
            return None

        box = None
        for _ in range(2):
            if ok is None:
                break
            do_action(ok)
            box = wait_for(alert, 8)
            if box is not None:
                break
        if check(box is not None, "the duplicate-year message box appears as an alert"):
            texts = [box.name or "", box.description or ""] + [x.name or "" for x in walk(box) if role(x) == "label"]
            print("  ", "，".join(t for t in [box.name, role(box), box.description] if t))
            check(box.name == "信息", "the message box is named by its caption (got %r)" % box.name)
            check(box.description == "此年份的物业维修基金情况已经存在！",
                  "the message box is announced with its text (got %s)" % texts)
            okb = find(box, lambda x: role(x) == "push button" and x.name == "确定")
            if check(okb is not None, "the message box's button 确定"):
                do_action(okb)
            wait_for(lambda: alert() is None, 10)
        close = wait_for(lambda: find(dlg, lambda x: role(x) == "push button" and x.name == "关闭"), 10)
        if check(close is not None, "after a year was added, 取消 reads 关闭"):
            do_action(close)
        check(wait_for(lambda: dialog() is None, 10), "the dialog closes")
finally:
    host.terminate()
    try:
        host.wait(20)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()
    log.close()

if failures:
    print("%d check(s) failed" % len(failures))
    with open(os.path.join(WORK, "host.log")) as f:
        sys.stdout.write(f.read()[-4000:])
    sys.exit(1)
print("all checks passed")
