#!/usr/bin/python3
"""Starts the built Corvanta program twice over the same vault folder and checks that one runs.

    program_runs_once.py CORVANTA

On a private X display with a tray (scripts/tray_host.py on the run's own session bus):
  - the first start shows the login screen; its window closed to the tray, a second start
    ends with status 0 within 5 s and the first shows its window again, whatever happened
    to a ".instance.lock" an earlier version left in the vault folder: kept (and left
    alone), removed, or replaced by rename, as tidy-up, restore and sync tools do;
  - the vault folder itself renamed away (with or without a new one made in its place, or a
    plain file put there), removed, or restored from a copy while the first runs: a second
    start, which makes a missing folder and gets the new folder's lock (or cannot open what is
    there), still ends with status 0 within 10 s, and the first shows its window again; as a
    normal user, the same with the folder made unreadable (chmod 000);
  - what is at the vault folder's path cannot be opened or locked when the first starts (a
    plain file; a file in its parent's place, the folder made after the first started; as a
    normal user, a folder made unreadable): the first runs, and a second and a third start
    each end with status 0 within 10 s and the first shows its window again;
  - the vault folder replaced after the first took its lock but before its window was up (the
    first stopped there), a second start meanwhile: it waits for the first, which answers once
    it is built;
  - the first stopped past the second start's bound while the folder is replaced: the second
    runs beside it; once the first quits, a third start over the folder replaced again is
    answered by the second, and the second shows its window again;
  - the first killed with SIGKILL, a start made while another process holds ".vault.lock"
    (the folder's commit lock) keeps running: nothing the killed one left keeps it out;
  - a first start logs out while another process holds ".vault.lock", then quits: it waits
    for its removals with its window gone. Two starts meanwhile show nothing and keep
    waiting; once the lock is let go and the first has ended one of them runs its own
    session and the other ends with status 0, its request answered by the new one.
Without a session bus, without XDG_RUNTIME_DIR and with "-platform offscreen":
  - a second start over the same folder ends with status 0 within 5 s, the first keeps running
    and has made no ".instance.lock";
  - starts over other vault folders (another XDG_DATA_HOME; another HOME without it) run
    side by side;
  - a start whose folder's application lock (a flock on the vault folder itself) is held
    by a process that never answers says why on standard error and ends with status 1.
As root, with every abstract name a start could use (named from the vault folder, and from
a ".instance.lock" left in it) bound beforehand by a process of the user "nobody":
  - with XDG_RUNTIME_DIR, a second start ends with status 0 within 5 s (it asks over the
    runtime folder, which no other user can reach);
  - without it, a start ends with status 1 and says the running one could not be asked,
    never telling the person to quit or end it.
As root, the cases that need a normal user run as the user "nobody", with a session bus,
display and tray of their own. Each run gets its own HOME, runtime folder and data folders.
Exits 77 (skipped) only when a tool it needs is missing.
"""

import fcntl
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corvanta_ui  # noqa: E402
from program_under_xvfb import private_environment, write_fixture_vault  # noqa: E402

SKIP = 77
# How long a second start may take to hand over to the running one; and where the vault folder
# itself was replaced, which adds one brief request once the start has the new folder's lock.
HANDOVER = 5
REPLACED_HANDOVER = 10
# How long a start is watched to be sure it keeps running (its start-up would have failed by then).
SETTLE = 6
# The file an earlier version locked in the vault folder, and the folder's commit lock.
OLD_INSTANCE_LOCK = ".instance.lock"
COMMIT_LOCK = ".vault.lock"
# How long the first is kept at its end wait while later starts wait for it: longer than the
# first few seconds of their wait, so that they must go on asking to hear a new holder.
END_WAIT = 8
# What a start says when it gives up, where the running one may be healthy.
ADVICE_TO_END = ("quit it", "end its process")
# The user a normal user's cases run as, when this runs as root.
NOBODY = 65534


def fail(message):
    raise corvanta_ui.UiError(message)


def folder_environment(env, scratch, name):
    """The environment with a vault folder of its own under `scratch`."""
    env = dict(env)
    env["XDG_DATA_HOME"] = os.path.join(scratch, name)
    os.makedirs(env["XDG_DATA_HOME"], mode=0o700)
    return env


def vault_folder(env):
    return os.path.join(env["XDG_DATA_HOME"], "corvanta")


def home_vault_folder(env):
    """The vault folder of an environment without XDG_DATA_HOME: under HOME."""
    return os.path.join(env["HOME"], ".local", "share", "corvanta")


class HeldLock:
    """A lock file in the vault folder held by this process, as another program would hold it."""

    def __init__(self, folder, name):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.file = open(os.path.join(folder, name), "a+b")
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def release(self):
        if not self.file.closed:
            self.file.close()


class HeldFolder:
    """The vault folder itself flock-ed by this process, as a running application holds it."""

    def __init__(self, folder):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def release(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def leave_old_instance_lock(folder):
    """A ".instance.lock" as an earlier version left it; returns its (device, inode)."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, OLD_INSTANCE_LOCK)
    with open(path, "ab"):
        pass
    os.chmod(path, 0o600)
    status = os.stat(path)
    return status.st_dev, status.st_ino


def path_socket(env, folder):
    """The socket in the runtime folder at which the application over `folder` answers starts over
    the same path: named from the SHA-256 of the path made absolute and lexically normal."""
    digest = hashlib.sha256(os.path.normpath(os.path.abspath(folder)).encode()).hexdigest()
    return os.path.join(env["XDG_RUNTIME_DIR"], "corvanta-path-" + digest[:32])


def holds_flock(pid, inode):
    """Whether process `pid` holds a flock on the file with this inode (read from /proc/locks,
    which takes no lock itself)."""
    with open("/proc/locks", encoding="ascii") as locks:
        for line in locks:
            fields = line.split()
            if "->" in fields or len(fields) < 6 or fields[1] != "FLOCK":
                continue
            if fields[4] == str(pid) and fields[5].rsplit(":", 1)[-1] == str(inode):
                return True
    return False


def sockets_at(path):
    """How many sockets carry the name `path`: one listening, plus one for every connection made
    to it, taken or still waiting to be taken."""
    with open("/proc/net/unix", encoding="utf-8", errors="replace") as table:
        return sum(1 for line in table if line.split()[-1] == path)


def abstract_names(folder):
    """Every abstract name a start over `folder` could ask at: the one named from the folder,
    and the one an earlier version named from its ".instance.lock"."""
    names = []
    for path in (folder, os.path.join(folder, OLD_INSTANCE_LOCK)):
        if os.path.exists(path):
            status = os.stat(path)
            names.append(f"corvanta-instance-{status.st_dev:x}-{status.st_ino:x}")
    return names


# Binds and listens on each abstract name given, then waits for its standard input to close.
SQUATTER = """
import socket, sys
held = []
for name in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX)
    s.bind("\\0" + name)
    s.listen(8)
    held.append(s)
print("bound", flush=True)
sys.stdin.read()
"""


class Squatter:
    """A process of the user "nobody" bound to the given abstract names (needs root)."""

    def __init__(self, names):
        self.process = subprocess.Popen(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c", SQUATTER, *names],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "bound":
            self.close()
            fail(f"another user's process could not bind {names}: {self.process.stderr.read()!r}")

    def close(self):
        if self.process.poll() is None:
            corvanta_ui.end_by_input(self.process, 10)


def ends_within(process, seconds, what):
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        fail(f"{what} still runs after {seconds} s")
    return process.returncode


def still_running(window, what):
    if window.process.poll() is not None:
        fail(f"{what} ended with status {window.process.returncode}")


def hand_over(first, binary, env, log, where, within):
    """The first's window closed to the tray, a second start (`where` says which) ends with status
    0 within `within` s, and the first keeps running and shows its window again."""
    first.close_window()
    deadline = time.monotonic() + 20
    while first.screen() is not None and time.monotonic() < deadline:
        time.sleep(0.2)
    if first.screen() is not None:
        fail(f"the window did not close; it shows: {first.describe()}")
    still_running(first, "the first start, its window closed to the tray,")
    second = subprocess.Popen([binary], env=dict(env, QT_QPA_PLATFORM="xcb"), stdout=log, stderr=log,
                              stdin=subprocess.DEVNULL)
    try:
        status = ends_within(second, within, where)
    finally:
        if second.poll() is None:
            second.kill()
            second.wait()
    if status != 0:
        fail(f"{where} ended with status {status}")
    still_running(first, f"the first start, after {where} asked it to show its window,")
    first.wait_for_screen("login", timeout=20)


def second_start_shows_first(binary, env, log, tray):
    """The window closed to the tray, a second start ends with 0 and the first shows again,
    with an earlier version's ".instance.lock" kept, removed, and replaced by rename."""
    folder = vault_folder(env)
    old_lock = os.path.join(folder, OLD_INSTANCE_LOCK)
    left = leave_old_instance_lock(folder)

    def keep():
        # Left as it is; the first start must not have replaced it.
        status = os.stat(old_lock)
        if (status.st_dev, status.st_ino) != left:
            fail("the first start replaced the earlier version's .instance.lock")

    def remove():
        os.remove(old_lock)

    def replace_by_rename():
        fresh = old_lock + ".restored"
        with open(fresh, "wb"):
            pass
        os.rename(fresh, old_lock)

    first = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
    try:
        first.wait_for_screen("login")
        if not tray.wait_for_item(timeout=20):
            fail("the tray icon never registered: closing the window would end the program")
        for what, change in (("kept", keep), ("removed", remove), ("replaced by rename", replace_by_rename)):
            change()
            hand_over(first, binary, env, log, f"a second start over the same vault folder (.instance.lock {what})",
                      HANDOVER)
    finally:
        first.close()


def rename_away(folder):
    os.rename(folder, folder + ".away")


def rename_away_and_remake(folder):
    rename_away(folder)
    os.mkdir(folder, 0o700)


def rename_away_and_put_file(folder):
    rename_away(folder)
    with open(folder, "wb") as file:
        file.write(b"not a folder")


def make_unreadable(folder):
    os.chmod(folder, 0)


def restore_from_copy(folder):
    shutil.copytree(folder, folder + ".copy", symlinks=True)
    shutil.rmtree(folder)
    os.rename(folder + ".copy", folder)


# What a person or a restore tool may do to the vault folder itself while Corvanta runs: the
# running one's lock stays with the folder it opened, and the path then leads elsewhere, or to
# something a start cannot open. The last needs a normal user: chmod 000 does not stop root.
FOLDER_REPLACEMENTS = (
    ("renamed away", rename_away, False),
    ("renamed away, a new one made in its place", rename_away_and_remake, False),
    ("renamed away, a plain file put in its place", rename_away_and_put_file, False),
    ("removed", shutil.rmtree, False),
    ("restored from a copy", restore_from_copy, False),
    ("made unreadable (chmod 000)", make_unreadable, True),
)


def replaced_folder_start_shows_first(binary, env, scratch, log, tray, normal_user_only=False):
    """The vault folder itself replaced while the first runs: a second start still ends with 0 and
    the first shows its window again. Every replacement this user can test is tried (only those
    that need a normal user with `normal_user_only`); the failures are told together."""
    failures = []
    as_root = os.geteuid() == 0
    for index, (what, replace, needs_normal_user) in enumerate(FOLDER_REPLACEMENTS):
        if (needs_normal_user and as_root) or (normal_user_only and not needs_normal_user):
            continue
        own = folder_environment(env, scratch, f"replaced-{index}")
        first = corvanta_ui.CorvantaWindow(binary, env=own, log=log)
        try:
            first.wait_for_screen("login")
            if not tray.wait_for_item(timeout=20):
                fail("the tray icon never registered: closing the window would end the program")
            replace(vault_folder(own))
            hand_over(first, binary, own, log, f"a second start over the vault folder {what}", REPLACED_HANDOVER)
        except corvanta_ui.UiError as error:
            failures.append(f"the vault folder {what}: {error}")
        finally:
            first.close()
            if os.path.isdir(vault_folder(own)):
                os.chmod(vault_folder(own), 0o700)
    if failures:
        fail("\n".join(failures))


def put_file_at(folder):
    with open(folder, "wb") as file:
        file.write(b"not a folder")


def put_file_above(folder):
    """A plain file in place of the folder's (empty) parent: the vault folder cannot be made."""
    os.rmdir(os.path.dirname(folder))
    put_file_at(os.path.dirname(folder))


def make_in_place_of_file_above(folder):
    os.remove(os.path.dirname(folder))
    os.makedirs(folder, mode=0o700)


def make_unreadable_folder(folder):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    make_unreadable(folder)


# What a first start may find at the vault folder's path, where it can neither open nor lock a
# folder, and what changes there after it started. The last needs a normal user.
UNUSABLE_PATHS = (
    ("a plain file at the vault folder's path", put_file_at, None, False),
    ("a vault folder made only after the first start", put_file_above, make_in_place_of_file_above, False),
    ("a vault folder it may not read (chmod 000)", make_unreadable_folder, None, True),
)


def unusable_path_start_shows_first(binary, env, scratch, log, tray, normal_user_only=False):
    """What is at the vault folder's path cannot be opened or locked when the first starts: it
    runs all the same, and a second and a third start over the same path each end with 0 and
    the first shows its window again. The failures are told together."""
    failures = []
    as_root = os.geteuid() == 0
    for index, (what, before, after_first, needs_normal_user) in enumerate(UNUSABLE_PATHS):
        if (needs_normal_user and as_root) or (normal_user_only and not needs_normal_user):
            continue
        own = folder_environment(env, scratch, f"unusable-{index}")
        folder = vault_folder(own)
        before(folder)
        first = corvanta_ui.CorvantaWindow(binary, env=own, log=log)
        try:
            first.wait_for_screen("login")
            if not tray.wait_for_item(timeout=20):
                fail("the tray icon never registered: closing the window would end the program")
            if after_first is not None:
                after_first(folder)
            for start in ("second", "third"):
                hand_over(first, binary, own, log, f"a {start} start over {what}", REPLACED_HANDOVER)
        except corvanta_ui.UiError as error:
            failures.append(f"{what}: {error}")
        finally:
            first.close()
            if os.path.isdir(folder):
                os.chmod(folder, 0o700)
    if failures:
        fail("\n".join(failures))


def quit_by_keyboard(window, what):
    """Ctrl+Q in the program's window, given the focus first: it quits as a person quits it."""
    windows = window.visible_windows()
    if not windows:
        fail(f"{what} shows no window to quit from")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(windows[0])], check=True, timeout=10)
    window.key("ctrl+q")
    ends_within(window.process, 30, f"{what}, told to quit,")


def stopped_holder_then_third_start(binary, env, log, tray):
    """The first stopped past a second start's bound, the vault folder replaced: the second runs
    beside it and answers at the path from then on. The first quits, leaving the second's
    socket alone; the folder replaced again, a third start ends with 0 and the second shows its
    window again."""
    folder = vault_folder(env)
    first = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
    second = None
    try:
        first.wait_for_screen("login")
        if not tray.wait_for_item(timeout=20):
            fail("the tray icon never registered")
        os.rename(folder, folder + ".first")
        os.mkdir(folder, 0o700)
        os.kill(first.process.pid, signal.SIGSTOP)
        try:
            second = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
            # Nobody answered within the bound: it runs, as it must.
            second.wait_for_screen("login")
            if not tray.wait_for_item(timeout=20):
                fail("the second start's tray icon never registered")
        finally:
            os.kill(first.process.pid, signal.SIGCONT)
        still_running(first, "the first start, stopped and let go on,")
        quit_by_keyboard(first, "the first start")
        os.rename(folder, folder + ".second")
        os.mkdir(folder, 0o700)
        hand_over(second, binary, env, log, "a third start over the vault folder replaced again", REPLACED_HANDOVER)
    finally:
        first.close()
        if second is not None:
            second.close()


def replaced_while_the_first_starts(binary, env, log):
    """The vault folder replaced after the first took its lock and before its window is up (the
    first stopped right there), and a second start meanwhile: the second waits at the path's
    address for the first, which answers once it is let go on and built; the second ends with 0
    and the first keeps running and shows its window."""
    folder = vault_folder(env)
    os.makedirs(folder, mode=0o700)
    inode = os.stat(folder).st_ino
    socket = path_socket(env, folder)
    first = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
    second = None
    stopped = False
    try:
        deadline = time.monotonic() + 60
        while not holds_flock(first.process.pid, inode):
            still_running(first, "the first start, before it took its lock,")
            if time.monotonic() > deadline:
                fail("the first start never took its vault folder's lock")
            time.sleep(0.001)
        # Stopped within its start-up, well before its window can be up, as soon as it listens at
        # the path (or at the latest 50 ms after its lock, should it not yet).
        deadline = time.monotonic() + 0.05
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.001)
        os.kill(first.process.pid, signal.SIGSTOP)
        stopped = True
        if first.visible_windows():
            fail("the first start showed its window before it was stopped: the case could not be set up")
        os.rename(folder, folder + ".away")
        os.mkdir(folder, 0o700)
        second = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
        # The first goes on once the second asks it, or once the second shows a window of its own.
        deadline = time.monotonic() + 30
        while (sockets_at(socket) < 2 and second.process.poll() is None and not second.visible_windows()
               and time.monotonic() < deadline):
            time.sleep(0.005)
        os.kill(first.process.pid, signal.SIGCONT)
        stopped = False
        status = ends_within(second.process, REPLACED_HANDOVER, "a second start while the first was starting")
        if status != 0:
            fail(f"a second start while the first was starting ended with status {status}")
        still_running(first, "the first start, after a second start asked it while it started,")
        first.wait_for_screen("login", timeout=30)
    finally:
        if stopped:
            os.kill(first.process.pid, signal.SIGCONT)
        first.close()
        if second is not None:
            second.close()


def start_after_kill(binary, env, log):
    """A start after the running one was killed, while another program holds the commit lock."""
    first = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
    try:
        first.wait_for_screen("login")
    finally:
        first.process.kill()
        first.process.wait()
    held = HeldLock(vault_folder(env), COMMIT_LOCK)
    try:
        again = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
        try:
            again.wait_for_screen("login")
            time.sleep(2)
            still_running(again, "a start after the first was killed")
        finally:
            again.close()
    finally:
        held.release()


def start_during_end_wait(binary, env, log):
    """A start while the first waits at its end for a log-out's removals."""
    write_fixture_vault(env["XDG_DATA_HOME"])
    folder = vault_folder(env)
    held = HeldLock(folder, COMMIT_LOCK)
    waiting = []
    first = corvanta_ui.CorvantaWindow(binary, env=env, log=log)
    try:
        first.wait_for_screen("lock")
        button = first.find("push button", "Log Out")
        if button is None:
            fail(f"no Log Out button; the window shows: {first.describe()}")
        first.click(button)
        first.wait_for_screen("login")
        first.key("ctrl+q")
        # Asked of the X server: the accessibility tree waits for a program whose event loop ended.
        deadline = time.monotonic() + 10
        while first.visible_windows() and time.monotonic() < deadline:
            time.sleep(0.2)
        if first.visible_windows():
            fail("Quit left the window open")
        still_running(first, "the first start, its removals held behind the commit lock,")
        waiting = [corvanta_ui.CorvantaWindow(binary, env=env, log=log) for _ in range(2)]
        deadline = time.monotonic() + END_WAIT
        while time.monotonic() < deadline:
            for start in waiting:
                still_running(start, "a start while the first waits at its end")
                if start.visible_windows():
                    fail("a start while the first waits at its end shows a window")
            time.sleep(0.2)
        still_running(first, "the first start, its removals held behind the commit lock,")
        held.release()
        ends_within(first.process, 30, "the first start, its removals let go,")
        # One of the two takes the folder and runs; the other is answered by it and ends.
        deadline = time.monotonic() + 40
        while all(start.process.poll() is None for start in waiting) and time.monotonic() < deadline:
            time.sleep(0.2)
        ended = [start for start in waiting if start.process.poll() is not None]
        if len(ended) != 1:
            fail(f"{len(ended)} of the two starts made while the first ended had ended 40 s later")
        if ended[0].process.returncode != 0:
            fail(f"the start that did not run ended with status {ended[0].process.returncode}")
        running = [start for start in waiting if start is not ended[0]][0]
        running.wait_for_screen("login", timeout=40)
        left = [name for name in ("vault.json", ".logout") if os.path.lexists(os.path.join(folder, name))]
        if left:
            fail("left behind after the log-out: " + ", ".join(left))
    finally:
        held.release()
        first.close()
        for start in waiting:
            start.close()


def inner(binary, normal_user_only=False):
    """Inside the run's own D-Bus session, with an X display of its own and a tray; with
    `normal_user_only`, only the cases that need a normal user."""
    launcher = corvanta_ui.start_accessibility_bus()
    scratch = os.environ["HOME"]
    log_path = os.path.join(scratch, "corvanta.log")
    tray = None
    try:
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            tray = corvanta_ui.TrayHost()
            env = dict(os.environ)
            if normal_user_only:
                replaced_folder_start_shows_first(binary, env, scratch, log, tray, normal_user_only=True)
                unusable_path_start_shows_first(binary, env, scratch, log, tray, normal_user_only=True)
                return 0
            second_start_shows_first(binary, folder_environment(env, scratch, "shown"), log, tray)
            replaced_folder_start_shows_first(binary, env, scratch, log, tray)
            unusable_path_start_shows_first(binary, env, scratch, log, tray)
            stopped_holder_then_third_start(binary, folder_environment(env, scratch, "stopped"), log, tray)
            replaced_while_the_first_starts(binary, folder_environment(env, scratch, "starting"), log)
            start_after_kill(binary, folder_environment(env, scratch, "killed"), log)
            start_during_end_wait(binary, folder_environment(env, scratch, "ending"), log)
    except corvanta_ui.UiError as error:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            print(f"{error}\nthe programs said:\n{log.read()}", file=sys.stderr)
        return 1
    finally:
        if tray is not None:
            tray.close()
        launcher.terminate()
    return 0


def offscreen_environment(scratch, name):
    """A HOME of its own, no session bus, no XDG_RUNTIME_DIR, no display."""
    home = os.path.join(scratch, name)
    os.makedirs(os.path.join(home, ".config", "chromium"), mode=0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                        "XDG_CONFIG_HOME", "XDG_CACHE_HOME")}
    env["HOME"] = home
    # A session bus that is not there fails at once rather than being started.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(home, "no-session-bus")
    return env


class Offscreen:
    """The program started with "-platform offscreen"; its output goes to a file of its own."""

    def __init__(self, binary, env, name):
        self.env = env
        self.output = open(os.path.join(env["HOME"], name + ".log"), "w+", encoding="utf-8")
        self.process = subprocess.Popen([binary, "-platform", "offscreen"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.output, stderr=self.output, text=True)

    def said(self):
        self.output.seek(0)
        return self.output.read()

    def wait_until_set_up(self):
        """Start-up ends with the browser manifest written for the HOME's Chromium folder."""
        manifest = os.path.join(self.env["HOME"], ".config", "chromium", "NativeMessagingHosts",
                                "com.corvanta.host.json")
        deadline = time.monotonic() + 60
        while not os.path.exists(manifest):
            if self.process.poll() is not None:
                fail(f"a start ended with status {self.process.returncode} during its start-up: {self.said()!r}")
            if time.monotonic() > deadline:
                fail("a start never got through its start-up")
            time.sleep(0.1)

    def keeps_running(self, what):
        if self.process.poll() is not None:
            fail(f"{what} ended with status {self.process.returncode}: {self.said()!r}")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


def offscreen_cases(binary, scratch):
    env = offscreen_environment(scratch, "offscreen")
    started = []
    try:
        first = Offscreen(binary, env, "first")
        started.append(first)
        first.wait_until_set_up()
        second = Offscreen(binary, env, "second")
        started.append(second)
        status = ends_within(second.process, HANDOVER, "a second offscreen start over the same vault folder")
        if status != 0:
            fail(f"a second offscreen start ended with status {status}: {second.said()!r}")
        if os.path.lexists(os.path.join(home_vault_folder(env), OLD_INSTANCE_LOCK)):
            fail("the running start made a .instance.lock in the vault folder")
        others = [Offscreen(binary, dict(env, XDG_DATA_HOME=os.path.join(scratch, "other-data")), "other-data")]
        other_home = offscreen_environment(scratch, "other-home")
        others.append(Offscreen(binary, other_home, "other-home"))
        started += others
        time.sleep(SETTLE)
        first.keeps_running("the first offscreen start")
        for other in others:
            other.keeps_running(f"a start over another vault folder ({other.env['HOME']})")
    finally:
        for process in started:
            process.close()

    # Held by a process that never answers: the start waits, then says why and ends with 1.
    env = offscreen_environment(scratch, "held")
    held = HeldFolder(home_vault_folder(env))
    blocked = [Offscreen(binary, env, "held")]
    squatter = None
    squatted = None
    try:
        if os.geteuid() == 0:
            squatter, squatted = squatted_names_case(binary, scratch, blocked)
        for start in blocked:
            status = ends_within(start.process, 60, f"a start whose application lock stays held ({start.env['HOME']})")
            said = start.said()
            if status != 1 or "already running" not in said:
                fail(f"a start whose application lock stays held ended with {status}, saying {said!r}")
            if start is not blocked[0] and any(advice in said for advice in ADVICE_TO_END):
                fail(f"a start that could not reach a healthy application told the person to end it: {said!r}")
    finally:
        for start in blocked:
            start.close()
        if squatted is not None:
            squatted.close()
        if squatter is not None:
            squatter.close()
        held.release()


def squatted_names_case(binary, scratch, blocked):
    """Every abstract name bound by another user before the first start: a start with a runtime
    folder is answered; one without it is added to `blocked`. Returns (squatter, the first)."""
    env = offscreen_environment(scratch, "squatted")
    runtime = os.path.join(scratch, "squatted-runtime")
    os.makedirs(runtime, mode=0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    folder = home_vault_folder(env)
    os.makedirs(folder, mode=0o700)
    leave_old_instance_lock(folder)
    squatter = Squatter(abstract_names(folder))
    first = Offscreen(binary, env, "squatted-first")
    try:
        first.wait_until_set_up()
        second = Offscreen(binary, env, "squatted-second")
        try:
            status = ends_within(second.process, HANDOVER, "a second start, the abstract names bound by another user")
            if status != 0:
                fail(f"a second start, the abstract names bound by another user, ended with status {status}: "
                     f"{second.said()!r}")
        finally:
            second.close()
        first.keeps_running("the first start, the abstract names bound by another user,")
        without_runtime = {k: v for k, v in env.items() if k != "XDG_RUNTIME_DIR"}
        blocked.append(Offscreen(binary, without_runtime, "squatted-no-runtime"))
    except BaseException:
        first.close()
        squatter.close()
        raise
    return squatter, first


def as_normal_user(binary):
    """As root: the cases that need a normal user, run by the user "nobody" in a scratch folder
    of its own, with its own session bus (and, inside, its own display and tray)."""
    scratch = tempfile.mkdtemp(prefix="corvanta-once-user-")
    try:
        env = private_environment(os.path.join(scratch, "x"))
        for root, folders, files in os.walk(scratch):
            for name in [root] + [os.path.join(root, entry) for entry in folders + files]:
                os.chown(name, NOBODY, NOBODY)
        command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "dbus-run-session", "--",
                   sys.executable, os.path.abspath(__file__), binary, "--inner-normal-user"]
        return subprocess.run(command, env=env, cwd=scratch, timeout=200, check=False).returncode
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    binary = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "--inner":
        return inner(binary)
    if len(sys.argv) > 2 and sys.argv[2] == "--inner-normal-user":
        return inner(binary, normal_user_only=True)
    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session",) if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="corvanta-once-") as scratch:
        try:
            offscreen_cases(binary, scratch)
        except corvanta_ui.UiError as error:
            print(error, file=sys.stderr)
            return 1
        env = private_environment(os.path.join(scratch, "x"))
        command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), binary, "--inner"]
        status = subprocess.run(command, env=env, timeout=250, check=False).returncode
        if status == 0 and os.geteuid() == 0:
            status = as_normal_user(binary)
        if status == 0:
            print("one application ran per vault folder; a second start showed it, or waited for it to end")
        return status


if __name__ == "__main__":
    sys.exit(main())
