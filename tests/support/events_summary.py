#!/usr/bin/env python3
"""Reads an events file as another program would and prints one summary line per event.

    events_summary.py FILE

Every line must be strict UTF-8, end with LF and be one JSON object of a known kind with
exactly its fields, each of its type. The summary has tab-separated fields, the strings
as Python's JSON writes them in ASCII:
    call TIME "CALL" "COMMENT"|null ["REACTION",...] true|false
    rts TIME true|false
    speaker TIME true FREQUENCY  /  speaker TIME false
    lpt TIME VALUE
    siren TIME "CALL"|null "NAME" [TONE,...] null  /  siren_end TIME ... SECONDS
Exit code 1, with the reason on standard error, for anything else.
"""
import json
import re
import sys

TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$")
FIELDS = {
    "call": {"event", "time", "call", "comment", "reactions", "held_back"},
    "rts": {"event", "time", "on"},
    "speaker": {"event", "time", "on", "frequency_hz"},
    "lpt": {"event", "time", "value"},
    "siren": {"event", "time", "call", "name", "tones", "duration"},
    "siren_end": {"event", "time", "call", "name", "tones", "duration"},
}


def no_constant(name):
    raise ValueError("%s is no JSON" % name)


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError("a field twice in %s" % keys)
    return dict(pairs)


def text(value):
    return json.dumps(value, ensure_ascii=True, separators=(",", ":"))


def summary(event):
    kind = event.get("event")
    if kind not in FIELDS:
        raise ValueError("unknown event %r" % kind)
    keys = set(event)
    expected = FIELDS[kind]
    if kind == "speaker" and not event.get("on"):
        expected = expected - {"frequency_hz"}
    if keys != expected:
        raise ValueError("fields %s, not %s" % (sorted(keys), sorted(expected)))
    time = event["time"]
    if not isinstance(time, str) or not TIME.match(time):
        raise ValueError("time %r" % time)
    if kind == "call":
        comment, reactions, held = event["comment"], event["reactions"], event["held_back"]
        if not isinstance(event["call"], str) or not isinstance(held, bool):
            raise ValueError("call or held_back of the wrong type")
        if not (comment is None or isinstance(comment, str)):
            raise ValueError("comment %r" % comment)
        if not isinstance(reactions, list) or not all(isinstance(r, str) for r in reactions):
            raise ValueError("reactions %r" % reactions)
        return [kind, time, text(event["call"]), text(comment), text(reactions), text(held)]
    if kind in ("siren", "siren_end"):
        call, name, tones, duration = event["call"], event["name"], event["tones"], event["duration"]
        if not (call is None or isinstance(call, str)) or not isinstance(name, str):
            raise ValueError("call or name of the wrong type")
        if not isinstance(tones, list) or not 1 <= len(tones) <= 2 or not all(
                isinstance(t, int) and not isinstance(t, bool) and t > 0 for t in tones):
            raise ValueError("tones %r" % tones)
        if kind == "siren" and duration is not None:
            raise ValueError("duration %r at the answer" % duration)
        if kind == "siren_end" and (not isinstance(duration, (int, float)) or isinstance(duration, bool) or duration <= 0):
            raise ValueError("duration %r" % duration)
        return [kind, time, text(call), text(name), text(tones), text(duration) if duration is None else "%.1f" % duration]
    if kind in ("rts", "speaker"):
        if not isinstance(event["on"], bool):
            raise ValueError("on %r" % event["on"])
        fields = [kind, time, text(event["on"])]
        if kind == "speaker" and event["on"]:
            frequency = event["frequency_hz"]
            if not isinstance(frequency, (int, float)) or isinstance(frequency, bool) or frequency <= 0:
                raise ValueError("frequency_hz %r" % frequency)
            fields.append("%.1f" % frequency)
        return fields
    value = event["value"]
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 255:
        raise ValueError("value %r" % value)
    return [kind, time, str(value)]


def main():
    raw = open(sys.argv[1], "rb").read()
    if raw and not raw.endswith(b"\n"):
        sys.exit("the last line has no LF")
    for number, line in enumerate(raw.split(b"\n")[:-1], 1):
        try:
            event = json.loads(line.decode("utf-8", "strict"), parse_constant=no_constant, object_pairs_hook=no_duplicates)
            if not isinstance(event, dict):
                raise ValueError("not an object")
            print("\t".join(summary(event)))
        except ValueError as error:
            sys.exit("line %d: %s: %r" % (number, error, line))


main()
