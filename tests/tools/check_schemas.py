"""Checks the JSON Schemas of the qx documents and validates the bundled
examples against them, and that each schema refuses a misspelt key.

usage: check_schemas.py <source dir>

Exits 77 (skipped) when the jsonschema module is missing, unless CI is set,
where a missing module is a failure.
"""
import copy
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    print("check_schemas: python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

root = sys.argv[1]


def load(path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return json.load(f)


failed = False
for schema_path, example_path in [
    ("schema/qx-layout.schema.json", "examples/handheld-layout.json"),
    ("schema/qx-data.schema.json", "examples/handheld-data.json"),
    ("schema/qx-layout.schema.json", "examples/handheld-layout-v2.json"),
]:
    schema = load(schema_path)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    example = load(example_path)
    for error in validator.iter_errors(example):
        print(f"{example_path}: {error.json_path}: {error.message}", file=sys.stderr)
        failed = True
    # A misspelt key is refused, as the tool refuses it.
    misspelt = copy.deepcopy(example)
    misspelt["colour"] = 1
    if validator.is_valid(misspelt):
        print(f"{schema_path}: accepts an unknown key", file=sys.stderr)
        failed = True

sys.exit(1 if failed else 0)
