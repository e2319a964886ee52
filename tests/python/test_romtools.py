# SPDX-License-Identifier: MIT
"""test_romtools.py - the romtools Python module against the built library.

Run by CTest (tests/python/CMakeLists.txt) with python3 -m unittest, the
module from python/ and the library from the build tree (ROMTOOLS_LIBRARY),
and the built programs named by DULSE and SORREL. Streams the module writes
are decoded by the small decoders below, written from the byte formats
(docs/lz77-format.md and the run-length and filter layouts), and compared
byte for byte with what dulse writes for the same options; faults are
hand-built streams and containers whose offsets follow from their bytes.
Scratch files go to a temporary directory that each test removes.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import romtools

DULSE = os.environ["DULSE"]
SORREL = os.environ["SORREL"]
HEADER = os.environ["ROMTOOLS_HEADER"]
PYTHON_DOC = os.environ["ROMTOOLS_PYTHON_DOC"]


# --- Independent decoders ---

def lz77_decode(stream):
    assert stream[0] == 0x10
    size = int.from_bytes(stream[1:4], "little")
    out = bytearray()
    at = 4
    while len(out) < size:
        flags = stream[at]
        at += 1
        for bit in range(7, -1, -1):
            if len(out) >= size:
                break
            if flags >> bit & 1:
                length = (stream[at] >> 4) + 3
                distance = ((stream[at] & 0x0F) << 8 | stream[at + 1]) + 1
                at += 2
                for _ in range(length):
                    out.append(out[-distance])
            else:
                out.append(stream[at])
                at += 1
    return bytes(out), at


def rle_decode(stream):
    assert stream[0] == 0x30
    size = int.from_bytes(stream[1:4], "little")
    out = bytearray()
    at = 4
    while len(out) < size:
        flag = stream[at]
        at += 1
        if flag & 0x80:
            out += bytes([stream[at]]) * ((flag & 0x7F) + 3)
            at += 1
        else:
            count = (flag & 0x7F) + 1
            out += stream[at:at + count]
            at += count
    return bytes(out), at


def diff_decode(stream):
    unit = {0x81: 1, 0x82: 2}[stream[0]]
    size = int.from_bytes(stream[1:4], "little")
    mask = (1 << (8 * unit)) - 1
    out = bytearray()
    value = 0
    for at in range(4, 4 + size, unit):
        value = (value + int.from_bytes(stream[at:at + unit], "little")) & mask
        out += value.to_bytes(unit, "little")
    return bytes(out), 4 + size


DECODERS = {"lz77": lz77_decode, "rle": rle_decode, "diff8": diff_decode, "diff16": diff_decode}


def fully_decoded(stream):
    """The data of a stream, or of a compressor's stream over a filter's."""
    data = romtools.decompress(stream)
    if stream[0] in (0x81, 0x82):
        return data
    try:
        if data[:1] in (b"\x81", b"\x82") and romtools.check(data).ok:
            return romtools.decompress(data)
    except romtools.StreamError:
        pass
    return data


def sample(n, seed=1):
    """Bytes of tile-like data: runs, a few symbols, some noise."""
    out = bytearray()
    state = seed
    while len(out) < n:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        kind = state >> 28
        if kind < 3:
            out += bytes([state & 0x0F]) * (3 + (state >> 8) % 20)
        elif kind < 6:
            out += b"tile" * (1 + (state >> 8) % 4)
        else:
            out.append(state >> 16 & 0xFF)
    return bytes(out[:n])


def pseudo_random(n, seed=7):
    state = seed
    out = bytearray()
    for _ in range(n):
        state = (state * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        out.append(state >> 56)
    return bytes(out)


class Scratch:
    def __enter__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="romtools-python-")
        return self

    def __exit__(self, *exc):
        self.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(os.path.join(self.dir.name, name), "rb") as f:
            return f.read()

    def path(self, name):
        return os.path.join(self.dir.name, name)


def run(*args):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


# --- The module's tables against romtools.h ---

class HeaderTables(unittest.TestCase):
    def setUp(self):
        with open(HEADER, encoding="utf-8") as f:
            self.header = f.read()

    def test_result_names_are_the_headers_enum(self):
        body = re.search(r"enum romtools_result \{(.*?)\};", self.header, re.S).group(1)
        enum = {int(v): n for n, v in re.findall(r"(romtools_\w+) = (\d+)", body)}
        self.assertGreater(len(enum), 30)
        for value, name in enum.items():
            with self.subTest(name=name):
                self.assertEqual(romtools.Error(value).name, name)

    def test_formats_are_the_headers_type_bytes(self):
        body = re.search(r"enum romtools_format \{(.*?)\};", self.header, re.S).group(1)
        enum = {n: int(v, 16) for n, v in re.findall(r"romtools_format_(\w+) = (0x[0-9A-Fa-f]+)", body)}
        self.assertEqual(romtools.FORMATS, enum)

    def test_version_is_the_headers(self):
        string = re.search(r'#define ROMTOOLS_VERSION_STRING "([0-9.]+)"', self.header).group(1)
        self.assertEqual(romtools.version(), string)
        major, minor, patch = (int(p) for p in string.split("."))
        self.assertEqual(romtools.version_number(), major * 10000 + minor * 100 + patch)


class DocExample(unittest.TestCase):
    def test_the_pages_example_runs_as_printed(self):
        with open(PYTHON_DOC, encoding="utf-8") as f:
            page = f.read()
        code = re.search(r"```python\n(.*?)```\n", page, re.S).group(1)
        done = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The 133-byte stream cut by 3 bytes ends inside its last token.
        self.assertEqual(done.stdout, b"romtools_truncated 130\n")


# --- compress ---

class Compress(unittest.TestCase):
    def test_each_format_is_dulses_stream_and_decodes(self):
        data = sample(3000)
        modes = [("", {}), ("--vram", {"vram": True}), ("--pad", {"pad": True}), ("--best", {"best": True}),
                 ("--vram --best --pad", {"vram": True, "best": True, "pad": True})]
        with Scratch() as scratch:
            inp = scratch.write("in", data)
            for name in romtools.FORMATS:
                for flags, kwargs in modes:
                    if kwargs.get("best") and name not in ("lz77", "rle"):
                        continue
                    with self.subTest(format=name, flags=flags):
                        stream = romtools.compress(data, name, **kwargs)
                        done = run(DULSE, "compress", "--format=" + name, *flags.split(), inp, scratch.path("out"))
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertEqual(stream, scratch.read("out"))
                        self.assertEqual(stream[0], romtools.FORMATS[name])
                        self.assertEqual(romtools.decompress(stream), data)
                        if kwargs.get("pad"):
                            self.assertEqual(len(stream) % 4, 0)
                        if name in DECODERS:
                            decoded, end = DECODERS[name](stream)
                            self.assertEqual(decoded, data)
                            self.assertEqual(stream[end:], bytes(len(stream) - end))

    def test_vram_removes_distance_one_and_best_is_smaller(self):
        data = b"a" * 50 + sample(2000)
        plain = romtools.compress(data, "lz77")
        self.assertFalse(romtools.check(plain, vram=True).ok)
        self.assertTrue(romtools.check(romtools.compress(data, "lz77", vram=True), vram=True).ok)
        self.assertLess(len(romtools.compress(data, "lz77", best=True)), len(plain))

    def test_auto_is_dulses_choice(self):
        cases = [("text", sample(4096)), ("runs", bytes(1000) + b"\x01" * 1000), ("random", pseudo_random(1024)),
                 ("few symbols", bytes((k * 7) % 3 for k in range(2000))), ("odd size", sample(1001)),
                 ("size 4k+2", bytes(k % 2 for k in range(1002))), ("empty", b"")]
        with Scratch() as scratch:
            for label, data in cases:
                inp = scratch.write("in", data)
                for flags in ([], ["--vram"], ["--best"]):
                    with self.subTest(case=label, flags=flags):
                        kwargs = {f[2:]: True for f in flags}
                        stream = romtools.compress(data, **kwargs)
                        done = run(DULSE, "compress", "--format=auto", *flags, inp, scratch.path("out"))
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertEqual(stream, scratch.read("out"))
                        self.assertEqual(fully_decoded(stream), data)

    def test_auto_weighs_a_compressor_over_a_filter(self):
        # A 16-bit counter: its diff16 stream is all ones, which LZ77 makes
        # far smaller than it makes the counter itself.
        ramp = b"".join(k.to_bytes(2, "little") for k in range(3000))
        stream = romtools.compress(ramp)
        inner = romtools.decompress(stream)
        self.assertEqual(inner[0], 0x82)
        self.assertEqual(diff_decode(inner)[0], ramp)
        self.assertLess(len(stream), len(romtools.compress(ramp, "lz77")))
        self.assertEqual(stream, romtools.compress(romtools.compress(ramp, "diff16"), "lz77"))
        # Of an odd size diff16 is no candidate, diff8 still is.
        inner = romtools.decompress(romtools.compress(bytes(k & 0xFF for k in range(3001))))
        self.assertEqual(inner[0], 0x81)

    def test_auto_takes_the_smallest_routine_exact_stream(self):
        runs = bytes(1000) + b"\x01" * 1000
        # Run-length: 2 bytes per 130 of a run, LZ77 2 bytes and a flag bit per 18.
        self.assertEqual(romtools.compress(runs)[0], 0x30)
        # Three byte values at random: about 1.6 bits a byte in 8-bit Huffman
        # codes, 2.7 in 4-bit ones (the high nibble is always 0), and too few
        # repeats for LZ77 or run-length.
        few = bytes(b % 3 for b in pseudo_random(2000))
        self.assertEqual(romtools.compress(few)[0], 0x28)
        self.assertLess(len(romtools.compress(few)), len(romtools.compress(few, "huff4")))
        # At a size that is not a multiple of 4 only LZ77 gives the size back.
        self.assertEqual(romtools.compress(few[:1999])[0], 0x10)

    def test_inputs_may_be_any_bytes_like(self):
        data = sample(500)
        for value in (data, bytearray(data), memoryview(data)):
            with self.subTest(kind=type(value).__name__):
                self.assertEqual(romtools.compress(value, "rle"), romtools.compress(data, "rle"))
        self.assertEqual(romtools.compress(data, 0x30), romtools.compress(data, "rle"))

    def test_library_refusals_carry_the_result_name(self):
        cases = [
            ("too large", bytes(romtools._MAX_INPUT_SIZE + 1), {"format": "lz77"}, "romtools_input_too_large"),
            ("diff16 odd", b"abc", {"format": "diff16"}, "romtools_odd_size"),
            ("no such type byte", b"abc", {"format": 0x11}, "romtools_bad_type"),
            ("best for huff8", b"abc", {"format": "huff8", "best": True}, "romtools_bad_argument"),
            ("best for diff8", b"abc", {"format": "diff8", "best": True}, "romtools_bad_argument"),
        ]
        for label, data, kwargs, name in cases:
            with self.subTest(case=label):
                with self.assertRaises(romtools.Error) as caught:
                    romtools.compress(data, **kwargs)
                self.assertEqual(caught.exception.name, name)
                self.assertEqual(str(caught.exception), romtools.result_name(caught.exception.result))
                self.assertNotIsInstance(caught.exception, romtools.StreamError)

    def test_arguments_the_library_never_sees(self):
        with self.assertRaisesRegex(ValueError, "unknown format 'lzss': one of lz77, huff4"):
            romtools.compress(b"abc", "lzss")
        with self.assertRaises(TypeError):
            romtools.compress("text", "lz77")
        with self.assertRaises(TypeError):
            romtools.compress(b"abc", True)

    def test_bound_is_the_librarys(self):
        self.assertEqual(romtools.compress_bound("lz77", 8), 4 + 8 + 1 + 3)
        self.assertEqual(romtools.compress_bound("huff4", 5), 4 + 512 + 8 + 4)
        self.assertEqual(romtools.compress_bound(0x11, 5), 0)

    def test_threads_compress_at_once(self):
        inputs = [sample(20000, seed) for seed in range(1, 7)]
        results = [None] * len(inputs)

        def work(k):
            results[k] = romtools.compress(inputs[k], "lz77", best=True)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(len(inputs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for k, data in enumerate(inputs):
            self.assertEqual(lz77_decode(results[k])[0], data)


# --- decompress and check ---

# Hand-built streams, each with the fault it has and where the decoder stops.
FAULTS = [
    # label, stream, result name, stream_offset, output_offset
    ("short header", b"\x10\x05", "romtools_short_header", 2, 0),
    ("unknown type", b"\x11\x05\x00\x00abcde", "romtools_bad_type", 0, 0),
    ("lz77 truncated", b"\x10\x08\x00\x00\x00abc", "romtools_truncated", 8, 3),
    ("lz77 reference before start", b"\x10\x08\x00\x00\x40a\x00\x05", "romtools_lz77_reference_before_start", 6, 1),
    ("lz77 reference past end", b"\x10\x04\x00\x00\x40a\x10\x00", "romtools_block_past_end", 6, 1),
    ("bytes left over", b"\x10\x01\x00\x00\x00a\x00\x00\x07", "romtools_bytes_left_over", 6, 1),
    ("rle run past end", b"\x30\x04\x00\x00\x82x", "romtools_block_past_end", 4, 0),
    ("diff16 odd size", b"\x82\x03\x00\x00\x01\x00\x01\x00", "romtools_stores_past_end", 0, 0),
    ("huffman even tree size", b"\x28\x04\x00\x00\x00\x00\x00\x00" + bytes(8), "romtools_even_tree_size", 4, 0),
]


class Decompress(unittest.TestCase):
    def test_every_format_round_trips(self):
        data = sample(2048)
        for name in romtools.FORMATS:
            with self.subTest(format=name):
                self.assertEqual(romtools.decompress(romtools.compress(data, name)), data)

    def test_padding_is_accepted(self):
        stream = b"\x10\x01\x00\x00\x00a"
        self.assertEqual(romtools.decompress(stream + b"\x00\x00"), b"a")

    def test_faults_raise_with_the_report(self):
        for label, stream, name, stream_offset, output_offset in FAULTS:
            with self.subTest(case=label):
                with self.assertRaises(romtools.StreamError) as caught:
                    romtools.decompress(stream)
                error = caught.exception
                self.assertIsInstance(error, romtools.Error)
                self.assertEqual(error.name, name)
                self.assertEqual(error.reason, romtools.result_name(error.result))
                self.assertEqual(error.report.stream_offset, stream_offset)
                self.assertEqual(error.report.output_offset, output_offset)

    def test_reference_before_start_reports_its_distance(self):
        with self.assertRaises(romtools.StreamError) as caught:
            romtools.decompress(b"\x10\x08\x00\x00\x40a\x00\x05")
        self.assertEqual(caught.exception.report.distance, 6)
        self.assertEqual(caught.exception.report.format, "lz77")
        self.assertEqual(caught.exception.report.declared_size, 8)

    def test_not_bytes(self):
        with self.assertRaises(TypeError):
            romtools.decompress([0x10, 0, 0, 0])


class Check(unittest.TestCase):
    def test_ok_verdict_has_the_report(self):
        data = sample(1000)
        stream = romtools.compress(data, "lz77")
        verdict = romtools.check(stream)
        self.assertTrue(verdict)
        self.assertEqual((verdict.ok, verdict.name, verdict.reason), (True, "romtools_ok", "ok"))
        self.assertEqual(verdict.report.format, "lz77")
        self.assertEqual(verdict.report.declared_size, 1000)
        self.assertEqual(verdict.report.stream_offset, len(stream))
        self.assertEqual(verdict.report.output_offset, 1000)

    def test_faults_are_verdicts(self):
        for label, stream, name, stream_offset, output_offset in FAULTS:
            with self.subTest(case=label):
                verdict = romtools.check(stream)
                self.assertFalse(verdict)
                self.assertEqual(verdict.name, name)
                self.assertEqual(verdict.reason, romtools.result_name(verdict.result))
                self.assertEqual(verdict.report.stream_offset, stream_offset)
                self.assertEqual(verdict.report.output_offset, output_offset)

    def test_vram_verdicts(self):
        # Four literals "aaaa" as a literal and a distance-1 reference of 3.
        distance_one = b"\x10\x04\x00\x00\x40a\x00\x00"
        self.assertTrue(romtools.check(distance_one))
        verdict = romtools.check(distance_one, vram=True)
        self.assertEqual(verdict.name, "romtools_lz77_distance_one")
        self.assertEqual(verdict.report.first_distance_one, 1)
        self.assertIsNone(romtools.check(b"\x10\x01\x00\x00\x00a").report.first_distance_one)
        odd = b"\x10\x03\x00\x00\x00abc"
        self.assertTrue(romtools.check(odd))
        self.assertEqual(romtools.check(odd, vram=True).name, "romtools_odd_size")

    def test_stores_past_is_ok_with_a_count(self):
        # Run-length of 5 bytes: RLUnCompWram writes zeros up to 8.
        verdict = romtools.check(b"\x30\x05\x00\x00\x82x")
        self.assertTrue(verdict.ok)
        self.assertEqual(verdict.report.stored_past, 3)
        self.assertEqual(verdict.report.format, "rle")
        self.assertEqual(verdict.report.references, 1)

    def test_dulse_check_agrees(self):
        with Scratch() as scratch:
            for label, stream, name, _, _ in FAULTS + [("good", romtools.compress(sample(100), "lz77"),
                                                        "romtools_ok", 0, 0)]:
                with self.subTest(case=label):
                    done = run(DULSE, "check", scratch.write("s", stream))
                    self.assertEqual(done.returncode, 0 if name == "romtools_ok" else 1)
                    self.assertEqual(romtools.check(stream).ok, done.returncode == 0)


class OutOfMemory(unittest.TestCase):
    def test_library_allocation_failure_is_a_memory_error(self):
        # A stream announcing 16 MiB, checked with the address space capped
        # just above what the process holds: the library's decode buffer
        # cannot be had.
        script = (
            "import resource, romtools\n"
            "stream = b'\\x10\\xff\\xff\\xff' + bytes(64)\n"
            "with open('/proc/self/status') as f:\n"
            "    vm = [int(l.split()[1]) * 1024 for l in f if l.startswith('VmSize:')][0]\n"
            "resource.setrlimit(resource.RLIMIT_AS, (vm + (4 << 20), resource.RLIM_INFINITY))\n"
            "try:\n"
            "    romtools.check(stream)\n"
            "except romtools.OutOfMemory as e:\n"
            "    assert isinstance(e, MemoryError) and isinstance(e, romtools.Error)\n"
            "    print(e.name)\n")
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
        done = subprocess.run([sys.executable, "-c", script], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, b"romtools_out_of_memory\n")

    def test_every_call_maps_the_result(self):
        error = romtools._error(2)
        self.assertIsInstance(error, romtools.OutOfMemory)
        self.assertIsInstance(error, MemoryError)
        self.assertEqual(error.name, "romtools_out_of_memory")
        self.assertNotIsInstance(romtools._error(1), MemoryError)


# --- scan ---

def gba_rom(size=0x2000):
    """A ROM with a valid cartridge header and filler of 0xFF."""
    rom = bytearray(b"\xff" * size)
    rom[0:0xC0] = bytes(0xC0)
    rom[0xA0:0xAC] = b"PYTHONTEST\x00\x00"
    rom[0xAC:0xB0] = b"APYE"
    rom[0xB0:0xB2] = b"01"
    rom[0xB2] = 0x96
    rom[0xBD] = (-(sum(rom[0xA0:0xBD]) + 0x19)) & 0xFF
    return rom


class Scan(unittest.TestCase):
    def setUp(self):
        self.rom = gba_rom()
        self.placed = []
        for offset, name, data in ((0x100, "lz77", sample(600)), (0x400, "rle", bytes(300) + b"ab" * 50),
                                   (0x800, "huff8", sample(800, 3)), (0xC00, "diff8", bytes(range(64)))):
            stream = romtools.compress(data, name)
            self.rom[offset:offset + len(stream)] = stream
            self.placed.append((offset, name, len(stream), len(data)))
        # Two pointers to the LZ77 stream, one to the Huffman one.
        for at, target in ((0x1F00, 0x100), (0x1F04, 0x100), (0x1F08, 0x800)):
            self.rom[at:at + 4] = struct.pack("<I", 0x08000000 + target)

    def test_lists_every_placed_stream(self):
        found = romtools.scan(bytes(self.rom))
        got = [(s.offset, s.format, s.stream_size, s.decoded_size) for s in found.streams]
        self.assertEqual(got, self.placed)
        self.assertEqual([s.pointers for s in found.streams], [2, 0, 1, 0])
        self.assertEqual([s.type for s in found.streams], [0x10, 0x30, 0x28, 0x81])
        self.assertEqual(found.unchecked, 0)
        self.assertEqual(found.first_unchecked, 0)
        self.assertGreater(found.work_done, 0)
        self.assertEqual(found.work_limit, 8 * len(self.rom) + (64 << 20))

    def test_options(self):
        rom = bytes(self.rom)
        self.assertEqual([s.format for s in romtools.scan(rom, formats=["rle", "diff8"]).streams], ["rle", "diff8"])
        self.assertEqual([s.offset for s in romtools.scan(rom, min_size=601).streams], [0x800])
        self.assertEqual([s.offset for s in romtools.scan(rom, max_size=400).streams], [0x400, 0xC00])
        self.assertIsNone(romtools.scan(rom, work_limit="none").work_limit)
        limited = romtools.scan(rom, work_limit=300)
        self.assertEqual(limited.work_limit, 300)
        self.assertGreater(limited.unchecked, 0)
        self.assertGreater(limited.first_unchecked, 0)
        # The filter needs no decode, so it is listed past the limit.
        self.assertIn(0xC00, [s.offset for s in limited.streams])

    def test_dulse_scan_agrees(self):
        with Scratch() as scratch:
            done = run(DULSE, "scan", scratch.write("rom.gba", bytes(self.rom)))
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = [line.split() for line in done.stdout.decode().splitlines()[1:]]
        self.assertEqual([(int(r[0], 16), r[1], int(r[2]), int(r[3]), int(r[4])) for r in rows],
                         [(s.offset, s.format, s.stream_size, s.decoded_size, s.pointers)
                          for s in romtools.scan(bytes(self.rom)).streams])

    def test_refusals(self):
        cases = [("too large", bytes((32 << 20) + 1), {}, "romtools_input_too_large"),
                 ("no format", b"", {"formats": []}, "romtools_bad_argument"),
                 ("max below min", b"", {"min_size": 100, "max_size": 50}, "romtools_bad_argument"),
                 ("max too large", b"", {"max_size": 16777216}, "romtools_bad_argument")]
        for label, rom, kwargs, name in cases:
            with self.subTest(case=label):
                with self.assertRaises(romtools.Error) as caught:
                    romtools.scan(rom, **kwargs)
                self.assertEqual(caught.exception.name, name)
        with self.assertRaises(ValueError):
            romtools.scan(b"", formats=["lzss"])
        with self.assertRaises(ValueError):
            romtools.scan(b"", work_limit=0)


# --- NPC ---

def ines(prg_units, chr_units, flags6=0, fill=None):
    header = b"NES\x1a" + bytes([prg_units, chr_units, flags6]) + bytes(9)
    body = bytearray(prg_units * 16384 + chr_units * 8192)
    for k in range(0, len(body), 7):
        body[k] = (k // 7) & 0xFF if fill is None else fill
    return header + bytes(body)


class Npc(unittest.TestCase):
    def test_pack_is_dulses_and_unpacks_with_sorrel(self):
        with Scratch() as scratch:
            for prg, chr_, fast in ((1, 1, False), (2, 0, False), (1, 2, True)):
                with self.subTest(prg=prg, chr=chr_, fast=fast):
                    image = ines(prg, chr_)
                    container = romtools.npc_pack(image, fast=fast)
                    done = run(DULSE, "pack", *(["--fast"] if fast else []), scratch.write("in.nes", image),
                               scratch.path("out.npc"))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(container, scratch.read("out.npc"))
                    self.assertTrue(container[4] & 0x80 or container[5] & 0x80)
                    done = run(SORREL, scratch.write("c.npc", container), scratch.path("back.nes"))
                    self.assertEqual(done.returncode, 0, done.stdout)
                    self.assertEqual(scratch.read("back.nes"), image)
                    self.assertEqual(romtools.npc_unpack(container), image)

    def test_pack_refusals_in_order(self):
        nes2 = bytearray(ines(1, 1))
        nes2[7] = 0x08
        nes2_chr = bytearray(nes2)
        nes2[9] = 0x01
        nes2_chr[9] = 0x10
        cases = [("no signature", b"NES\x00" + ines(1, 0)[4:], "romtools_pack_not_ines"),
                 ("short", b"NES\x1a", "romtools_pack_not_ines"),
                 ("trainer", ines(1, 0, flags6=0x04), "romtools_pack_trainer"),
                 ("nes 2.0 prg", bytes(nes2), "romtools_pack_nes2_prg_size"),
                 ("nes 2.0 chr", bytes(nes2_chr), "romtools_pack_nes2_chr_size"),
                 ("128 prg units", b"NES\x1a\x80\x00" + bytes(10), "romtools_pack_prg_too_large"),
                 ("128 chr units", b"NES\x1a\x01\x80" + bytes(10), "romtools_pack_chr_too_large"),
                 ("wrong length", ines(1, 1)[:-1], "romtools_pack_wrong_length")]
        for label, image, name in cases:
            with self.subTest(case=label):
                with self.assertRaises(romtools.Error) as caught:
                    romtools.npc_pack(image)
                self.assertEqual(caught.exception.name, name)
                self.assertEqual(str(caught.exception), romtools.result_name(caught.exception.result))

    def test_unpack_verdicts(self):
        one_one = romtools.npc_pack(ines(1, 1, fill=0))
        self.assertEqual(one_one[4:6], b"\x81\x81")  # both sections are blocks
        two_prg = romtools.npc_pack(ines(2, 0, fill=0))
        prg_mismatch = two_prg[:4] + b"\x81" + two_prg[5:]   # the block holds 2 units, the header says 1
        chr_mismatch = one_one[:5] + b"\x82" + one_one[6:]   # 1 unit of CHR-ROM, the header says 2
        corrupt = one_one[:16] + (4).to_bytes(4, "little") + one_one[20:]  # CHR-ROM inside the PRG block
        cases = [("plain iNES", ines(1, 1), "romtools_npc_not_compressed"),
                 ("short header", one_one[:15], "romtools_npc_truncated"),
                 ("plain PRG-ROM cut short", b"NES\x1a\x01\x80" + bytes(10 + 100), "romtools_npc_truncated"),
                 ("PRG-ROM size", prg_mismatch, "romtools_npc_prg_size_mismatch"),
                 ("CHR-ROM size", chr_mismatch, "romtools_npc_chr_size_mismatch"),
                 ("block length below its stream", corrupt, "romtools_npc_corrupt")]
        with Scratch() as scratch:
            for label, container, name in cases:
                with self.subTest(case=label):
                    with self.assertRaises(romtools.Error) as caught:
                        romtools.npc_unpack(container)
                    self.assertEqual(caught.exception.name, name)
                    # sorrel refuses it too.
                    done = run(SORREL, scratch.write("c.npc", container), scratch.path("out.nes"))
                    self.assertNotEqual(done.returncode, 0)

    def test_unpack_ignores_what_follows(self):
        image = ines(1, 1)
        self.assertEqual(romtools.npc_unpack(romtools.npc_pack(image) + b"trailing"), image)


if __name__ == "__main__":
    unittest.main()
