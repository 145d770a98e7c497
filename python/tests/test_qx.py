"""Tests of the Python module qx on the bundled example."""

import array
import copy
import decimal
import gc
import json
import os
import pathlib
import threading

import pytest

import qx

ROOT = pathlib.Path(os.environ.get("QX_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = ROOT / "examples"

try:
    from hypothesis import given, settings, strategies as st
except ImportError:  # the property test is skipped, except under CI
    if os.environ.get("CI"):
        raise
    given = None


@pytest.fixture(scope="module")
def layout():
    return qx.Layout.load(EXAMPLES / "handheld-layout.json")


@pytest.fixture(scope="module")
def golden():
    return (EXAMPLES / "handheld.bin").read_bytes()


@pytest.fixture
def cp(layout, golden):
    return qx.unpack(layout, golden)


# ---- layout ----


def test_layout_describes_its_blocks(layout):
    assert layout.model_name
    assert layout.max_size == 2048
    names = [b.name for b in layout.blocks]
    assert "Channels" in names and "Zones" in names
    channels = layout.block("Channels")
    assert not channels.two_dim and layout.block("Zones").two_dim
    fields = {f.name: f for f in channels.fields}
    assert fields["rx_freq"].kind == "number" and fields["alias"].kind == "text"
    with pytest.raises(KeyError):
        layout.block("Nope")


def test_layout_document_round_trips(layout):
    again = qx.Layout.from_json(layout.to_json())
    assert again.to_json() == layout.to_json()


def test_layout_document_errors_name_the_source():
    with pytest.raises(qx.DocumentError) as caught:
        qx.Layout.from_json('{"qx_layout": 1}', source="mine.json")
    assert "mine.json" in str(caught.value)
    with pytest.raises(OSError):
        qx.Layout.load(EXAMPLES / "does-not-exist.json")


# ---- unpack, pack, documents ----


def test_golden_image_unpacks_to_the_data_document_and_packs_back(layout, golden):
    expected = json.loads((EXAMPLES / "handheld-data.json").read_text(), parse_float=decimal.Decimal)
    for data in (golden, bytearray(golden), memoryview(golden), array.array("B", golden)):
        cp = qx.unpack(layout, data)
        assert cp.to_dict()["blocks"] == expected["blocks"]
        assert cp.pack() == golden


def test_documents_round_trip(layout, cp, golden):
    d = cp.to_dict(layout_ref="handheld-layout.json")
    assert d["layout"] == "handheld-layout.json"
    assert qx.Codeplug.from_dict(layout, d).pack() == golden
    assert qx.Codeplug.from_json(layout, cp.to_json()).pack() == golden
    with pytest.raises(qx.DocumentError):
        qx.Codeplug.from_json(layout, '{"qx_data": 1, "blocks": {"Nope": {}}}')
    with pytest.raises(qx.DocumentError):
        qx.Codeplug.from_dict(layout, {"qx_data": 1, "blocks": {"Channels": {"entries": [{"rx_freq": -1}]}}})


def test_unpack_refuses_damaged_images_and_non_bytes(layout, golden):
    damaged = bytearray(golden)
    damaged[40] ^= 0xFF
    with pytest.raises(qx.ImageError):
        qx.unpack(layout, damaged)
    with pytest.raises(qx.ImageError):
        qx.unpack(layout, b"")
    for wrong in ("text", 5, None):
        with pytest.raises(TypeError):
            qx.unpack(layout, wrong)


def test_packers_and_base(cp, layout, golden):
    exp = cp.pack(packer="exp")
    assert qx.unpack(layout, exp, import_image=True).pack(packer="exp") == exp
    assert cp.pack(packer="full")
    assert cp.pack(base=golden) == golden
    with pytest.raises(ValueError):
        cp.pack(packer="zip")


def test_size_reports_the_space(cp):
    size = cp.size()
    assert size["fits"] and size["image_size"] == len(cp.pack())
    assert size["fields_per_block"]["Channels"] == 9


def test_copy_is_deep(cp):
    for other in (cp.copy(), copy.copy(cp), copy.deepcopy(cp)):
        other["Channels"][0]["rx_freq"] = 1
        assert cp["Channels"][0]["rx_freq"] == decimal.Decimal("146.52")


# ---- verify, diff, inspect, hexdump ----


def test_verify(layout, golden):
    assert qx.verify(layout, golden) == []
    findings = qx.verify(layout, golden[:-1])
    assert findings and findings[0].message
    damaged = bytearray(golden)
    damaged[40] ^= 0xFF
    assert all(isinstance(f.offset, (int, type(None))) for f in qx.verify(layout, damaged))
    assert qx.verify(layout, damaged)


def test_lint_layout():
    text = pathlib.Path(EXAMPLES, "handheld-layout.json").read_text()
    assert qx.lint_layout(text) == []
    problems = qx.lint_layout(text.replace('"entry_size": 12', '"entry_sise": 12', 1))
    assert [(p.path, p.hint) for p in problems] == [
        ("$.read_only_region.blocks[0].entry_sise", 'did you mean "entry_size"?')]
    assert problems[0].line is None
    (syntax,) = qx.lint_layout("{\n  ,")
    assert (syntax.line, syntax.column) == (2, 3)


def test_migrate(cp):
    v2 = qx.Layout.load(EXAMPLES / "handheld-layout-v2.json")
    moved, notes, lossy = qx.migrate(cp, v2)
    assert lossy
    assert "dropped: block Emergency (not in the new layout; it held 1 entry)" in map(str, notes)
    renamed = next(n for n in notes if n.what == qx.MigrateWhat.FIELD_RENAMED)
    assert (renamed.block, renamed.field, renamed.entry) == ("Channels", "name", None)
    assert moved["Channels"][1]["name"] == "PMR1"
    assert moved["Channels"][0]["rx_freq"] == decimal.Decimal("146.52")
    assert cp["Emergency"].has_data  # the codeplug given is left as it is
    same, notes, lossy = qx.migrate(cp, cp.layout)
    assert not lossy and not qx.diff(cp, same)


def test_diff(cp):
    other = cp.copy()
    other["RadioSettings"][0]["power"] = "Low"
    other["Zones"][0][2]["channel"] = 1
    del other["Channels"][2]
    changes = qx.diff(cp, other)
    assert [str(c) for c in changes] == [
        'RadioSettings entry 1 power: "High" -> "Low"',
        "Channels entry 3: only in A",
        "Zones list 1 item 3 channel: 3 -> 1",
    ]
    power = next(c for c in changes if c.field == "power")
    assert (power.what, power.block, power.entry, power.old, power.new) == (
        "field", "RadioSettings", 1, '"High"', '"Low"')
    zone = next(c for c in changes if c.block == "Zones")
    assert (zone.list, zone.item, zone.entry) == (1, 3, None)
    gone = next(c for c in changes if c.what == "slot")
    assert gone.only_in == "a"
    assert qx.diff(cp, cp) == []


def test_inspect_and_hexdump(layout, golden):
    image_map = qx.inspect(layout, golden)
    assert image_map.stopped is None
    blocks = [p for p in image_map.parts if p.kind == "block"]
    channels = next(p for p in blocks if p.block == "Channels")
    assert len(channels.slots) == 3
    rx = channels.slots[0].fields[0]
    assert (rx.name, rx.value, rx.description) == ("rx_freq", "146.52", "receive frequency")
    assert channels.offset <= rx.offset < channels.offset + channels.length
    ends = [p.offset + p.length for p in image_map.parts]
    assert ends == sorted(ends)
    # A damaged image still gives its map up to the damage.
    assert qx.inspect(layout, golden[:50]).stopped
    plain = qx.hexdump(golden)
    assert plain.splitlines()[0].startswith("000000")
    assert "Channels" in qx.hexdump(golden, image_map)


# ---- views and values ----


# A block "C" with one 8-bit character field "c", for the character cases
# (the example has no character field).
CHAR_LAYOUT = """{"qx_layout": 1, "cp_ro_start": 3, "max_size": 512,
  "config": {"standard_version": "03.00"},
  "read_write_region": {"start": 0, "end": 511, "blocks": [
    {"id": 1, "name": "C", "format": "OneDimNoCs1", "entry_size": 1,
     "fields": [{"key": 1, "name": "c", "type": "char", "byte": 0}]}]}}"""


@pytest.fixture
def chars():
    cp = qx.Codeplug(qx.Layout.from_json(CHAR_LAYOUT, "c.json"))
    cp["C"].append()
    cp["C"][0]["c"] = "H"
    return cp


def test_from_dict_takes_every_text_as_it_is():
    # A text that looks like the mark decimals cross json.dumps with stays a text.
    layout = qx.Layout.from_json(CHAR_LAYOUT.replace(
        '"entry_size": 1,', '"entry_size": 40,').replace(
        '"type": "char", "byte": 0}', '"type": "string", "byte": 0, "chars": 40}'), "t.json")
    for text in ["\x01qx-decimal-0:5", "\x01qx-decimal-0:5 \x01qx-decimal-1:6"]:
        doc = {"qx_data": 1, "blocks": {"C": {"entries": [{"c": text}]}}}
        assert qx.Codeplug.from_dict(layout, doc)["C"][0]["c"] == text


def test_values_read_and_write(cp, chars):
    settings = chars["C"][0]
    assert settings["c"] == "H"
    settings["c"] = "L"
    assert settings["c"] == "L"
    settings["c"] = 7  # a code that is not printable reads back as an int
    assert settings["c"] == 7
    assert cp["RadioSettings"][0]["volume"] == 9
    alias = cp["Channels"][1]
    alias["alias"] = "Caf\xe9"
    assert alias["alias"] == "Caf\xe9"
    alias["alias"] = b"AB"
    assert alias["alias"] == "AB"
    assert set(alias) == {"rx_freq", "tx_freq", "alias"} and "alias" in alias


@pytest.mark.parametrize(
    "field, value, error",
    [
        ("volume", 2**40, qx.DoesNotFitError),
        ("volume", -1, qx.DoesNotFitError),
        ("volume", 1 << 20, qx.DoesNotFitError),  # beyond the field's bits
        ("volume", 1.0, TypeError),
        ("volume", True, TypeError),
        ("volume", "9", TypeError),
        ("c", "LL", ValueError),
        ("c", 0x10000, qx.DoesNotFitError),
        ("c", "\U0001F600", qx.DoesNotFitError),
        ("c", None, TypeError),
    ],
)
def test_wrong_values_raise_and_change_nothing(cp, chars, field, value, error):
    settings = chars["C"][0] if field == "c" else cp["RadioSettings"][0]
    before = settings.to_dict()
    with pytest.raises(error):
        settings[field] = value
    assert settings.to_dict() == before


def test_texts_refuse_what_they_cannot_hold(cp):
    alias = cp["Channels"][0]
    for value, error in (("\u0100", qx.DoesNotFitError), ("x" * 1000, qx.DoesNotFitError), (5, TypeError)):
        with pytest.raises(error):
            alias["alias"] = value
    assert alias["alias"] == "CALL"


def test_unknown_names_and_indexes(cp):
    with pytest.raises(KeyError):
        cp["Nope"]
    with pytest.raises(KeyError):
        cp["Channels"][0]["nope"]
    with pytest.raises(KeyError):
        cp["Channels"][0]["nope"] = 1
    with pytest.raises(IndexError):
        cp["Channels"][3]
    with pytest.raises(IndexError):
        cp["Zones"][0][3]
    assert cp["Channels"][-1]["alias"] == "RPT"


def test_blocks_lists_append_and_delete(cp, layout):
    channels = cp["Channels"]
    assert len(channels) == 3 and channels.has_data
    entry = channels.append()
    assert len(channels) == 4 and entry.index == 3 and entry["rx_freq"] == 0
    entry["alias"] = "NEW"
    assert [e["alias"] for e in channels] == ["CALL", "PMR1", "RPT", "NEW"]
    zones = cp["Zones"]
    assert [len(z) for z in zones] == [3, 0, 1]
    item = zones[1].append()
    item["channel"] = 4
    assert zones[1][0]["channel"] == 4 and item.list == 1
    del zones[0][0]
    assert [i["channel"] for i in zones[0]] == [2, 3]
    fresh = zones.append()
    assert len(zones) == 4 and len(fresh) == 0
    channels.clear()
    assert len(channels) == 0 and not channels.has_data
    # The layout's limits hold.
    radio = cp["RadioSettings"]
    with pytest.raises(qx.Error):
        for _ in range(1000):
            radio.append()


def test_views_of_removed_slots_raise(cp):
    channels = cp["Channels"]
    last = channels[2]
    first = channels[0]
    del channels[2]
    with pytest.raises(qx.UsageError):
        last["alias"]
    with pytest.raises(qx.UsageError):
        last["alias"] = "X"
    with pytest.raises(qx.UsageError):
        first["alias"]  # taken before a removal: its place may have moved
    assert channels[0]["alias"] == "CALL"

    zone = cp["Zones"][2]
    item = zone[0]
    del cp["Zones"][0]
    with pytest.raises(qx.UsageError):
        len(zone)
    with pytest.raises(qx.UsageError):
        item["channel"]

    # A view keeps its codeplug, and the codeplug its layout, alive.
    layout = qx.Layout.from_json(cp.layout.to_json())
    view = qx.unpack(layout, cp.pack())["Channels"][0]
    del layout
    gc.collect()
    assert view["alias"] == "CALL"


def test_presented_values_read_and_write(cp):
    settings, channel, contact = cp["RadioSettings"][0], cp["Channels"][0], cp["Contacts"][0]
    assert (settings["power"], channel["rx_freq"], contact["ring"]) == ("High", decimal.Decimal("146.52"), True)
    settings["power"] = "Low"
    channel["rx_freq"] = decimal.Decimal("433.5")
    channel["tx_freq"] = 440  # an int is the shown number: 440 MHz
    contact["ring"] = False
    assert (settings["power"], channel["rx_freq"], channel["tx_freq"], contact["ring"]) == (
        "Low", decimal.Decimal("433.5"), decimal.Decimal("440"), False)
    channel["rx_freq"] = {"raw": 14652000}  # the bits
    assert channel["rx_freq"] == decimal.Decimal("146.52")
    contact["ring"] = 1
    assert contact["ring"] is True
    for field, value, error in (("power", "Max", qx.DoesNotFitError), ("ring", 2, qx.DoesNotFitError),
                                ("ring", None, TypeError)):
        target = settings if field == "power" else contact
        with pytest.raises(error):
            target[field] = value
    info = cp.layout.block("Channels").fields[0]
    assert (info.scale, info.offset, info.unit, info.description) == (
        decimal.Decimal("0.00001"), None, "MHz", "receive frequency")
    assert cp.layout.block("RadioSettings").fields[3].labels == {72: "High", 76: "Low", 77: "Mid"}


SIGNED_LAYOUT = """{"qx_layout": 1, "cp_ro_start": 3, "max_size": 512,
  "config": {"standard_version": "03.00"},
  "read_write_region": {"start": 0, "end": 511, "blocks": [
    {"id": 1, "name": "S", "format": "OneDimNoCs1", "entry_size": 2, "fields": [
      {"key": 1, "name": "t", "type": "number", "byte": 0, "bits": 8, "signed": true},
      {"key": 2, "name": "d", "type": "number", "byte": 1, "bits": 8, "bcd": true}]}]}}"""


def test_dicts_keep_decimals_exact(cp, golden):
    d = cp.to_dict()
    assert d["blocks"]["Channels"]["entries"][1]["rx_freq"] == decimal.Decimal("446.00625")
    d["blocks"]["Channels"]["entries"][1]["rx_freq"] = decimal.Decimal("446.00626")
    assert qx.Codeplug.from_dict(cp.layout, d)["Channels"][1]["rx_freq"] == decimal.Decimal("446.00626")
    d["blocks"]["Channels"]["entries"][1]["rx_freq"] = decimal.Decimal("446.006251")
    with pytest.raises(qx.DocumentError):
        qx.Codeplug.from_dict(cp.layout, d)
    assert qx.Codeplug.from_dict(cp.layout, cp.to_dict()).pack() == golden


def test_signed_and_bcd_values():
    cp = qx.Codeplug(qx.Layout.from_json(SIGNED_LAYOUT, "s.json"))
    entry = cp["S"].append()
    entry["t"] = -40
    entry["d"] = 42
    assert (entry["t"], entry["d"]) == (-40, 42)
    assert cp.pack() == qx.Codeplug.from_json(cp.layout, cp.to_json()).pack()
    entry["d"] = {"raw": 0xAB}  # not decimal digits: kept as the bits
    assert entry["d"] == {"raw": 0xAB}
    assert cp["S"].column("t") == [-40]


def test_csv_export_and_import(cp, golden):
    table = qx.export_csv(cp, "Channels")
    assert table.startswith("rx_freq (MHz),tx_freq (MHz),alias\r\n146.52,146.52,CALL\r\n")
    cp["Channels"].clear()
    qx.import_csv(cp, "Channels", table)
    assert cp.pack() == golden
    with pytest.raises(qx.DocumentError) as caught:
        qx.import_csv(cp, "Channels", table.replace("433.5,", "433.500001,"), "ch.csv")
    assert str(caught.value).startswith("ch.csv: row 4, column rx_freq:")
    assert cp.pack() == golden
    with pytest.raises(KeyError):
        qx.export_csv(cp, "Nope")


# ---- columns ----


def test_columns_read_as_the_entry_views_do(cp):
    channels = cp["Channels"]
    for field in ("rx_freq", "tx_freq", "alias"):
        assert channels.column(field) == [e[field] for e in channels]
    assert cp["RadioSettings"].column("power") == ["High"]
    assert cp["Contacts"].column("ring") == [True, False, True]
    assert channels.rows() == [e.to_dict() for e in channels]
    zones = cp["Zones"]
    assert [z.column("channel") for z in zones] == [[i["channel"] for i in z] for z in zones]
    assert zones[1].column("channel") == [] and zones[1].rows() == []
    assert zones[0].rows() == [i.to_dict() for i in zones[0]]


def test_set_column_round_trips(cp, golden):
    channels = cp["Channels"]
    freqs = channels.column("rx_freq")
    channels.set_column("rx_freq", [f + 5 for f in freqs])
    assert [e["rx_freq"] for e in channels] == [f + 5 for f in freqs]
    channels.set_column("alias", ("A", b"BB", "Caf\xe9"))  # any sequence; str or bytes
    assert channels.column("alias") == ["A", "BB", "Caf\xe9"]
    channels.set_column("rx_freq", freqs)
    channels.set_column("alias", ["CALL", "PMR1", "RPT"])
    zone = cp["Zones"][0]
    zone.set_column("channel", zone.column("channel")[::-1])
    zone.set_column("channel", zone.column("channel")[::-1])
    assert cp.pack() == golden


@pytest.mark.parametrize(
    "block, field, bad, error",
    [
        ("Channels", "rx_freq", -1, qx.DoesNotFitError),
        ("Channels", "rx_freq", 2**40, qx.DoesNotFitError),
        ("Channels", "rx_freq", decimal.Decimal("146.520001"), qx.DoesNotFitError),
        ("Channels", "rx_freq", 146.52, TypeError),  # a float is never exact
        ("Contacts", "call_id", "9", TypeError),  # refused converting
        ("Channels", "alias", "x" * 1000, qx.DoesNotFitError),  # refused by the codeplug's check
        ("Channels", "alias", "\u0100", qx.DoesNotFitError),
        ("Zones", "channel", 1 << 20, qx.DoesNotFitError),
        ("Zones", "channel", None, TypeError),
    ],
)
def test_a_bad_value_in_the_middle_changes_nothing(cp, golden, block, field, bad, error):
    target = cp[block][0] if block == "Zones" else cp[block]
    values = target.column(field)
    first = values[0] + ("X" if isinstance(values[0], str) else 1)
    with pytest.raises(error):
        target.set_column(field, [first, bad, values[2]])
    assert target.column(field) == values
    assert cp.pack() == golden


def test_set_column_refuses_wrong_shapes(cp, golden):
    channels = cp["Channels"]
    for values in ([1, 2], [1, 2, 3, 4], []):
        with pytest.raises(ValueError):
            channels.set_column("rx_freq", values)
    with pytest.raises(ValueError):
        cp["Zones"][0].set_column("channel", [1])
    for values in (5, "abc", b"abc", None):
        with pytest.raises(TypeError):
            channels.set_column("rx_freq", values)
    with pytest.raises(KeyError):
        channels.column("nope")
    with pytest.raises(KeyError):
        channels.set_column("nope", [1, 2, 3])
    zones = cp["Zones"]
    with pytest.raises(qx.UsageError):  # a two-dimensional block's columns are its lists'
        zones.column("channel")
    with pytest.raises(qx.UsageError):
        zones.set_column("channel", [1, 2, 3])
    with pytest.raises(qx.UsageError):
        zones.rows()
    assert cp.pack() == golden


def test_columns_follow_removals(cp):
    channels = cp["Channels"]
    del channels[0]  # a block view stays valid: it reads what the block holds now
    assert channels.column("alias") == ["PMR1", "RPT"]
    zone = cp["Zones"][2]
    del cp["Zones"][0]
    for use in (lambda: zone.column("channel"), lambda: zone.set_column("channel", [1]), zone.rows):
        with pytest.raises(qx.UsageError):
            use()


def test_native_read_write_times_the_same_work(cp):
    before = cp.pack()
    read, write = qx._native_read_write(cp, ["Channels"], ["rx_freq", "tx_freq"])
    assert read >= 0 and write >= 0
    assert cp.pack() == before
    with pytest.raises(KeyError):
        qx._native_read_write(cp, ["Channels"], ["nope"])
    with pytest.raises(qx.UsageError):
        qx._native_read_write(cp, ["Channels"], ["alias"])  # numbers only


def test_errors_carry_where(cp):
    assert all(issubclass(e, qx.Error) for e in
               (qx.UsageError, qx.DocumentError, qx.ImageError, qx.DoesNotFitError, qx.FileError))
    assert issubclass(qx.Error, Exception)
    with pytest.raises(qx.DoesNotFitError) as caught:
        cp["RadioSettings"][0]["volume"] = 16
    e = caught.value
    assert (e.block, e.entry, e.field, e.file) == ("RadioSettings", 1, "volume", None)
    assert str(e).startswith("RadioSettings entry 1 volume:")
    text = '{"qx_data": 1, "blocks": {"Channels": {"entries": [{"rx_freq": "x"}]}}}'
    with pytest.raises(qx.DocumentError) as caught:
        qx.Codeplug.from_json(cp.layout, text, "d.json")
    assert (caught.value.file, caught.value.json_path) == ("d.json", "$.blocks.Channels.entries[0].rx_freq")


def test_operations_run_on_threads(layout, golden):
    results = []

    def work():
        cp = qx.unpack(layout, golden)
        results.append(cp.pack() == golden and not qx.verify(layout, golden))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 4

    # One codeplug packed on threads while this thread edits it: each image
    # is one of the states it went through, never a mix that does not unpack.
    shared = qx.unpack(layout, golden)
    images = []
    threads = [threading.Thread(target=lambda: images.extend(shared.pack() for _ in range(20)))
               for _ in range(2)]
    for t in threads:
        t.start()
    for value in range(200):
        shared["Channels"][0]["rx_freq"] = value
    for t in threads:
        t.join()
    assert all(qx.unpack(layout, image)["Channels"][0]["rx_freq"] in (decimal.Decimal("146.52"), *range(200))
               for image in images)


# ---- properties ----


def _plain(field):
    """Whether a number field reads and takes its bits as an int."""
    return not (field.labels or field.boolean or field.signed or field.bcd or field.scale is not None
                or field.offset is not None)


def _number_fields(layout, cp):
    """(block, list, index, field, max) of every number field of the example."""
    found = []
    for info in layout.blocks:
        numbers = [f for f in info.fields if f.kind == "number" and _plain(f)]
        block = cp[info.name]
        if info.two_dim:
            for li, lst in enumerate(block):
                for ii in range(len(lst)):
                    found += [(info.name, li, ii, f.name, f.max_value) for f in numbers]
        else:
            for ei in range(len(block)):
                found += [(info.name, None, ei, f.name, f.max_value) for f in numbers]
    return found


def _slot(cp, block, lst, index):
    return cp[block][index] if lst is None else cp[block][lst][index]


if given is not None:
    LAYOUT = qx.Layout.load(EXAMPLES / "handheld-layout.json")
    GOLDEN = (EXAMPLES / "handheld.bin").read_bytes()
    FIELDS = _number_fields(LAYOUT, qx.unpack(LAYOUT, GOLDEN))

    @st.composite
    def edits(draw):
        chosen = draw(st.lists(st.sampled_from(range(len(FIELDS))), unique=True, max_size=8))
        return {i: draw(st.integers(0, FIELDS[i][4])) for i in chosen}

    @settings(max_examples=50, derandomize=True, deadline=None)
    @given(edits())
    def test_number_edits_pack_unpack_and_diff_to_exactly_the_edits(edits):
        original = qx.unpack(LAYOUT, GOLDEN)
        edited = original.copy()
        expected = set()
        for i, value in edits.items():
            block, lst, index, field, _ = FIELDS[i]
            slot = _slot(edited, block, lst, index)
            old = slot[field]
            slot[field] = value
            if value != old:
                expected.add((block, None if lst is not None else index + 1,
                               None if lst is None else lst + 1,
                               None if lst is None else index + 1, field, str(old), str(value)))
        again = qx.unpack(LAYOUT, edited.pack())
        got = {(c.block, c.entry, c.list, c.item, c.field, c.old, c.new) for c in qx.diff(original, again)}
        assert got == expected
        assert all(c.what == "field" for c in qx.diff(original, again))

    @settings(max_examples=50, derandomize=True, deadline=None)
    @given(st.sampled_from(range(len(FIELDS))),
           st.one_of(st.integers(-(2**70), 2**70), st.floats(), st.text(max_size=3),
                     st.binary(max_size=3), st.none(), st.booleans()))
    def test_any_value_is_stored_or_refused_never_truncated(i, value):
        cp = qx.unpack(LAYOUT, GOLDEN)
        block, lst, index, field, maximum = FIELDS[i]
        slot = _slot(cp, block, lst, index)
        try:
            slot[field] = value
        except (qx.Error, TypeError, ValueError):
            return
        assert type(value) is int and 0 <= value <= maximum
        assert slot[field] == value

    @settings(max_examples=50, derandomize=True, deadline=None)
    @given(st.binary(max_size=300), st.integers(0, 222), st.binary(min_size=1, max_size=4))
    def test_any_bytes_unpack_or_raise_image_error(noise, at, patch):
        damaged = bytearray(GOLDEN)
        damaged[at:at + len(patch)] = patch
        for data in (noise, bytes(damaged)):
            qx.inspect(LAYOUT, data)
            qx.verify(LAYOUT, data)
            try:
                qx.unpack(LAYOUT, data)
            except qx.ImageError:
                pass
else:

    def test_hypothesis_is_missing():
        pytest.skip("hypothesis is missing (python3-hypothesis)")
