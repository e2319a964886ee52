# SPDX-License-Identifier: MIT
"""romtools - GBA BIOS compression streams and NES NPC containers, from Python.

The romtools library (libromtools.so.1, the one behind kelp, sorrel and
dulse) through its C interface, called with ctypes: no compiled extension,
so the module is plain Python and works with any python3 that can load the
library. Every byte it returns is the library's; what this module adds is
the buffers, the option bits and the results turned into Python values:

    compress(data, format="auto", vram=False, best=False, pad=False) -> bytes
    decompress(stream) -> bytes
    check(stream, vram=False) -> Verdict
    scan(rom, formats=None, min_size=32, max_size=262144, work_limit=None) -> ScanResult
    npc_unpack(container) -> bytes
    npc_pack(image, fast=False) -> bytes

A result other than romtools_ok raises Error (StreamError for a stream
that does not decode, carrying the decoder's Report), whose `name` is the
result's name in romtools.h ("romtools_bad_type") and whose text is the
library's (romtools_result_name). romtools_out_of_memory raises OutOfMemory,
which is a MemoryError too. Arguments the library never sees (a format name
it does not have, an object that is not bytes) raise ValueError or
TypeError.

The library is found as ctypes finds any: by its soname, libromtools.so.1,
through the dynamic linker's paths. ROMTOOLS_LIBRARY, when set, is the path
of the file to load instead (a build tree's library, for instance).

Every call is reentrant and the library keeps no global state; ctypes
releases the GIL during each call, so threads may compress at once.
"""

import ctypes
import dataclasses
import os
from typing import Iterable, List, Optional, Tuple, Union

__all__ = [
    "FORMATS", "Error", "StreamError", "OutOfMemory", "Report", "Verdict", "ScanStream", "ScanResult",
    "compress", "compress_bound", "decompress", "check", "scan", "npc_unpack", "npc_pack",
    "version", "version_number", "result_name",
]

# --- What romtools.h fixes: values that are part of the binary interface ---

# Each format's name (dulse's --format words) and type byte.
FORMATS = {"lz77": 0x10, "huff4": 0x24, "huff8": 0x28, "rle": 0x30, "diff8": 0x81, "diff16": 0x82}
_FORMAT_NAMES = {value: name for name, value in FORMATS.items()}

# auto weighs these compressors, alone and over each filter, in the order
# that settles a tie (dulse compress's).
_AUTO_COMPRESSORS = ("lz77", "rle", "huff4", "huff8")
_AUTO_FILTERS = ("diff8", "diff16")
# The formats whose encoders take ROMTOOLS_BEST.
_BEST_FORMATS = ("lz77", "rle")

_VRAM, _BEST, _PAD = 0x1, 0x2, 0x4
_NPC_FAST = 0x1
_MAX_INPUT_SIZE = 16777215

# enum romtools_result, by value.
_RESULT_NAMES = (
    "romtools_ok", "romtools_bad_argument", "romtools_out_of_memory", "romtools_output_too_small",
    "romtools_input_too_large", "romtools_lz77_short_header", "romtools_lz77_bad_type",
    "romtools_lz77_truncated", "romtools_lz77_reference_before_start", "romtools_lz77_reference_past_end",
    "romtools_lz77_bytes_left_over", "romtools_lz77_distance_one", "romtools_lz77_odd_size",
    "romtools_npc_not_compressed", "romtools_npc_prg_size_mismatch", "romtools_npc_chr_size_mismatch",
    "romtools_npc_truncated", "romtools_npc_corrupt", "romtools_pack_not_ines", "romtools_pack_trainer",
    "romtools_pack_nes2_prg_size", "romtools_pack_nes2_chr_size", "romtools_pack_prg_too_large",
    "romtools_pack_chr_too_large", "romtools_pack_wrong_length", "romtools_pack_lzo_failed",
    "romtools_short_header", "romtools_bad_type", "romtools_truncated", "romtools_block_past_end",
    "romtools_bytes_left_over", "romtools_truncated_tree", "romtools_even_tree_size",
    "romtools_child_outside_tree", "romtools_node_reached_twice", "romtools_leaf_too_wide",
    "romtools_stores_past_end", "romtools_odd_size",
)
_OK = 0
_OUT_OF_MEMORY = 2


class _CReport(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint), ("declared_size", ctypes.c_size_t), ("stream_offset", ctypes.c_size_t),
                ("output_offset", ctypes.c_size_t), ("distance", ctypes.c_size_t),
                ("references", ctypes.c_size_t), ("padding", ctypes.c_size_t), ("stored_past", ctypes.c_size_t),
                ("first_distance_one", ctypes.c_int64)]


class _CScanOptions(ctypes.Structure):
    _fields_ = [("formats", ctypes.c_uint), ("min_size", ctypes.c_size_t), ("max_size", ctypes.c_size_t),
                ("work_limit", ctypes.c_uint64)]


class _CScanStream(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_size_t), ("type", ctypes.c_uint), ("stream_size", ctypes.c_size_t),
                ("decoded_size", ctypes.c_size_t), ("pointers", ctypes.c_size_t)]


class _CScanResult(ctypes.Structure):
    _fields_ = [("streams", ctypes.POINTER(_CScanStream)), ("count", ctypes.c_size_t),
                ("work_limit", ctypes.c_uint64), ("work_done", ctypes.c_uint64),
                ("unchecked", ctypes.c_size_t), ("first_unchecked", ctypes.c_size_t)]


# romtools_scan_options.formats: ROMTOOLS_SCAN_ bits.
_SCAN_BITS = {"lz77": 0x01, "huff4": 0x02, "huff8": 0x04, "rle": 0x08, "diff8": 0x10, "diff16": 0x20}
_WORK_LIMIT_DEFAULT = 2**64 - 1  # ROMTOOLS_SCAN_WORK_LIMIT_DEFAULT
_NO_WORK_LIMIT = 0               # ROMTOOLS_SCAN_NO_WORK_LIMIT


def _load():
    path = os.environ.get("ROMTOOLS_LIBRARY") or "libromtools.so.1"
    lib = ctypes.CDLL(path)
    size_p = ctypes.POINTER(ctypes.c_size_t)
    cvoid, csize, cuint, cint = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint, ctypes.c_int
    prototypes = {
        "romtools_version": (ctypes.c_char_p, []),
        "romtools_version_number": (cuint, []),
        "romtools_result_name": (ctypes.c_char_p, [cint]),
        "romtools_compressor_create": (cvoid, []),
        "romtools_compressor_free": (None, [cvoid]),
        "romtools_compress_bound": (csize, [cint, csize]),
        "romtools_compress": (cint, [cvoid, cint, cuint, ctypes.c_char_p, csize, cvoid, csize, size_p]),
        "romtools_decompressed_size": (cint, [ctypes.c_char_p, csize, size_p]),
        "romtools_decompress": (cint, [ctypes.c_char_p, csize, cvoid, csize, size_p,
                                       ctypes.POINTER(_CReport)]),
        "romtools_check": (cint, [ctypes.c_char_p, csize, cuint, ctypes.POINTER(_CReport)]),
        "romtools_scan": (cint, [ctypes.c_char_p, csize, ctypes.POINTER(_CScanOptions),
                                 ctypes.POINTER(ctypes.POINTER(_CScanResult))]),
        "romtools_scan_free": (None, [ctypes.POINTER(_CScanResult)]),
        "romtools_npc_unpacked_size": (cint, [ctypes.c_char_p, csize, size_p]),
        "romtools_npc_unpack": (cint, [ctypes.c_char_p, csize, cvoid, csize, size_p]),
        "romtools_npc_pack_bound": (csize, [csize]),
        "romtools_npc_pack": (cint, [ctypes.c_char_p, csize, cuint, cvoid, csize, size_p]),
    }
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_lib = _load()


# --- Results as exceptions ---

def result_name(result: int) -> str:
    """The library's one-line text for a result value (romtools_result_name)."""
    return _lib.romtools_result_name(result).decode("utf-8")


class Error(Exception):
    """A call the library answered with a result other than romtools_ok.

    result  the enum romtools_result value
    name    its name in romtools.h, e.g. "romtools_bad_type"
    reason  the library's text for it (romtools_result_name); also str(error)
    """

    def __init__(self, result: int):
        self.result = result
        self.name = _RESULT_NAMES[result] if 0 <= result < len(_RESULT_NAMES) else "unknown result %d" % result
        self.reason = result_name(result)
        super().__init__(self.reason)


class OutOfMemory(Error, MemoryError):
    """romtools_out_of_memory: the library could not allocate a working buffer."""


class StreamError(Error):
    """A stream the strict decoder refuses; report says where it stopped."""

    def __init__(self, result: int, report: "Report"):
        super().__init__(result)
        self.report = report


def _error(result: int) -> Error:
    return OutOfMemory(result) if result == _OUT_OF_MEMORY else Error(result)


def _raise_for(result: int) -> None:
    if result != _OK:
        raise _error(result)


# --- Values ---

@dataclasses.dataclass(frozen=True)
class Report:
    """What the strict decoder found (struct romtools_report).

    format is the type byte's name, or None when the header is short or of
    no known type; first_distance_one is None when the stream has no
    distance-1 LZ77 reference.
    """
    type: int
    format: Optional[str]
    declared_size: int
    stream_offset: int
    output_offset: int
    distance: int
    references: int
    padding: int
    stored_past: int
    first_distance_one: Optional[int]

    @classmethod
    def _of(cls, c: _CReport) -> "Report":
        return cls(type=c.type, format=_FORMAT_NAMES.get(c.type), declared_size=c.declared_size,
                   stream_offset=c.stream_offset, output_offset=c.output_offset, distance=c.distance,
                   references=c.references, padding=c.padding, stored_past=c.stored_past,
                   first_distance_one=None if c.first_distance_one < 0 else c.first_distance_one)


@dataclasses.dataclass(frozen=True)
class Verdict:
    """check's answer: ok, or the result that refuses the stream.

    name and reason are the result's (romtools_ok and "ok" when ok), and
    report the decoder's offsets and counts. bool(verdict) is verdict.ok.
    """
    ok: bool
    result: int
    name: str
    reason: str
    report: Report

    def __bool__(self) -> bool:
        return self.ok


@dataclasses.dataclass(frozen=True)
class ScanStream:
    """One stream scan found in the ROM."""
    offset: int
    format: str
    type: int
    stream_size: int
    decoded_size: int
    pointers: int


@dataclasses.dataclass(frozen=True)
class ScanResult:
    """scan's list, and the work it spent (struct romtools_scan_result).

    unchecked counts the candidates not decoded once the work limit was
    reached (from first_unchecked on); 0 means streams is the whole ROM's.
    work_limit is None when there was none.
    """
    streams: Tuple[ScanStream, ...]
    work_limit: Optional[int]
    work_done: int
    unchecked: int
    first_unchecked: int


# --- Functions ---

Buffer = Union[bytes, bytearray, memoryview]


def _as_bytes(data: Buffer, what: str) -> bytes:
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError("%s must be bytes, bytearray or memoryview, not %s" % (what, type(data).__name__))


def _format_value(format: Union[str, int]) -> int:
    if isinstance(format, str):
        if format not in FORMATS:
            raise ValueError("unknown format %r: one of %s" % (format, ", ".join(list(FORMATS) + ["auto"])))
        return FORMATS[format]
    if isinstance(format, int) and not isinstance(format, bool):
        return format
    raise TypeError("format must be a name or a type byte, not %s" % type(format).__name__)


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.romtools_version().decode("ascii")


def version_number() -> int:
    """The library's version as MAJOR * 10000 + MINOR * 100 + PATCH."""
    return _lib.romtools_version_number()


def compress_bound(format: Union[str, int], size: int) -> int:
    """The most bytes compress writes for size input bytes in the format."""
    return _lib.romtools_compress_bound(_format_value(format), size)


class _Compressor:
    """A romtools_compressor for the length of one compress call."""

    def __enter__(self):
        self.handle = _lib.romtools_compressor_create()
        if not self.handle:
            raise OutOfMemory(_OUT_OF_MEMORY)
        return self.handle

    def __exit__(self, *exc):
        _lib.romtools_compressor_free(self.handle)
        return False


def _compress_in(compressor, format_value: int, options: int, data: bytes) -> bytes:
    capacity = _lib.romtools_compress_bound(format_value, len(data))
    out = ctypes.create_string_buffer(max(capacity, 1))
    size = ctypes.c_size_t()
    _raise_for(_lib.romtools_compress(compressor, format_value, options, data, len(data), out, capacity,
                                      ctypes.byref(size)))
    return out.raw[:size.value]


def _routine_gives_size_back(stream: bytes, vram: bool) -> bool:
    """The BIOS routine (the Vram one with vram) writes exactly the size."""
    report = _CReport()
    result = _lib.romtools_check(stream, len(stream), _VRAM if vram else 0, ctypes.byref(report))
    if result == _OUT_OF_MEMORY:
        raise OutOfMemory(result)
    return result == _OK and report.stored_past == 0


def compress(data: Buffer, format: Union[str, int] = "auto", vram: bool = False, best: bool = False,
             pad: bool = False) -> bytes:
    """The stream of data in the format, exactly as dulse compress writes it.

    format  "lz77", "rle", "huff4", "huff8", "diff8", "diff16" (or a type
            byte), or "auto", dulse's choice: the smallest of the lz77,
            rle, huff4 and huff8 streams of data and, after them, of each
            of those over the diff8 and then the diff16 stream of data (a
            pair the BIOS decodes in two calls); best applies to lz77 and
            rle. A candidate whose BIOS routines (the Vram ones with vram)
            do not give the size back exactly is left out, LZ77 excepted
            (so at a size that is not a multiple of 4 only LZ77 alone and
            over a filter); a tie goes to the first in that order.
    vram    for the BIOS routine that writes video memory (LZ77: no
            distance-1 reference)
    best    the smallest stream lz77 or rle allow; romtools_bad_argument
            for the others
    pad     zero bytes after the stream to a multiple of 4
    Raises Error: romtools_input_too_large (more than 16777215 bytes),
    romtools_odd_size (diff16 of an odd size), romtools_bad_type (a type
    byte that is no format), romtools_bad_argument (best where the format
    has no such mode).
    """
    data = _as_bytes(data, "data")
    flags = (_VRAM if vram else 0) | (_PAD if pad else 0)
    with _Compressor() as compressor:
        if format != "auto":
            return _compress_in(compressor, _format_value(format), flags | (_BEST if best else 0), data)
        # What the compressors encode: the data, then each filter's stream
        # of it (unpadded, as the outer routine writes it to RAM) that its
        # routine gives back exactly.
        inputs = [data]
        for name in _AUTO_FILTERS:
            if name == "diff16" and len(data) % 2 != 0:
                continue
            filtered = _compress_in(compressor, FORMATS[name], 0, data)
            if len(filtered) <= _MAX_INPUT_SIZE and _routine_gives_size_back(filtered, vram):
                inputs.append(filtered)
        smallest = None
        for source in inputs:
            for name in _AUTO_COMPRESSORS:
                options = flags | (_BEST if best and name in _BEST_FORMATS else 0)
                stream = _compress_in(compressor, FORMATS[name], options, source)
                if name != "lz77" and not _routine_gives_size_back(stream, vram):
                    continue
                if smallest is None or len(stream) < len(smallest):
                    smallest = stream
        return smallest


def decompress(stream: Buffer) -> bytes:
    """The bytes the stream (any format, by its type byte) stands for.

    The strict decoder accepts only a stream well formed to its last byte
    (up to 3 zero bytes of padding to a multiple of 4). A fault raises
    StreamError with the result's name and the decoder's Report.
    """
    stream = _as_bytes(stream, "stream")
    size = ctypes.c_size_t()
    report = _CReport()
    result = _lib.romtools_decompressed_size(stream, len(stream), ctypes.byref(size))
    if result == _OK:
        # The declared size is room enough; the slack lets LZ77 and Huffman
        # decode in place.
        capacity = size.value + 32
        out = ctypes.create_string_buffer(capacity)
        result = _lib.romtools_decompress(stream, len(stream), out, capacity, ctypes.byref(size),
                                          ctypes.byref(report))
        if result == _OK:
            return out.raw[:size.value]
    else:
        # A header fault: the decoder's report of it.
        result = _lib.romtools_decompress(stream, len(stream), None, 0, ctypes.byref(size), ctypes.byref(report))
    if result == _OUT_OF_MEMORY:
        raise OutOfMemory(result)
    raise StreamError(result, Report._of(report))


def check(stream: Buffer, vram: bool = False) -> Verdict:
    """The verdict of the BIOS routine on the stream, as dulse check gives it.

    Without vram, the routine that writes to any memory; with it, the one
    that writes video memory 16 bits at a time, which also refuses an LZ77
    distance-1 reference (romtools_lz77_distance_one) and an odd LZ77 or
    run-length size (romtools_odd_size). A stream that decodes but that the
    routine stores past is ok, with report.stored_past bytes. Faults are
    verdicts, not exceptions; only OutOfMemory is raised.
    """
    stream = _as_bytes(stream, "stream")
    report = _CReport()
    result = _lib.romtools_check(stream, len(stream), _VRAM if vram else 0, ctypes.byref(report))
    if result == _OUT_OF_MEMORY:
        raise OutOfMemory(result)
    return Verdict(ok=result == _OK, result=result, name=_RESULT_NAMES[result], reason=result_name(result),
                   report=Report._of(report))


def scan(rom: Buffer, formats: Optional[Iterable[str]] = None, min_size: int = 32, max_size: int = 262144,
         work_limit: Union[int, None, str] = None) -> ScanResult:
    """Every stream in the GBA ROM, as dulse scan lists them.

    formats     format names to look for (None: all six)
    min_size, max_size  the decoded sizes listed (dulse scan's defaults)
    work_limit  decoded bytes the scan may spend: None for the default for
                the ROM's size, "none" for no limit
    Raises Error: romtools_input_too_large (a ROM over 32 MiB),
    romtools_bad_argument (no format, max_size above 16777215 or below
    min_size); ValueError for an unknown format name.
    """
    rom = _as_bytes(rom, "rom")
    bits = 0
    for name in (FORMATS if formats is None else formats):
        if name not in FORMATS:
            raise ValueError("unknown format %r: one of %s" % (name, ", ".join(FORMATS)))
        bits |= _SCAN_BITS[name]
    if work_limit is None:
        limit = _WORK_LIMIT_DEFAULT
    elif work_limit == "none":
        limit = _NO_WORK_LIMIT
    elif isinstance(work_limit, int) and work_limit > 0:
        limit = work_limit
    else:
        raise ValueError("work_limit must be None, \"none\" or a positive number of bytes")
    options = _CScanOptions(bits, min_size, max_size, limit)
    result = ctypes.POINTER(_CScanResult)()
    _raise_for(_lib.romtools_scan(rom, len(rom), ctypes.byref(options), ctypes.byref(result)))
    try:
        found = result.contents
        streams = tuple(
            ScanStream(offset=s.offset, format=_FORMAT_NAMES[s.type], type=s.type, stream_size=s.stream_size,
                       decoded_size=s.decoded_size, pointers=s.pointers)
            for s in (found.streams[k] for k in range(found.count)))
        return ScanResult(streams=streams, work_limit=found.work_limit or None, work_done=found.work_done,
                          unchecked=found.unchecked, first_unchecked=found.first_unchecked)
    finally:
        _lib.romtools_scan_free(result)


def npc_unpack(container: Buffer) -> bytes:
    """The plain iNES image of the NPC container, byte for byte sorrel's.

    Raises Error with sorrel's verdict: romtools_npc_not_compressed,
    romtools_npc_truncated, romtools_npc_prg_size_mismatch,
    romtools_npc_chr_size_mismatch or romtools_npc_corrupt.
    """
    container = _as_bytes(container, "container")
    size = ctypes.c_size_t()
    _raise_for(_lib.romtools_npc_unpacked_size(container, len(container), ctypes.byref(size)))
    capacity = size.value
    out = ctypes.create_string_buffer(max(capacity, 1))
    _raise_for(_lib.romtools_npc_unpack(container, len(container), out, capacity, ctypes.byref(size)))
    return out.raw[:size.value]


def npc_pack(image: Buffer, fast: bool = False) -> bytes:
    """The NPC container of the iNES image, as dulse pack writes it.

    fast: LZO1X-1 instead of LZO1X-999 (quicker, larger). Raises Error with
    the first refusal that applies: romtools_pack_not_ines, _trainer,
    _nes2_prg_size, _nes2_chr_size, _prg_too_large, _chr_too_large,
    _wrong_length (or _lzo_failed).
    """
    image = _as_bytes(image, "image")
    capacity = _lib.romtools_npc_pack_bound(len(image))
    out = ctypes.create_string_buffer(capacity)
    size = ctypes.c_size_t()
    _raise_for(_lib.romtools_npc_pack(image, len(image), _NPC_FAST if fast else 0, out, capacity,
                                      ctypes.byref(size)))
    return out.raw[:size.value]
