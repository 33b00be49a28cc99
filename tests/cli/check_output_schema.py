#!/usr/bin/env python3
"""Checks castorel --json output against the shipped schema.

check_output_schema.py SCHEMA SHAPE < OUTPUT
SHAPE is one of the schema's $defs (list, scan, flash, history). OUTPUT is one JSON object, or
JSON Lines, each line checked. Exit 0 when every object matches; otherwise each problem on
stderr and exit 1.
"""
import json
import sys

import jsonschema


def main():
    schema_file, shape = sys.argv[1], sys.argv[2]
    with open(schema_file, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    if shape not in schema["$defs"]:
        sys.exit(f"no shape {shape!r} in {schema_file}")
    # The shape's own schema, with the definitions its references point into.
    root = {"$schema": schema["$schema"], "$defs": schema["$defs"], "$ref": "#/$defs/" + shape}
    validator = validator_class(root)
    text = sys.stdin.read()
    lines = [line for line in text.splitlines() if line.strip()]
    if not lines:
        sys.exit("no JSON output")
    problems = 0
    for number, line in enumerate(lines, 1):
        try:
            value = json.loads(line)
        except json.JSONDecodeError as error:
            print(f"line {number}: not JSON: {error}", file=sys.stderr)
            problems += 1
            continue
        if not isinstance(value, dict) or next(iter(value), None) != "format":
            print(f"line {number}: \"format\" is not the first field", file=sys.stderr)
            problems += 1
        for error in validator.iter_errors(value):
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"line {number}: at /{where}: {error.message}", file=sys.stderr)
            problems += 1
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
