#!/usr/bin/env python3
"""Side-by-side desktop benchmark: lirano-vpn against a bare Qt Quick window.

Under one X server (Xvfb) with a tray host (trayer) and one session bus (dbus-daemon, as every
desktop session has; --no-session-bus leaves it out), for each renderer and several alternating
runs of each program it measures
  - first_frame_ms  process start to the first swapped frame (the program also reports the
                    first frame with the main tabs: tabs_frame_ms)
  - peak_rss_mb     peak resident memory (VmHWM) 10 s after the first frame, main tabs shown
  - rss_10s_mb      resident memory 10 s after the first frame
  - shown_cpu_pct   the program only: CPU time over 30 s in percent of one core, connected
                    through the stand-in engine, the window shown on the VPN tab with its
                    statistics updating
  - hidden_cpu_pct  the same with the window hidden to the tray
                    (and peak_rss_end_mb, the peak over the whole run)
The program runs against two local reference backends, signed in and bound (a data folder
prepared once and copied for every run, so the chosen endpoint is cached). Medians are printed
with each ratio (ours / bare), written to <build>/bench-desktop.txt and .json, and the last
line is `ratios: peak_rss=<x> first_frame=<y> tabs_frame=<t> hidden_cpu_pct=<z>
shown_cpu_pct=<s>` (the larger ratio, or CPU figure, of the renderers measured; tabs_frame is the
first frame with the main tabs over the bare window's first frame). Run through scripts/bench.
"""
import argparse
import ctypes
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

CLK_TCK = os.sysconf('SC_CLK_TCK')


def log(*args):
    print('bench:', *args, flush=True)


def free_port(start):
    port = start
    while True:
        with socket.socket() as s:
            try:
                s.bind(('127.0.0.1', port))
                return port
            except OSError:
                port += 1


def free_display(start=90):
    n = start
    while os.path.exists(f'/tmp/.X11-unix/X{n}') or os.path.exists(f'/tmp/.X{n}-lock'):
        n += 1
    return n


def wait_port(port, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(('127.0.0.1', port)) == 0:
                return True
        time.sleep(0.05)
    return False


def proc_status(pid):
    """VmRSS and VmHWM in MiB."""
    values = {}
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            key, _, rest = line.partition(':')
            if key in ('VmRSS', 'VmHWM'):
                values[key] = int(rest.split()[0]) / 1024.0
    return values


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line (3rd and 4th-after-state offsets).
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),
                ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [('xclient', XClientMessageEvent), ('pad', ctypes.c_long * 24)]


class X11:
    """Just enough of libX11 to ask a window to close the way a window manager would."""

    def __init__(self, display):
        self.lib = ctypes.CDLL('libX11.so.6')
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = display

    def close_window(self, window):
        dpy = self.lib.XOpenDisplay(self.display.encode())
        if not dpy:
            raise RuntimeError(f'cannot open display {self.display}')
        try:
            protocols = self.lib.XInternAtom(dpy, b'WM_PROTOCOLS', 0)
            delete = self.lib.XInternAtom(dpy, b'WM_DELETE_WINDOW', 0)
            ev = XEvent()
            ev.xclient.type = 33  # ClientMessage
            ev.xclient.window = window
            ev.xclient.message_type = protocols
            ev.xclient.format = 32
            ev.xclient.data[0] = delete
            ev.xclient.data[1] = 0  # CurrentTime
            self.lib.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
            self.lib.XFlush(dpy)
        finally:
            self.lib.XCloseDisplay(dpy)


class Run:
    """One started program: its stderr is read for the frame reports, the rest kept in a log."""

    def __init__(self, argv, env, log_path):
        self.frames = {}
        self.api = None
        self.cond = threading.Condition()
        self.log = open(log_path, 'w')
        self.t0 = time.monotonic_ns()
        self.proc = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.PIPE,
                                     text=True, errors='replace')
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            if line.startswith('LIRANO_FRAME '):
                _, what, value = line.split()
                with self.cond:
                    if what == 'api':
                        self.api = value
                    else:
                        self.frames.setdefault(what, int(value))
                    self.cond.notify_all()
            else:
                self.log.write(line)

    def wait_frame(self, what, limit):
        with self.cond:
            self.cond.wait_for(lambda: what in self.frames or self.proc.poll() is not None,
                               timeout=limit)
            if what not in self.frames:
                raise RuntimeError(f'no "{what}" frame within {limit} s '
                                   f'(exit code {self.proc.poll()}; see {self.log.name})')
            return (self.frames[what] - self.t0) / 1e6

    def sleep_until(self, frame, seconds):
        due = self.frames[frame] + int(seconds * 1e9)
        delay = (due - time.monotonic_ns()) / 1e9
        if delay > 0:
            time.sleep(delay)

    def stop(self, limit=15.0):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(limit)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        self.log.close()


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = os.path.join(self.build, 'bench-desktop')
        self.children = []
        self.exe = {
            'vpn': os.path.join(self.build, 'src/app/lirano-vpn'),
            'cli': os.path.join(self.build, 'src/cli/lirano-cli'),
            'devserver': os.path.join(self.build, 'tools/devserver/lirano-devserver'),
            'engine': os.path.join(self.build, 'tools/fake-sing-box/fake-sing-box'),
            'tunnel': os.path.join(self.build, 'src/tunnel/lirano-tunnel'),
            'bare': os.path.join(self.build, 'tests/bench/desktop/lirano-bench-bare'),
            'prepare': os.path.join(self.build, 'tests/bench/desktop/lirano-bench-prepare'),
        }
        for name, path in self.exe.items():
            if not os.access(path, os.X_OK):
                sys.exit(f'bench: {path} is missing: build it first (scripts/bench does)')

    def start_child(self, argv, env=None, out=None):
        proc = subprocess.Popen(argv, env=env, stdout=out or subprocess.DEVNULL,
                                stderr=subprocess.STDOUT)
        self.children.append(proc)
        return proc

    def stop_children(self):
        for proc in reversed(self.children):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()

    def setup(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        runtime = os.path.join(self.work, 'xdg')
        os.makedirs(runtime, mode=0o700)
        bin_dir = os.path.join(self.work, 'bin')
        os.makedirs(bin_dir)
        # The stand-in engine is found as "sing-box" on an absolute PATH entry.
        os.symlink(self.exe['engine'], os.path.join(bin_dir, 'sing-box'))

        display = f':{free_display()}'
        self.start_child(['Xvfb', display, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'])
        for _ in range(100):
            if os.path.exists(f'/tmp/.X11-unix/X{display[1:]}'):
                break
            time.sleep(0.05)
        env = dict(os.environ)
        for name in list(env):
            # An inherited session bus or platform would change what the program finds.
            if name.startswith(('QT_', 'QSG_', 'LIRANO_')) or name in ('DBUS_SESSION_BUS_ADDRESS',
                                                                      'WAYLAND_DISPLAY'):
                del env[name]
        env['DISPLAY'] = display
        if self.args.session_bus:
            # Both programs share it; without one each D-Bus client forks dbus-launch to autolaunch
            # a bus, a wait no desktop session has.
            bus = os.path.join(self.work, 'session-bus')
            self.start_child(['dbus-daemon', '--session', '--nofork', '--nopidfile',
                              f'--address=unix:path={bus}'], env=env)
            for _ in range(100):
                if os.path.exists(bus):
                    break
                time.sleep(0.05)
            else:
                sys.exit('bench: the session bus did not start')
            env['DBUS_SESSION_BUS_ADDRESS'] = f'unix:path={bus}'
        self.start_child(['trayer', '--edge', 'top', '--align', 'right', '--widthtype', 'pixel',
                          '--width', '64', '--height', '24'], env=env)

        primary = free_port(self.args.port)
        fallback = free_port(primary + 1)
        db = os.path.join(self.work, 'devserver.sqlite')
        for port in (primary, fallback):
            self.start_child([self.exe['devserver'], '--port', str(port), '--db', db],
                             out=open(os.path.join(self.work, f'devserver-{port}.log'), 'w'))
            if not wait_port(port):
                sys.exit(f'bench: the reference backend on port {port} did not start')
        control = free_port(fallback + 1)
        env.update({
            'QT_QPA_PLATFORM': 'xcb',
            'XDG_RUNTIME_DIR': runtime,
            'PATH': bin_dir + os.pathsep + env.get('PATH', ''),
            'LIRANO_API_PRIMARY': f'http://127.0.0.1:{primary}',
            'LIRANO_API_FALLBACK': f'http://127.0.0.1:{fallback}',
            'LIRANO_UPLOAD_ENDPOINT': f'http://127.0.0.1:{primary}/upload',
            # Everything stays on loopback: the tunnel probe and the engine's control interface.
            'LIRANO_CONNECTIVITY_URL': f'http://127.0.0.1:{primary}/health',
            'LIRANO_CONTROL_ADDRESS': f'127.0.0.1:{control}',
        })
        # The tunnel service, as this user, runs the engine for the program and lirano-cli.
        env['LIRANO_TUNNEL_ADDRESS'] = os.path.join(runtime, 'tunnel.sock')
        self.start_child([self.exe['tunnel'], '--console'],
                         env=dict(env, LIRANO_TUNNEL_STATE_DIR=os.path.join(self.work, 'tunnel')),
                         out=open(os.path.join(self.work, 'tunnel.log'), 'w'))
        for _ in range(200):
            if os.path.exists(env['LIRANO_TUNNEL_ADDRESS']):
                break
            time.sleep(0.05)
        else:
            sys.exit('bench: the tunnel service did not start')
        self.env = env
        self.display = display
        self.x11 = X11(display)

        self.template = os.path.join(self.work, 'prepared')
        prepared = subprocess.run([self.exe['prepare']], env=dict(env, LIRANO_DATA_DIR=self.template),
                                  capture_output=True, text=True, timeout=60)
        if prepared.returncode != 0:
            sys.exit(f'bench: preparing the account failed: {prepared.stderr.strip()}')
        self.data = os.path.join(self.work, 'data')

    def renderer_env(self, renderer):
        env = dict(self.env)
        if renderer == 'software':
            env['QT_QUICK_BACKEND'] = 'software'
        return env

    def cli(self, *args, limit=30):
        env = dict(self.env, LIRANO_DATA_DIR=self.data)
        return subprocess.run([self.exe['cli'], *args], env=env, capture_output=True, text=True,
                              timeout=limit)

    def window_ids(self, pid):
        out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)],
                             env=self.env, capture_output=True, text=True).stdout
        ids = []
        for wid in out.split():
            geometry = subprocess.run(['xdotool', 'getwindowgeometry', wid], env=self.env,
                                      capture_output=True, text=True).stdout
            # The tray icon's own small window is not the program's window.
            if 'Geometry: 420x' in geometry:
                ids.append(int(wid))
        return ids

    def measure_bare(self, renderer, index):
        run = Run([self.exe['bare']], dict(self.renderer_env(renderer), LIRANO_REPORT_FRAMES='1'),
                  os.path.join(self.work, f'bare-{renderer}-{index}.log'))
        try:
            first = run.wait_frame('first', 60)
            run.sleep_until('first', self.args.settle)
            mem = proc_status(run.proc.pid)
            return {'first_frame_ms': first, 'rss_10s_mb': mem['VmRSS'],
                    'peak_rss_mb': mem['VmHWM'], 'api': run.api}
        finally:
            run.stop()

    def measure_ours(self, renderer, index, hidden):
        shutil.rmtree(self.data, ignore_errors=True)
        shutil.copytree(self.template, self.data, symlinks=True)
        env = dict(self.renderer_env(renderer), LIRANO_DATA_DIR=self.data,
                   LIRANO_REPORT_FRAMES='1')
        wrap = self.args.wrap.split() if self.args.wrap else []
        run = Run(wrap + [self.exe['vpn']], env,
                  os.path.join(self.work, f'ours-{renderer}-{index}.log'))
        try:
            first = run.wait_frame('first', 60)
            tabs = run.wait_frame('tabs', 60)
            run.sleep_until('first', self.args.settle)
            mem = proc_status(run.proc.pid)
            result = {'first_frame_ms': first, 'tabs_frame_ms': tabs,
                      'rss_10s_mb': mem['VmRSS'], 'peak_rss_mb': mem['VmHWM']}
            if not hidden:
                return result
            connected = self.cli('connect')
            if connected.returncode != 0:
                raise RuntimeError(f'lirano-cli connect: {connected.returncode} '
                                   f'{connected.stderr.strip()}')
            windows = self.window_ids(run.proc.pid)
            if not windows:
                raise RuntimeError('the program\'s window was not found')
            # Shown on the VPN tab (where it starts), connected: the statistics update.
            time.sleep(self.args.hide_settle)
            cpu0, t0 = cpu_seconds(run.proc.pid), time.monotonic()
            time.sleep(self.args.shown_secs)
            cpu1, t1 = cpu_seconds(run.proc.pid), time.monotonic()
            result['shown_cpu_pct'] = 100.0 * (cpu1 - cpu0) / (t1 - t0)
            for wid in windows:
                self.x11.close_window(wid)
            time.sleep(self.args.hide_settle)
            if self.window_ids(run.proc.pid):
                raise RuntimeError('the window did not hide to the tray (no tray host?)')
            status = self.cli('status').stdout
            cpu0, t0 = cpu_seconds(run.proc.pid), time.monotonic()
            time.sleep(self.args.hidden_secs)
            cpu1, t1 = cpu_seconds(run.proc.pid), time.monotonic()
            after = self.cli('status').stdout
            result['hidden_cpu_pct'] = 100.0 * (cpu1 - cpu0) / (t1 - t0)
            result['peak_rss_end_mb'] = proc_status(run.proc.pid)['VmHWM']
            result['status_before'] = status.strip()
            result['status_after'] = after.strip()
            self.cli('disconnect')
            return result
        finally:
            run.stop()

    def main(self):
        args = self.args
        results = {}
        try:
            self.setup()
            for renderer in args.renderers.split(','):
                for i in range(args.runs):
                    hidden = renderer in args.hidden_renderers.split(',')
                    order = ['bare', 'ours'] if i % 2 == 0 else ['ours', 'bare']
                    for who in order:
                        started = time.monotonic()
                        if who == 'bare':
                            r = self.measure_bare(renderer, i)
                        else:
                            r = self.measure_ours(renderer, i, hidden)
                        results.setdefault(renderer, {}).setdefault(who, []).append(r)
                        log(f'{renderer} {who} run {i + 1}/{args.runs}: ' +
                            ', '.join(f'{k}={v:.2f}' if isinstance(v, float) else f'{k}={v}'
                                      for k, v in r.items() if not k.startswith('status')) +
                            f' ({time.monotonic() - started:.0f} s)')
                    if renderer != 'software' and results[renderer]['bare'][0]['api'] == 'software':
                        log(f'{renderer}: Qt Quick fell back to the software renderer')
        finally:
            self.stop_children()
        return self.report(results)

    def report(self, results):
        lines = []
        summary = {}
        for renderer, programs in results.items():
            bare, ours = programs.get('bare', []), programs.get('ours', [])
            if not bare or not ours:
                continue
            api = bare[0].get('api')
            med = lambda rows, key: statistics.median(r[key] for r in rows if key in r) \
                if any(key in r for r in rows) else None
            row = {'api': api, 'runs': len(ours)}
            lines.append(f'renderer {renderer} (Qt Quick drew with: {api}), medians of '
                         f'{len(ours)} runs each, '
                         f'{"in a" if self.args.session_bus else "without a"} session bus')
            lines.append(f'  {"figure":<18}{"bare":>10}{"ours":>10}{"ratio":>8}')
            for key, unit in (('peak_rss_mb', 'MiB'), ('rss_10s_mb', 'MiB'),
                              ('first_frame_ms', 'ms'), ('tabs_frame_ms', 'ms')):
                b, o = med(bare, key), med(ours, key)
                ratio = o / b if (o is not None and b) else None
                row[key] = {'bare': b, 'ours': o, 'ratio': ratio}
                fmt = lambda v: f'{v:10.1f}' if v is not None else f'{"-":>10}'
                ratio_text = f'{ratio:8.2f}' if ratio is not None else f'{"-":>8}'
                if key == 'tabs_frame_ms':  # the bare window has no tabs: against its first frame
                    b = med(bare, 'first_frame_ms')
                    ratio = o / b if (o is not None and b) else None
                    row[key] = {'bare': b, 'ours': o, 'ratio': ratio}
                    ratio_text = f'{ratio:8.2f}' if ratio is not None else f'{"-":>8}'
                lines.append(f'  {key + " (" + unit + ")":<18}{fmt(b)}{fmt(o)}{ratio_text}')
            hidden = med(ours, 'hidden_cpu_pct')
            if hidden is not None:
                row['hidden_cpu_pct'] = hidden
                row['peak_rss_end_mb'] = med(ours, 'peak_rss_end_mb')
                lines.append(f'  hidden in the tray, connected, {self.args.hidden_secs:.0f} s: '
                             f'{hidden:.3f} % of one core (runs: ' +
                             ', '.join(f'{r["hidden_cpu_pct"]:.3f}' for r in ours
                                       if 'hidden_cpu_pct' in r) +
                             f'); peak RSS over the whole run {row["peak_rss_end_mb"]:.1f} MiB')
            shown = med(ours, 'shown_cpu_pct')
            if shown is not None:
                row['shown_cpu_pct'] = shown
                lines.append(f'  shown on the VPN tab, connected, {self.args.shown_secs:.0f} s: '
                             f'{shown:.3f} % of one core (runs: ' +
                             ', '.join(f'{r["shown_cpu_pct"]:.3f}' for r in ours
                                       if 'shown_cpu_pct' in r) + ')')
            summary[renderer] = row
        ratios = [s for s in summary.values()]
        peak = max((s['peak_rss_mb']['ratio'] for s in ratios), default=float('nan'))
        first = max((s['first_frame_ms']['ratio'] for s in ratios), default=float('nan'))
        tabs = max((s['tabs_frame_ms']['ratio'] for s in ratios
                    if s['tabs_frame_ms']['ratio'] is not None), default=float('nan'))
        hidden = max((s['hidden_cpu_pct'] for s in ratios if 'hidden_cpu_pct' in s),
                     default=float('nan'))
        shown = max((s['shown_cpu_pct'] for s in ratios if 'shown_cpu_pct' in s),
                    default=float('nan'))
        lines.append(f'ratios: peak_rss={peak:.2f} first_frame={first:.2f} tabs_frame={tabs:.2f} '
                     f'hidden_cpu_pct={hidden:.3f} shown_cpu_pct={shown:.3f}')
        text = '\n'.join(lines)
        print(text, flush=True)
        with open(os.path.join(self.build, 'bench-desktop.txt'), 'w') as f:
            f.write(text + '\n')
        with open(os.path.join(self.build, 'bench-desktop.json'), 'w') as f:
            json.dump({'summary': summary, 'runs': results}, f, indent=2)
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', required=True, help='the Release build folder')
    parser.add_argument('--runs', type=int, default=3, help='alternating runs of each program')
    parser.add_argument('--renderers', default='software,gl',
                        help='software (QT_QUICK_BACKEND=software) and/or gl (the default)')
    parser.add_argument('--hidden-renderers', default='software',
                        help='renderers whose runs also measure CPU connected, shown and '
                             'hidden in the tray')
    parser.add_argument('--settle', type=float, default=10.0,
                        help='seconds after the first frame for the memory figures')
    parser.add_argument('--hidden-secs', type=float, default=30.0)
    parser.add_argument('--shown-secs', type=float, default=30.0)
    parser.add_argument('--hide-settle', type=float, default=2.0)
    parser.add_argument('--wrap', default='',
                        help='a command the program runs under, e.g. "heaptrack -o FILE" (the '
                             'memory and CPU figures then are the wrapper\'s, not the program\'s)')
    parser.add_argument('--session-bus', action=argparse.BooleanOptionalAction, default=True,
                        help='run both programs inside one session bus (dbus-daemon), as on a '
                             'desktop')
    parser.add_argument('--port', type=int, default=22080, help='first loopback port to try')
    return Bench(parser.parse_args()).main()


if __name__ == '__main__':
    sys.exit(main())
