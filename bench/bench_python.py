"""The Python module's cost per field, beside the codec's own.

The codeplug: 64 one-dimensional blocks of 255 entries of two 16-bit number
fields, with entry and block checksums (the shape of the C++ benchmarks'
codeplug). Timed, best of several runs:
  - unpack and pack: the codec layer's own work (the interpreter lock is
    released meanwhile), as fields per second;
  - read and write in C++: every field read with Codeplug::getNumber into
    a vector and written back with setNumber (qx._native_read_write);
  - Python bulk read and write: column and set_column, a block and field
    at a time, beside the C++ figures (the target: within 5x);
  - read and write through the entry views: every field read into a Python
    int, one entry["a"] at a time, and written back.

  PYTHONPATH=build-bench/python /usr/bin/python3 bench/bench_python.py
"""

import json
import random
import time

import qx

BLOCKS, ENTRIES = 64, 255
TARGET = 5.0  # Python bulk access, at most this many times the C++ time


def make_layout():
    blocks = [
        {
            "id": 100 + b, "name": f"Block{b}", "format": "OneDimBothCs1", "unit": "byte",
            "entry_size": 4, "multi_entry": True,
            "fields": [
                {"key": 1000 + 2 * b, "name": "a", "type": "number", "byte": 0, "msb": 7, "bits": 16},
                {"key": 1001 + 2 * b, "name": "b", "type": "number", "byte": 2, "msb": 7, "bits": 16},
            ],
        }
        for b in range(BLOCKS)
    ]
    document = {
        "qx_layout": 1, "model_name": "bench", "version_name": "1", "cp_ro_start": 4096,
        "version_index": 1, "model_index": 1, "max_size": 1 << 20,
        "access_rights": ["read_only", "read_write"],
        "config": {"standard_version": "03.00", "four_byte_vectors": True,
                   "variable_vector_block": True, "rw_checksum": True},
        "read_only_region": {
            "start": 4096, "end": 4127, "save_blocks": False,
            "blocks": [{
                "id": 1, "name": "Identity", "format": "OneDimTotalCs1", "unit": "byte",
                "entry_size": 4, "multi_entry": False,
                "fields": [{"key": 1, "name": "serial", "type": "number", "byte": 0, "msb": 7,
                            "bits": 32}],
            }],
        },
        "read_write_region": {"start": 4128, "end": 4096 + (1 << 20) - 1, "save_blocks": False,
                              "blocks": blocks},
    }
    return qx.Layout.from_json(json.dumps(document), "bench-layout")


def best(work, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    layout = make_layout()
    rng = random.Random(1)
    data = {"qx_data": 1, "blocks": {"Identity": {"entries": [{"serial": 1}]}}}
    for b in range(BLOCKS):
        data["blocks"][f"Block{b}"] = {
            "entries": [{"a": rng.randrange(1 << 16), "b": rng.randrange(1 << 16)} for _ in range(ENTRIES)]
        }
    image = qx.Codeplug.from_dict(layout, data).pack()
    cp = qx.unpack(layout, image)
    fields = BLOCKS * ENTRIES * 2
    views = [cp[f"Block{b}"] for b in range(BLOCKS)]
    values = []

    def read():
        values.clear()
        for block in views:
            for entry in block:
                values.append(entry["a"])
                values.append(entry["b"])

    def write():
        it = iter(values)
        for block in views:
            for entry in block:
                entry["a"] = next(it)
                entry["b"] = next(it)

    names = [f"Block{b}" for b in range(BLOCKS)]
    columns = []

    def bulk_read():
        columns.clear()
        for block in views:
            columns.append(block.column("a"))
            columns.append(block.column("b"))

    def bulk_write():
        it = iter(columns)
        for block in views:
            block.set_column("a", next(it))
            block.set_column("b", next(it))

    native_read, native_write = qx._native_read_write(cp, names, ["a", "b"])
    rows = [
        ("codec unpack (C++)", best(lambda: qx.unpack(layout, image)), None),
        ("codec pack (C++)", best(cp.pack), None),
        ("read, C++ getNumber", native_read, None),
        ("write, C++ setNumber", native_write, None),
        ("read, Python column", best(bulk_read), native_read),
        ("write, Python set_column", best(bulk_write), native_write),
        ("read, Python entry views", best(read), native_read),
        ("write, Python entry views", best(write), native_write),
    ]
    assert cp.pack() == image
    interleaved = []
    for a, b in zip(columns[0::2], columns[1::2]):
        for pair in zip(a, b):
            interleaved.extend(pair)
    assert interleaved == values  # the bulk reads saw what the entry views saw
    print(f"bench_python: {fields} fields in {BLOCKS} blocks, {len(image)} bytes")
    print(f"  target: Python bulk access within {TARGET:g}x of C++ (ratio = Python time / C++ time)")
    for name, seconds, native in rows:
        line = f"  {name:26s} {seconds * 1e3:9.2f} ms  {fields / seconds / 1e6:8.2f} M fields/s"
        if native is not None:
            ratio = seconds / native
            line += f"  {ratio:6.2f}x C++"
            if "column" in name and ratio > TARGET:
                line += "  NOTE: above the target"
        print(line)

if __name__ == "__main__":
    main()
