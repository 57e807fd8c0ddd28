#!/usr/bin/env python3
"""Helpers for the headless Ardour checks: test sounds, Tessaline's state put into a saved session,
and comparisons of exported audio with the renderer's.

  session.py sounds FOLDER                      main.wav (a decaying 440 Hz tone) and hit.wav (noise)
  session.py range SESSION_DIR SECONDS          sets the session range the exporter renders
  session.py vst3-state SESSION_DIR STATE       Tessaline's VST3 state, as Ardour stores it
  session.py lv2-state SESSION_DIR STATE        Tessaline's LV2 state, as the framework's wrapper stores it
  session.py same A.wav B.wav [C.wav]           A equals B (or B - C) within -80 dB of B's level
  session.py level A.wav FROM TO                A's RMS level in dBFS between two times in seconds

STATE is what `tessaline-render --save-state` writes: the plug-in's own state, as hosts store it.
"""
import array
import base64
import glob
import math
import random
import re
import struct
import sys
import wave

# Ardour keeps positions in units of 1/282240000 s.
SUPERCLOCK = 282240000


def write_sounds(folder):
    rate = 48000

    def write(name, seconds, sample):
        with wave.open('%s/%s' % (folder, name), 'wb') as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(b''.join(struct.pack('<hh', *([int(32767 * sample(i / rate))] * 2))
                                     for i in range(int(seconds * rate))))

    noise = random.Random(1)
    write('main.wav', 0.4, lambda t: 0.1 * math.sin(2 * math.pi * 440 * t) * math.exp(-t / 0.15))
    write('hit.wav', 0.3, lambda t: 0.9 * (noise.random() * 2 - 1) * math.exp(-t / 0.05))


def session_file(folder):
    return '%s/%s.ardour' % (folder, folder.rstrip('/').split('/')[-1])


def edit_session(folder, edit):
    path = session_file(folder)
    with open(path) as f:
        xml = f.read()
    with open(path, 'w') as f:
        f.write(edit(xml))


def set_range(folder, seconds):
    location = ('<Locations><Location id="90001" name="session" start="a0" end="a%d" flags="IsSessionRange" '
                'locked="0" timestamp="0" cue="0"/></Locations>' % int(float(seconds) * SUPERCLOCK))
    edit_session(folder, lambda xml: xml.replace('<Locations/>', location))


def set_vst3_state(folder, state):
    """Ardour keeps a VST3 plug-in's state as a preset stream (header, the component's chunk, a chunk
    list), base64-encoded. The processor's parameter values and controls are dropped, so that the
    state's own values are the ones restored."""
    def edit(xml):
        class_id = re.search(r'type="vst3" unique-id="([0-9A-F]{32})"', xml).group(1).encode()
        header = 48
        preset = (b'VST3' + struct.pack('<i', 1) + class_id + struct.pack('<q', header + len(state)) + state
                  + b'List' + struct.pack('<i', 1) + b'Comp' + struct.pack('<qq', header, len(state)))

        def plugin(match):
            body = re.sub(r'\s*<Port id="\d+" value="[^"]*"/>', '', match.group(2))
            body = re.sub(r'<chunk>.*?</chunk>', '<chunk>%s</chunk>' % base64.b64encode(preset).decode(), body, flags=re.S)
            return match.group(1) + body + match.group(3)

        xml, found = re.subn(r'(<vst3 [^>]*>)(.*?)(</vst3>)', plugin, xml, flags=re.S)
        if found != 1:
            sys.exit('%s: expected one VST3 plug-in, found %d' % (folder, found))
        return re.sub(r'\s*<Controllable name="[^"]*" id="\d+" flags="[^"]*" value="[^"]*" parameter="\d+"/>', '', xml)

    edit_session(folder, edit)


def respaced(state):
    """The same state with a line break after the XML declaration: a plug-in that reads it and
    saves again gives other bytes, so a host that keeps a state only when it changed keeps the new
    one. The state is a header (a magic number, the text's size) and the text, ending in a zero."""
    magic, size = struct.unpack('<4sI', state[:8])
    text = state[8:8 + size].replace(b'?> ', b'?>\n', 1)
    return struct.pack('<4sI', magic, len(text)) + text + state[8 + size:]


def set_lv2_state(folder, state):
    """The framework's LV2 wrapper keeps the state as one string: its size, a dot, and six bits a
    digit from its own alphabet, lowest bits first."""
    alphabet = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
    bits = int.from_bytes(state, 'little')
    text = '%d.%s' % (len(state), ''.join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(state) * 8 + 5) // 6)))
    with open(session_file(folder)) as f:
        state_dir = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', f.read()).group(1)
    ttl, = glob.glob('%s/plugins/*/%s/state.ttl' % (folder, state_dir))
    with open(ttl) as f:
        body = f.read()
    body, found = re.subn(r'(:StateString> )"[^"]*"', lambda m: '%s"%s"' % (m.group(1), text), body)
    if found != 1:
        sys.exit('%s: no state string in %s' % (folder, ttl))
    with open(ttl, 'w') as f:
        f.write(body)


def read_wav(path):
    """Both channels, interleaved, as floats: 16-bit PCM or 32-bit float."""
    with open(path, 'rb') as f:
        data = f.read()
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if chunk == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[at + 8:at + 24])
        elif chunk == b'data':
            samples = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit('%s: not a WAV file with audio' % path)
    tag, channels, rate, _, _, bits = fmt
    if bits == 32 and tag in (3, 0xFFFE):
        return rate, array.array('f', samples)
    if bits == 16 and tag in (1, 0xFFFE):
        return rate, array.array('f', (x / 32768 for x in array.array('h', samples)))
    sys.exit('%s: %d-bit format %d is not read here' % (path, bits, tag))


def rms(values):
    return math.sqrt(sum(x * x for x in values) / max(1, len(values)))


def decibels(value):
    return 20 * math.log10(max(value, 1e-10))


def name(path):
    return path.split('/')[-1]


def same(paths):
    """Exits 1 unless the first file equals the second, or the second minus the third."""
    _, a = read_wav(paths[0])
    _, b = read_wav(paths[1])
    if len(paths) > 2:
        _, c = read_wav(paths[2])
        b = array.array('f', (x - y for x, y in zip(b, c)))
    length = min(len(a), len(b))
    level = rms(b[:length])
    error = rms([x - y for x, y in zip(a[:length], b[:length])])
    print('%s against %s: level %.1f dBFS, difference %.1f dB below it'
          % (name(paths[0]), ' - '.join(map(name, paths[1:])), decibels(level), decibels(level) - decibels(error)))
    if level < 1e-4 or decibels(level) - decibels(error) < 80:
        sys.exit(1)


def level(path, start, end):
    rate, a = read_wav(path)
    print('%.1f' % decibels(rms(a[int(float(start) * rate) * 2:int(float(end) * rate) * 2])))


if __name__ == '__main__':
    command, args = sys.argv[1], sys.argv[2:]
    if command == 'sounds':
        write_sounds(*args)
    elif command == 'range':
        set_range(*args)
    elif command == 'vst3-state':
        set_vst3_state(args[0], open(args[1], 'rb').read())
    elif command == 'lv2-state':
        state = open(args[1], 'rb').read()
        set_lv2_state(args[0], respaced(state) if args[2:] == ['--respaced'] else state)
    elif command == 'same':
        same(args)
    elif command == 'level':
        level(*args)
    else:
        sys.exit(__doc__)
