"""Checks the JSON Lines of one run of the program with --json, read from
the file named second, against the JSON Schema named first
(cli/json_lines.schema.json): every line is UTF-8 ending in a line feed
alone and an object the schema describes; the first is the start, the last
the end, none between them is either, and the end's counts are those of the
objects between. Prints what is wrong and exits with 1.

    python3 tests/check_json_lines.py cli/json_lines.schema.json out.jsonl
"""

import collections
import json
import sys

import jsonschema


def problems(schema, data):
    validator = jsonschema.Draft202012Validator(schema)
    if not data.endswith(b"\n"):
        yield "the output does not end in a line feed"
    lines = data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n")
    if not lines:
        yield "no line at all"
        return
    objects = []
    for number, line in enumerate(lines, 1):
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError as failure:
            yield f"line {number} is not UTF-8 ({failure}): {line!r}"
            continue
        if "\r" in text:
            yield f"line {number} holds a carriage return: {text!r}"
        try:
            value = json.loads(text)
        except ValueError as failure:
            yield f"line {number} is not JSON ({failure}): {text!r}"
            continue
        for error in validator.iter_errors(value):
            yield f"line {number} is not as the schema says ({error.message}): {text}"
        objects.append(value if isinstance(value, dict) else {})
    types = [value.get("type") for value in objects]
    if types[:1] != ["start"]:
        yield f"the first object is not the start: {types[:1]}"
    if types[-1:] != ["end"]:
        yield f"the last object is not the end: {types[-1:]}"
    if "start" in types[1:] or "end" in types[:-1]:
        yield "a start or an end stands between the first and the last object"
    if types[-1:] == ["end"]:
        counted = collections.Counter(types[1:-1])
        for kind, count in objects[-1].get("counts", {}).items():
            if counted.get(kind, 0) != count:
                yield f"the end counts {count} {kind} objects, the run wrote {counted.get(kind, 0)}"


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    with open(sys.argv[2], "rb") as output:
        data = output.read()
    found = list(problems(schema, data))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
